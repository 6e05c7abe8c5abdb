// The file kit on Windows: identities and stamps of handles, random bytes.
#define _CRT_RAND_S  // rand_s, from the system's random source
#include "file_kit.h"

#include <cstdlib>
#include <cstring>

#include <windows.h>

// The C library splits what the system cannot take in one call.
const size_t FILE_STREAM_PIECE_BYTES = SIZE_MAX;

// Handles that are not disk files (pipes, consoles) come back unknown, which fileIdentitySame
// never matches.
FileIdentity fileIdentityOf(void* handle)
{
    FileIdentity identity;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return identity;
    }
    FILE_ID_INFO info;
    // FileIdInfo gives the full 128-bit ID; where that query fails, the 64-bit file index fills
    // the first eight bytes and the last eight stay zero.
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &info, sizeof info)) {
        identity.volume = info.VolumeSerialNumber;
        std::memcpy(identity.id, info.FileId.Identifier, sizeof identity.id);
        identity.known = true;
        return identity;
    }
    BY_HANDLE_FILE_INFORMATION older;  // before Windows 8
    if (GetFileInformationByHandle(handle, &older)) {
        identity.volume = older.dwVolumeSerialNumber;
        std::memcpy(identity.id, &older.nFileIndexLow, 4);
        std::memcpy(identity.id + 4, &older.nFileIndexHigh, 4);
        identity.known = true;
    }
    return identity;
}

bool fileIdentitySame(const FileIdentity& a, const FileIdentity& b)
{
    // Both must be known; a zero volume on either side matches any volume, leaving the ID bytes to
    // decide.
    return a.known && b.known && (a.volume == b.volume || a.volume == 0 || b.volume == 0) &&
           std::memcmp(a.id, b.id, sizeof a.id) == 0;
}

FileStamp fileStampOfHandle(void* handle)
{
    FileStamp stamp;
    LARGE_INTEGER size;
    FILE_BASIC_INFO basic;
    if (GetFileSizeEx(handle, &size)) {
        stamp.size = static_cast<uint64_t>(size.QuadPart);
    }
    if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        // The 100-ns tick counts go whole into the seconds fields and the nanosecond fields stay
        // zero, so a write one tick later moves modifiedSeconds by 1; a failed query leaves its
        // fields zero.
        stamp.modifiedSeconds = basic.LastWriteTime.QuadPart;  // in units of 100 ns
        stamp.changedSeconds = basic.ChangeTime.QuadPart;
    }
    return stamp;
}

void randomBytes(void* bytes, size_t count)
{
    auto* at = static_cast<unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i) {
        unsigned int value = 0;
        rand_s(&value);  // the system's generator (RtlGenRandom)
        // Each byte is the low eight bits of its own rand_s value.
        at[i] = static_cast<unsigned char>(value);
    }
}

bool fileNameHolds(const std::wstring& path, const FileIdentity& identity)
{
    // Only attributes are asked, with every share mode so other openers are not blocked; backup
    // semantics lets a folder open, and the reparse-point flag opens a link itself rather than its
    // target.
    const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool holds = fileIdentitySame(fileIdentityOf(file), identity);
    CloseHandle(file);
    return holds;
}
