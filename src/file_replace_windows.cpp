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
#include <vector>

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

// The name still holds the file decided on, unchanged since it was read
// (Changed otherwise), writable (ReadOnly) and its only link (Linked).
OutputOutcome targetAsDecided(const Output& output, bool stampKnown, FileStamp& stamp)
{
    const HANDLE file = CreateFileW(output.os.targetPath.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return OutputOutcome::Refused;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    const bool decided = fileIdentitySame(fileIdentityOf(file), output.os.decided);
    const FileStamp now = fileStampOfHandle(file);
    CloseHandle(file);
    if (!known || !decided || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return OutputOutcome::Refused;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
        return OutputOutcome::ReadOnly;
    }
    if (info.nNumberOfLinks != 1) {
        return OutputOutcome::Linked;
    }
    if (stampKnown && !fileStampSame(now, stamp)) {
        return OutputOutcome::Changed;
    }
    stamp = now;
    return OutputOutcome::Done;
}

// Where ReplaceFileW stopped with the old file under the backup name, it
// goes back, but only to an empty name: a file another program put there
// is never replaced. True when the name holds the old file again (or the
// replacement never began); false with output.backupShown naming the
// backup, which holds it.
bool replacementUndo(Output& output)
{
    const OutputPlatform& os = output.os;
    if (os.backupKept) {
        output.backupShown = backupShown(output);
        return false;
    }
    if (fileNameHolds(os.targetPath, os.decided)) {
        return true;
    }
    if (!exists(backupPath(os))) {
        return true;  // the replacement never began: what is at the name is not this run's doing
    }
    if (!exists(os.targetPath) && MoveFileExW(backupPath(os).c_str(), os.targetPath.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    output.backupShown = backupShown(output);
    return false;
}

// The temporary is checked to be the file this run wrote just before it is
// moved in, and the name to hold it just after: another program that
// moved the temporary away and put a file of its own at its name gets it
// refused, and the original stays in the backup, which a text names.
OutputOutcome replaceCommit(Output& output)
{
    OutputPlatform& os = output.os;
    const OutputOutcome decided = targetAsDecided(output, true, output.stamp);
    if (decided != OutputOutcome::Done) {
        return decided;
    }
    if (!fileNameHolds(os.tempPath, os.temp)) {
        return OutputOutcome::Changed;
    }
    const std::wstring backup = backupPath(os);
    if (!ReplaceFileW(os.targetPath.c_str(), os.tempPath.c_str(), backup.c_str(),
                      REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
        return OutputOutcome::WriteFailed;  // abandoning puts the old file back where it is not at its name
    }
    os.tempPath.clear();
    // The replacement may give the new file the old one's identity, so
    // either counts; a third file at the name was moved in by someone else.
    if (!fileNameHolds(os.targetPath, os.temp) && !fileNameHolds(os.targetPath, os.decided)) {
        os.backupKept = true;
        return OutputOutcome::Changed;
    }
    if (!DeleteFileW(backup.c_str())) {
        output.leftBehind = backupShown(output);
    }
    return OutputOutcome::Done;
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
    refusal = targetAsDecided(output, inPlace, output.stamp);
    return refusal == OutputOutcome::Done ? OutputRoute::Rename : OutputRoute::Refused;
}

OutputOutcome fileReplaceBegin(Output& output, uint64_t, const EndingSignalsHeld&)
{
    return fileTempCreate(output) == 0 ? OutputOutcome::Done : OutputOutcome::Refused;
}

OutputOutcome fileReplaceCommit(Output& output, EndingSignalsHeld& held)
{
    const OutputOutcome finished = fileTempFinish(output, held);
    if (finished != OutputOutcome::Done) {
        return finished;
    }
    // ReplaceFileW moves the temporary by its name and needs every handle
    // to it closed; the checks of identity stand in for the handle.
    CloseHandle(output.os.tempHandle);
    output.os.tempHandle = nullptr;
    return replaceCommit(output);
}

bool fileReplaceAbandon(Output& output)
{
    OutputPlatform& os = output.os;
    const bool whole = replacementUndo(output);
    if (whole) {
        fileTempDrop(output);
    }
    os.tempPath.clear();
    return whole;
}

int fileTempCreate(Output& output)
{
    OutputPlatform& os = output.os;
    for (unsigned attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        const std::wstring tempPath = os.folder + wideOf(fileTempName(".tmp"));
        // No delete sharing: while it is open, nobody can move it away.
        const HANDLE temp = CreateFileW(tempPath.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (temp == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) {
                continue;
            }
            return -1;
        }
        os.tempPath = tempPath;
        os.temp = fileIdentityOf(temp);
        HANDLE mover = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), temp, GetCurrentProcess(), &mover, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            CloseHandle(temp);
            DeleteFileW(tempPath.c_str());
            os.tempPath.clear();
            return -1;
        }
        os.tempHandle = mover;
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

OutputOutcome fileTempMove(Output& output, const std::wstring& path)
{
    OutputPlatform& os = output.os;
    // The system's own name for the path: \\?\ is \??\ there.
    const std::wstring target = path.rfind(L"\\\\?\\", 0) == 0 ? L"\\??\\" + path.substr(4) : path;
    const size_t bytes = sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, target.data(), target.size() * sizeof(wchar_t));
    if (!SetFileInformationByHandle(static_cast<HANDLE>(os.tempHandle), FileRenameInfo, info,
                                    static_cast<DWORD>(bytes))) {
        const DWORD error = GetLastError();
        return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? OutputOutcome::Refused
                                                                           : OutputOutcome::WriteFailed;
    }
    os.tempPath.clear();
    CloseHandle(static_cast<HANDLE>(os.tempHandle));
    os.tempHandle = nullptr;
    return OutputOutcome::Done;
}

void fileTempDrop(Output& output)
{
    OutputPlatform& os = output.os;
    if (os.tempHandle) {
        FILE_DISPOSITION_INFO gone{};
        gone.DeleteFile = TRUE;
        SetFileInformationByHandle(static_cast<HANDLE>(os.tempHandle), FileDispositionInfo, &gone, sizeof gone);
        CloseHandle(static_cast<HANDLE>(os.tempHandle));
        os.tempHandle = nullptr;
    } else if (!os.tempPath.empty()) {
        DeleteFileW(os.tempPath.c_str());
    }
    os.tempPath.clear();
}
