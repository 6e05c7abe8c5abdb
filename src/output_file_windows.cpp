// The output on Windows, through wide-character calls on long paths.
#include "output_file.h"

#include <cstring>
#include <cwctype>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "file_replace.h"
#include "process.h"
#include "unicode.h"
#include "wide_path.h"

namespace {

// A handle that only looks at the file `path` names (links followed).
HANDLE fileLookAt(const std::wstring& path)
{
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Whether the file behind a handle is the one that standard output or
// standard error writes to: the report would mix with the data.
bool isReportStream(HANDLE file)
{
    const FileIdentity opened = fileIdentityOf(file);
    for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE stream = GetStdHandle(which);
        if (opened.known && stream && stream != INVALID_HANDLE_VALUE &&
            fileIdentitySame(fileIdentityOf(stream), opened)) {
            return true;
        }
    }
    return false;
}

// The file's own path with links resolved, in long form; where the system
// cannot tell (Wine cannot past 260 characters), the full form as given.
std::wstring finalPathOf(HANDLE file, const std::wstring& given)
{
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD needed = GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (needed == 0 || needed < final.size()) {
            final.resize(needed);
            break;
        }
        final.resize(needed + 1);
    }
    return final.empty() ? given : final;
}

std::wstring lowered(std::wstring text)
{
    for (wchar_t& unit : text) {
        unit = static_cast<wchar_t>(std::towlower(unit));
    }
    return text;
}

// A device is written only where the name plainly names it (NUL, \\.\COM1):
// Windows also turns names such as aux.wav or com1.txt into devices, and
// such a run would report a file it never wrote.
bool devicePlainlyNamed(const std::wstring& given, const std::wstring& full)
{
    if (given.rfind(L"\\\\.\\", 0) == 0) {
        return true;
    }
    const size_t cut = given.find_last_of(L"\\/:");
    const std::wstring last = cut == std::wstring::npos ? given : given.substr(cut + 1);
    return lowered(L"\\\\.\\" + last) == lowered(full);
}

OutputTarget targetFind(const char* path, const char* inputPath, HANDLE input, Output& output)
{
    OutputPlatform& os = output.os;
    const bool inputsOwnPath = inputPath && std::strcmp(path, inputPath) == 0;
    const std::u16string units = wtf8ToUtf16(path, std::strlen(path));
    const std::wstring given(units.begin(), units.end());
    const std::wstring wide = pathWide(path);
    if (wide.rfind(L"\\\\.\\", 0) == 0) {
        os.targetPath = wide;
        return devicePlainlyNamed(given, wide) && !inputsOwnPath ? OutputTarget::Stream : OutputTarget::Unusable;
    }
    const HANDLE found = fileLookAt(wide);
    if (found == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        os.targetPath = wide;
        return error == ERROR_FILE_NOT_FOUND && !inputsOwnPath ? OutputTarget::Free : OutputTarget::Unusable;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(found, &info) != 0;
    const bool disk = GetFileType(found) == FILE_TYPE_DISK;
    os.decided = fileIdentityOf(found);
    os.targetPath = finalPathOf(found, wide);
    const bool reported = isReportStream(found);
    CloseHandle(found);
    if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || reported) {
        return OutputTarget::Unusable;
    }
    const FileIdentity read = input ? fileIdentityOf(input) : FileIdentity{};
    if (disk && read.known && fileIdentitySame(read, os.decided)) {
        return OutputTarget::InPlace;
    }
    if (inputsOwnPath) {
        return OutputTarget::Unusable;  // the name the input came by now holds another file
    }
    return disk ? OutputTarget::OtherFile : OutputTarget::Stream;
}

FILE* streamOf(HANDLE handle, int flags, const char* mode)
{
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    FILE* file = fd >= 0 ? _fdopen(fd, mode) : nullptr;
    if (!file) {
        if (fd >= 0) {
            _close(fd);
        } else {
            CloseHandle(handle);
        }
    }
    return file;
}

int streamBegin(Output& output)
{
    const HANDLE handle = CreateFileW(output.os.targetPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return -1;
    }
    if (GetFileType(handle) == FILE_TYPE_DISK) {
        CloseHandle(handle);  // a file appeared where a device was
        return -1;
    }
    output.file = streamOf(handle, _O_WRONLY, "wb");
    return output.file ? 0 : -1;
}

}  // namespace

OutputTarget outputTargetFind(const char* path, const char* inputPath, intptr_t input, Output& output)
{
    const OutputTarget target = targetFind(path, inputPath, reinterpret_cast<HANDLE>(input), output);
    OutputPlatform& os = output.os;
    const size_t slash = os.targetPath.rfind(L'\\');
    if (slash != std::wstring::npos) {
        os.folder = os.targetPath.substr(0, slash + 1);
        os.name = pathFromWide(os.targetPath.data() + slash + 1, os.targetPath.size() - slash - 1);
    }
    const std::string given = path;
    const size_t cut = given.find_last_of("\\/:");
    os.shownFolder = cut == std::string::npos ? "" : given.substr(0, cut + 1);
    return target;
}

OutputOutcome outputDirectBegin(Output& output)
{
    const int begun = output.route == OutputRoute::Stream ? streamBegin(output)
                      : output.os.folder.empty()          ? -1
                                                          : fileTempCreate(output);
    return begun == 0 ? OutputOutcome::Done : OutputOutcome::Refused;
}

OutputOutcome outputDirectCommit(Output& output, const EndingSignalsHeld& held)
{
    const OutputOutcome finished = fileTempFinish(output, held);
    if (finished != OutputOutcome::Done) {
        return finished;
    }
    // A new file: moved through the handle this run holds, so what takes
    // the name is the file it wrote, and only while the name is free.
    return fileTempMove(output, output.os.targetPath);
}

void outputDirectAbandon(Output& output)
{
    fileTempDrop(output);
}

void outputPlatformClose(Output& output)
{
    if (output.os.tempHandle) {
        CloseHandle(static_cast<HANDLE>(output.os.tempHandle));
        output.os.tempHandle = nullptr;
    }
}
