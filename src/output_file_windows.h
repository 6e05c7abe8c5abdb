// The Windows half of an Output: wide-character paths in long form, and
// the identity of the file the name held.
#pragma once

#include <cstdint>
#include <string>

// Which file a handle is: its volume's serial number and its 128-bit ID
// there (FILE_ID_INFO), which never passes to a new file.
struct FileIdentity {
    bool known = false;
    uint64_t volume = 0;
    unsigned char id[16] = {};
};

struct OutputPlatform {
    std::wstring targetPath;  // the name's own path, links resolved, long form
    std::wstring folder;      // its folder, with the closing backslash
    std::string shownFolder;  // the folder as given, to show ("" for the current one)
    std::string name;         // the name in it, as the program carries names (WTF-8)
    FileIdentity decided;     // what the name held when decided
    std::wstring tempPath;    // the new file's, while it exists
};

// The identity of the file behind a handle, or unknown (not a disk file).
FileIdentity fileIdentityOf(void* handle);

// Whether two identities name the same file. A volume serial number of 0 is
// unknown (Wine gives it for an inherited redirection); the ID alone then
// decides.
bool fileIdentitySame(const FileIdentity& a, const FileIdentity& b);

// The stamp of the file behind a handle: size, last write and change times.
FileStamp fileStampOfHandle(void* handle);

struct Output;
struct EndingSignalsHeld;

// A temporary beside the target (.sonvex-*.tmp), opened with delete
// sharing, as output.file; its path in tempPath. 0, or -1.
int fileTempCreate(Output& output);

// Flushes the temporary to the disk and closes it. 0 when all of it was
// written and no ending signal is held back; -1 otherwise, with the texts
// of a failed write where one failed.
int fileTempFinish(Output& output, const EndingSignalsHeld& held);
