// The Windows half of the file kit, on handles.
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

// The identity of the file behind a handle, or unknown (not a disk file).
FileIdentity fileIdentityOf(void* handle);

// Whether two identities name the same file. A volume serial number of 0 is
// unknown (Wine gives it for an inherited redirection); the ID alone then
// decides.
bool fileIdentitySame(const FileIdentity& a, const FileIdentity& b);

// Whether the name `path` (a link at its end not followed) holds the file
// `identity`.
bool fileNameHolds(const std::wstring& path, const FileIdentity& identity);

// The stamp of the file behind a handle: size, last write and change times.
FileStamp fileStampOfHandle(void* handle);
