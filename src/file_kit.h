// The file kit: the small file primitives that input, output and
// replacement are built from (stamps, identities, locks, helper files,
// renames that never replace, random names), each in its platform's own
// calls. Everything here acts on one descriptor, handle or name and
// decides nothing about a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The file as the run found it: a change since means someone else wrote it.
struct FileStamp {
    uint64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    int64_t changedSeconds = 0;
    int64_t changedNanoseconds = 0;
};

// Whether two stamps of a file agree: nobody wrote it in between.
bool fileStampSame(const FileStamp& a, const FileStamp& b);

// Whether two stamps agree in what a write changes, the length and the
// time of last change; renaming the file (which moves its status change
// time) does not count.
bool fileContentSame(const FileStamp& a, const FileStamp& b);

// A fresh name for a helper file of this program beside the target:
// ".sonvex-" and 16 random letters and digits (80 bits from the system's
// random source, so nobody can plant it ahead), then `suffix`.
std::string fileTempName(const char* suffix);

// How many names a temporary tries before the run gives up; a name is only
// taken already when a killed run left it or someone planted it.
constexpr unsigned TEMP_NAME_ATTEMPTS = 100;

// How long a wait for another program that holds a file goes on before
// the run says that it is waiting.
constexpr int LOCK_WAIT_SAID_AFTER_MS = 1000;

// The most bytes one read or write of a stream hands the system at once.
// Everywhere but WASI that is all of them; WASI runtimes have failed on
// single transfers of 32 MiB and more (Node's dies of a bad memory access).
extern const size_t FILE_STREAM_PIECE_BYTES;

// Reads or writes `count` bytes in as few calls as the system takes (whole,
// or in pieces of FILE_STREAM_PIECE_BYTES); how many were moved, short on
// an error or at the end of the file.
size_t fileStreamRead(FILE* file, void* into, size_t count);
size_t fileStreamWrite(FILE* file, const void* from, size_t count);

// Turns the C library's buffer off for a stream that is about to carry a
// conversion, before anything is read or written through it: the data
// then goes between the file and the program's own buffer in one call
// each way, instead of a first piece and a tail through the C library's
// buffer; the few small reads of the chunk headers cost a call each.
void fileStreamDirect(FILE* file);

// Fills `bytes` from the system's source of random numbers.
void randomBytes(void* bytes, size_t count);

#if defined(_WIN32)
#include "file_kit_windows.h"
#elif !defined(__wasi__)
#include "file_kit_posix.h"
#endif
