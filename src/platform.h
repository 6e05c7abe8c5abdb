// The few operations that differ between platforms: opening the input and
// the output, 64-bit file positions, the size of an open file, telling
// whether two paths name the same file or a path names the report's own
// stream, what kind of reader a console stream has, preparing the process
// for a run, and memory for a large buffer. Replacing a file in place has a
// file pair of its own (file_replace).
//
// Paths are the bytes of the command line on POSIX. On Windows they are
// the UTF-16 command line carried as WTF-8 (see unicode.h), and every call
// that names a file turns them back into UTF-16: no name ever passes
// through the system code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// Which file an open stream is: its device (volume) and its number there.
// On POSIX the identity of the input also holds the file open, so that no
// other file can be given its number while the identity lives (a file
// system reuses the number of a removed file), and keeps when the file last
// changed, to tell whether anyone has written to it since.
struct FileId {
    uint64_t device = 0;
    uint64_t number = 0;
    bool known = false;
    std::shared_ptr<const int> held;  // a descriptor of the file (POSIX)
    int64_t changedSeconds = 0;       // status change time
    int64_t changedNanoseconds = 0;
    uint64_t size = 0;
};

// Opens an existing file for binary reading; a directory counts as a file
// that cannot be opened. On POSIX it takes a shared lock on the file
// (waiting a little for a run that rewrites it in place to finish), so no
// such run writes it while it is read.
FILE* fileOpenRead(const char* path);

// Releases the lock and closes a file opened by fileOpenRead.
void fileCloseRead(FILE* file);

#if !defined(_WIN32)
// Takes the advisory lock `operation` (LOCK_SH or LOCK_EX) on `fd`, waiting
// at most `waitMs` for whoever holds it. True once it is taken, or where
// the file system has no such locks; false when the wait ran out.
bool fileLockWait(int fd, int operation, int waitMs);
#endif

// The identity of the file an open stream reads or writes; `known` stays
// false where the system cannot tell. `hold` keeps the file open with it.
FileId fileIdOf(FILE* file, bool hold = false);

// Moves the stream to an absolute byte position; 0 on success, -1 otherwise.
int fileSeek(FILE* file, uint64_t position);

// The length of an open file, when the stream can seek (not a pipe);
// leaves the position as it was. 0 on success, -1 otherwise.
int fileSize(FILE* file, uint64_t& size);

// Opens the output for binary writing, creating it or cutting it to length
// 0, as "wb" does; null when it cannot be opened or when it is the file or
// pipe that standard output or standard error writes to (the report would
// mix with the data). Such an output is refused before anything is cut.
FILE* fileOpenWrite(const char* path);

// Whether the file that `path` names (links followed), or the open
// descriptor `fd`, is the very file or pipe that standard output or standard
// error writes to. Terminals and other character devices never count; on
// Windows only disk files are compared.
bool fileIsReportStream(const char* path);
bool fileIsReportStream(int fd);

// Whether `path` (links followed) names a regular file, and that file is
// `id`: for instance the input that was read.
bool fileIsRegularAt(const char* path, const FileId& id);

// Who reads a console stream: a file, pipe or device, which receives the
// Shift_JIS bytes; a person at a POSIX terminal whose locale is UTF-8; or a
// person at a Windows console, which takes UTF-16 characters.
enum class StreamKind { Bytes, Utf8Terminal, WideConsole };
StreamKind streamKindOf(FILE* stream);

// Writes UTF-8 text (WTF-8 in names) to the Windows console behind
// `stream`, line feeds as the console's line ends. Nothing elsewhere.
void consoleWrite(FILE* stream, const std::string& text);

#if defined(_WIN32)
// The CP932 bytes of one code point, or "" where CP932 has no character for
// it (no look-alike is ever taken).
std::string cp932Of(uint32_t codePoint);

// The name Windows' wide-character calls take for `path`: its full form with
// the long-path prefix (\\?\), so that no length limit of 260 applies;
// devices (\\.\) as given.
std::wstring pathWide(const char* path);

// A UTF-16 path from Windows as the program carries it (WTF-8).
std::string pathFromWide(const wchar_t* path, size_t count);
#endif

// Fills `bytes` from the system's source of random numbers.
void randomBytes(void* bytes, size_t count);

// Prepares the process for a run. Console streams that were closed at the
// start get /dev/null, so no file the run opens can take their descriptor
// and receive report lines. The signals that would end a run without its
// messages are set aside: a report reader that went away (SIGPIPE) and a
// file-size limit (SIGXFSZ); writes then fail with an error the program
// reports. Nothing on Windows.
void processSetUp();

// Memory for a large buffer, mapped so that the system can back it with huge
// pages where it offers them; null where it cannot (the caller then falls
// back to the heap). Release it with largeBufferUnmap and the mapped length.
uint8_t* largeBufferMap(size_t size, size_t& mappedBytes);
void largeBufferUnmap(uint8_t* bytes, size_t mappedBytes);
