// Writing a file on Windows: the result goes to a temporary beside the
// target and takes the target's name only when whole. A new file is moved
// to a name that must still be free; an existing one is replaced with
// ReplaceFileW, which keeps the target's attributes, security descriptor,
// alternate data streams and creation time, and is given a backup name, so
// that the old file is never without a name: where the replacement stops
// half way, the old file is moved back, and where even that fails, it stays
// under the backup name, which a text gives.
//
// The states, in OutputPlatform (a new file goes through the first two
// alike, in output_file_windows.cpp):
//   begun      tempPath names the temporary, open as output.file
//   committed  the temporary at the target's name, the backup gone
//   abandoned  the temporary gone (kept only where the target's name is
//              empty, as it then holds the only whole copy of the result)
//
// A file with several hard links is refused in place: ReplaceFileW gives
// the name a new file, and the other names would keep the old content.
#include "file_replace.h"

#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "process.h"
#include "unicode.h"
#include "wide_path.h"

namespace {

std::wstring wideOf(const std::string& name)
{
    const std::u16string units = wtf8ToUtf16(name.data(), name.size());
    return std::wstring(units.begin(), units.end());
}

std::wstring backupPath(const OutputPlatform& os)
{
    return os.folder + wideOf(fileBackupName(os.name));
}

std::string backupShown(const Output& output)
{
    return output.os.shownFolder + fileBackupName(output.os.name);
}

bool exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The name still holds the file decided on, unchanged since it was read,
// writable, and its only link.
bool targetAsDecided(const Output& output, bool stampKnown, FileStamp& stamp)
{
    const HANDLE file = CreateFileW(output.os.targetPath.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(file, &info) &&
                    !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) &&
                    info.nNumberOfLinks == 1 && fileIdentitySame(fileIdentityOf(file), output.os.decided);
    const FileStamp now = fileStampOfHandle(file);
    CloseHandle(file);
    if (!ok || (stampKnown && !fileStampSame(now, stamp))) {
        return false;
    }
    stamp = now;
    return true;
}

// Where ReplaceFileW stopped with the target's name empty (the old file
// under the backup name), the old file goes back. True when the name holds
// a whole file again; false with output.backupShown naming the backup.
bool replacementUndo(Output& output)
{
    const OutputPlatform& os = output.os;
    if (exists(os.targetPath)) {
        return true;
    }
    if (exists(backupPath(os)) &&
        MoveFileExW(backupPath(os).c_str(), os.targetPath.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    output.backupShown = backupShown(output);
    return false;
}

OutputOutcome replaceCommit(Output& output)
{
    OutputPlatform& os = output.os;
    if (!targetAsDecided(output, true, output.stamp)) {
        return OutputOutcome::Changed;
    }
    const std::wstring backup = backupPath(os);
    if (ReplaceFileW(os.targetPath.c_str(), os.tempPath.c_str(), backup.c_str(),
                     REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
        os.tempPath.clear();
        DeleteFileW(backup.c_str());
        return OutputOutcome::Done;
    }
    return OutputOutcome::WriteFailed;  // abandoning puts the old file back where it is not at its name
}

}  // namespace

BackupFound fileReplaceBackupFound(Output& output)
{
    if (!exists(backupPath(output.os))) {
        return BackupFound::None;
    }
    output.backupShown = backupShown(output);
    return BackupFound::Ours;
}

OutputRoute fileReplaceRouteChoose(Output& output, OutputOutcome& refusal)
{
    // Another file named as the output is stamped now; the input in place
    // was stamped when it was opened.
    const bool inPlace = output.target == OutputTarget::InPlace;
    refusal = OutputOutcome::Refused;
    return targetAsDecided(output, inPlace, output.stamp) ? OutputRoute::Rename : OutputRoute::Refused;
}

OutputOutcome fileReplaceBegin(Output& output, uint64_t, const EndingSignalsHeld&)
{
    return fileTempCreate(output) == 0 ? OutputOutcome::Done : OutputOutcome::Refused;
}

OutputOutcome fileReplaceCommit(Output& output, EndingSignalsHeld& held)
{
    const OutputOutcome finished = fileTempFinish(output, held);
    return finished == OutputOutcome::Done ? replaceCommit(output) : finished;
}

bool fileReplaceAbandon(Output& output)
{
    OutputPlatform& os = output.os;
    const bool whole = replacementUndo(output);
    if (!os.tempPath.empty() && whole) {
        DeleteFileW(os.tempPath.c_str());
    }
    os.tempPath.clear();
    return whole;
}

int fileTempCreate(Output& output)
{
    OutputPlatform& os = output.os;
    for (unsigned attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        const std::wstring tempPath = os.folder + wideOf(fileTempName(".tmp"));
        // Delete sharing, so the temporary can always be removed by name.
        const HANDLE temp = CreateFileW(tempPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (temp == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) {
                continue;
            }
            return -1;
        }
        os.tempPath = tempPath;
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(temp), _O_WRONLY | _O_BINARY);
        output.file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
        if (!output.file) {
            if (fd >= 0) {
                _close(fd);
            } else {
                CloseHandle(temp);
            }
            return -1;
        }
        return 0;
    }
    return -1;
}

OutputOutcome fileTempFinish(Output& output, const EndingSignalsHeld& held)
{
    bool written = outputFlushed(output) && _commit(_fileno(output.file)) == 0;
    written = std::fclose(output.file) == 0 && written;
    output.file = nullptr;
    if (held.pending()) {
        return OutputOutcome::Signalled;
    }
    return written ? OutputOutcome::Done : OutputOutcome::WriteFailed;
}
