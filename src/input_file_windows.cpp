#include "input_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include "file_replace.h"
#include "messages.h"
#include "process.h"
#include "wide_path.h"

namespace {

// How long to wait between two tries while another program writes the file.
constexpr DWORD RETRY_MS = 20;

// The backup's name of the file `path`, beside it, as given.
std::string backupBeside(const char* path)
{
    const std::string given = path;
    const size_t cut = given.find_last_of("\\/:");
    const size_t start = cut == std::string::npos ? 0 : cut + 1;
    return given.substr(0, start) + fileBackupName(given.substr(start));
}

}  // namespace

// Opened so that no other program may write the file while it is read
// (no write sharing): a writer that holds it makes this run wait, and past
// the wait refuse. Renaming or replacing stays possible, as another run's
// conversion in place needs.
FILE* inputOpen(const char* path, const char* outputPath, Output& output, FileStamp& opened)
{
    const std::wstring wide = pathWide(path);
    HANDLE file = INVALID_HANDLE_VALUE;
    bool busy = false;
    for (int waited = 0; waited <= INPUT_LOCK_WAIT_MS; waited += static_cast<int>(RETRY_MS)) {
        file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        busy = file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
        if (!busy || endingSignalPending()) {
            break;
        }
        if (waited == LOCK_WAIT_SAID_AFTER_MS) {
            inputWaitingReport(path);  // once, so the person waiting knows why
        }
        Sleep(RETRY_MS);
    }
    if (file == INVALID_HANDLE_VALUE) {
        const bool missing = GetLastError() == ERROR_FILE_NOT_FOUND;
        const std::string backup = backupBeside(path);
        if (missing && GetFileAttributesW(pathWide(backup.c_str()).c_str()) != INVALID_FILE_ATTRIBUTES) {
            msgErr(Msg::BackupExists, path, backup.c_str());  // a replacement cut short left only the backup
        } else {
            msgErr(busy ? Msg::LockGaveUp : Msg::InOpenFailed, path);  // a folder cannot be opened so either
        }
        return nullptr;
    }
    opened = fileStampOfHandle(file);
    if (outputPath) {
        outputDecide(outputPath, path, reinterpret_cast<intptr_t>(file), output);
        output.stamp = opened;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    FILE* stream = fd >= 0 ? _fdopen(fd, "rb") : nullptr;
    if (!stream) {
        if (fd >= 0) {
            _close(fd);
        } else {
            CloseHandle(file);
        }
        outputRelease(output);
        msgErr(Msg::InOpenFailed, path);
    }
    return stream;
}

// The input is opened without write sharing, but a handle opened before it
// (the report redirected into the input) may still write.
int inputClose(FILE* file, const char* path, const FileStamp& opened)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    const bool changed = GetFileType(handle) == FILE_TYPE_DISK && !fileContentSame(fileStampOfHandle(handle), opened);
    std::fclose(file);
    if (changed) {
        msgErr(Msg::InputChanged, path);
        return -1;
    }
    return 0;
}

int fileSeekFrom(FILE* file, int64_t offset, int whence)
{
    return _fseeki64(file, static_cast<__int64>(offset), whence) == 0 ? 0 : -1;
}

int64_t fileTell(FILE* file)
{
    return static_cast<int64_t>(_ftelli64(file));
}

int fileRegularSize(FILE* file, uint64_t& size)
{
    struct _stat64 info {};
    if (_fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        return -1;
    }
    size = static_cast<uint64_t>(info.st_size);
    return 0;
}
