// Replacing a file on Windows: a temporary beside the target, moved over it
// with ReplaceFileW, which keeps the target's attributes, security
// descriptor, alternate data streams and creation time. Every name goes
// through the wide-character calls in its long form.
#include "file_replace.h"

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// A console control handler cannot be handed arguments, so the temporary
// that exists is recorded here for it to remove: the only state of the
// process besides the console streams.
const wchar_t* volatile pendingTempPath = nullptr;

extern "C" void pendingTempRemoveAndRaise(int signalNumber)
{
    if (const wchar_t* path = pendingTempPath) {
        DeleteFileW(path);
        pendingTempPath = nullptr;
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// The path the handler removes; kept alive by the static.
void pendingTempRecord(const std::wstring& path)
{
    static std::wstring recorded;
    pendingTempPath = nullptr;
    recorded = path;
    pendingTempPath = path.empty() ? nullptr : recorded.c_str();
}

// The target's own path with links resolved, in long form. Where the system
// cannot tell (Wine cannot for a path longer than 260 characters), the
// full form of the path as given.
std::wstring finalPathOf(const char* path)
{
    const std::wstring given = pathWide(path);
    const HANDLE target = CreateFileW(given.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE) {
        return L"";
    }
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD needed = GetFinalPathNameByHandleW(target, final.data(), static_cast<DWORD>(final.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (needed == 0 || needed < final.size()) {
            final.resize(needed);
            break;
        }
        final.resize(needed + 1);
    }
    CloseHandle(target);
    return final.empty() ? given : final;
}

// A regular file, the very one that was read (compared by volume serial and
// file ID, whatever spelling names it), not read-only and not the report's
// own stream.
bool targetAccepted(const std::wstring& target, const FileId& expected)
{
    const std::string name = pathFromWide(target.data(), target.size());
    const DWORD attributes = GetFileAttributesW(target.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY) &&
           fileIsRegularAt(name.c_str(), expected) && !fileIsReportStream(name.c_str());
}

}  // namespace

int fileReplaceBegin(const char* path, const FileId& expected, FileReplace& replace, bool)
{
    replace = FileReplace{};
    replace.expected = expected;
    replace.targetPath = finalPathOf(path);
    const size_t slash = replace.targetPath.rfind(L'\\');
    if (replace.targetPath.empty() || slash == std::wstring::npos || !targetAccepted(replace.targetPath, expected)) {
        return -1;
    }
    std::signal(SIGINT, pendingTempRemoveAndRaise);
    std::signal(SIGTERM, pendingTempRemoveAndRaise);
    std::signal(SIGBREAK, pendingTempRemoveAndRaise);
    for (unsigned attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        const std::string name = fileReplaceTempName(".tmp");
        const std::wstring tempPath = replace.targetPath.substr(0, slash + 1) + std::wstring(name.begin(), name.end());
        const HANDLE temp = CreateFileW(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (temp == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) {
                continue;
            }
            return -1;
        }
        replace.tempPath = tempPath;
        pendingTempRecord(tempPath);
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(temp), _O_WRONLY | _O_BINARY);
        replace.file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
        if (!replace.file) {
            if (fd >= 0) {
                _close(fd);
            } else {
                CloseHandle(temp);
            }
            fileReplaceAbandon(replace);
            return -1;
        }
        return 0;
    }
    return -1;
}

int fileReplaceCommit(FileReplace& replace)
{
    bool done = std::fflush(replace.file) == 0 && _commit(_fileno(replace.file)) == 0;
    done = std::fclose(replace.file) == 0 && done;
    replace.file = nullptr;
    // The name must still hold the file that was read.
    done = done && targetAccepted(replace.targetPath, replace.expected);
    if (done && !ReplaceFileW(replace.targetPath.c_str(), replace.tempPath.c_str(), nullptr,
                              REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
        // File systems without ReplaceFileW still take a plain move; where
        // it failed for any other reason, both files are as they were.
        const DWORD error = GetLastError();
        done = (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_PARAMETER) &&
               MoveFileExW(replace.tempPath.c_str(), replace.targetPath.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
    if (!done) {
        fileReplaceAbandon(replace);
        return -1;
    }
    pendingTempRecord(L"");
    replace.tempPath.clear();
    return 0;
}

void fileReplaceAbandon(FileReplace& replace)
{
    if (replace.file) {
        std::fclose(replace.file);
        replace.file = nullptr;
    }
    if (!replace.tempPath.empty()) {
        DeleteFileW(replace.tempPath.c_str());
        pendingTempRecord(L"");
        replace.tempPath.clear();
    }
}
