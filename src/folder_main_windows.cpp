// sonvex-folder.exe FROM TO: converts every .wav file under FROM (any case,
// subfolders included) into the same place under TO. An output that exists
// already is kept and its input skipped; sonvex leaves nothing behind a
// failed conversion. Every file is listed in TO\sonvex-folder.log (UTF-8).
// TO inside FROM is refused: a second run would convert the outputs again.
// Folders reached through a junction or a symbolic link are not entered, so
// no folder is walked twice and no walk leaves FROM.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "batch_convert.h"
#include "wide_path.h"

namespace {

std::wstring joined(const std::wstring& folder, const std::wstring& name)
{
    return folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}

bool isWav(const std::wstring& name)
{
    if (name.size() < 4) {
        return false;
    }
    std::wstring end = name.substr(name.size() - 4);
    for (wchar_t& c : end) {
        c = (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    }
    return end == L".wav";
}

// The .wav files under `root`, as paths relative to it, added to `files`.
bool wavFilesList(const std::wstring& root, const std::wstring& relative, std::vector<std::wstring>& files)
{
    const std::wstring folder = relative.empty() ? root : joined(root, relative);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(pathLong(joined(folder, L"*")).c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        batchSay(BatchText::FolderFailed, folder);
        return false;
    }
    bool whole = true;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        const std::wstring path = relative.empty() ? name : relative + L"\\" + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                whole = wavFilesList(root, path, files) && whole;
            }
        } else if (isWav(name)) {
            files.push_back(path);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return whole;
}

bool isFolder(const std::wstring& fullPath)
{
    const DWORD attributes = GetFileAttributesW(pathLong(fullPath).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A folder and every folder above it that is missing.
bool folderMake(const std::wstring& fullPath)
{
    if (CreateDirectoryW(pathLong(fullPath).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
        return isFolder(fullPath);
    }
    const size_t cut = fullPath.find_last_of(L'\\');
    if (GetLastError() != ERROR_PATH_NOT_FOUND || cut == std::wstring::npos || cut < 3) {
        return false;
    }
    return folderMake(fullPath.substr(0, cut)) && CreateDirectoryW(pathLong(fullPath).c_str(), nullptr);
}

// The path as the file system resolves it (junctions, links and 8.3 names
// followed) as far as it exists, the rest as given; lower case, ending in
// one separator, so that one folder inside another shows as a prefix.
std::wstring folderResolved(const std::wstring& fullPath)
{
    std::wstring head = fullPath;
    std::wstring tail;
    std::wstring resolved = fullPath;
    for (;;) {
        HANDLE folder = CreateFileW(pathLong(head).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (folder != INVALID_HANDLE_VALUE) {
            wchar_t final[32768];
            const DWORD length =
                GetFinalPathNameByHandleW(folder, final, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            CloseHandle(folder);
            if (length > 0 && length < 32768) {
                std::wstring headResolved(final, length);
                if (headResolved.rfind(L"\\\\?\\UNC\\", 0) == 0) {
                    headResolved = L"\\\\" + headResolved.substr(8);
                } else if (headResolved.rfind(L"\\\\?\\", 0) == 0) {
                    headResolved = headResolved.substr(4);
                }
                while (!headResolved.empty() && headResolved.back() == L'\\') {
                    headResolved.pop_back();
                }
                resolved = headResolved + tail;
            }
            break;
        }
        const size_t cut = head.find_last_of(L'\\');
        if (cut == std::wstring::npos || head.size() <= 3) {
            break;
        }
        tail = head.substr(cut) + tail;
        head = head.substr(0, cut);
        if (head.size() == 2 && head[1] == L':') {
            head += L'\\';
        }
    }
    if (resolved.empty() || resolved.back() != L'\\') {
        resolved += L'\\';
    }
    CharLowerBuffW(resolved.data(), static_cast<DWORD>(resolved.size()));
    return resolved;
}

HANDLE logOpen(const std::wstring& path)
{
    HANDLE log = CreateFileW(pathLong(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size{};
    if (log != INVALID_HANDLE_VALUE && GetFileSizeEx(log, &size) && size.QuadPart == 0) {
        DWORD written = 0;
        WriteFile(log, "\xEF\xBB\xBF", 3, &written, nullptr);  // Notepad reads it as UTF-8
    }
    return log;
}

// Adds a line to the log; false once the log cannot be written.
bool logWrite(HANDLE log, BatchText text, const std::wstring& relative)
{
    const std::string line = batchLine(text, relative) + "\r\n";
    DWORD written = 0;
    return log != INVALID_HANDLE_VALUE &&
           WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
           written == line.size();
}

// The folder that holds a full path; a drive's root keeps its separator
// (D:\, not D:, which in the long form names the volume itself).
std::wstring folderOf(const std::wstring& fullPath)
{
    const size_t cut = fullPath.find_last_of(L'\\');
    return cut <= 2 ? fullPath.substr(0, cut + 1) : fullPath.substr(0, cut);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        batchSay(BatchText::FolderUsage);
        return -1;
    }
    for (const wchar_t* given : {argv[1], argv[2]}) {
        if (batchIsDevice(given)) {
            batchSay(BatchText::IsDevice, given);
            return -1;
        }
    }
    const std::wstring from = batchFullPath(argv[1]);
    const std::wstring to = batchFullPath(argv[2]);
    if (!isFolder(from)) {
        batchSay(BatchText::NotAFolder, from);
        return -1;
    }
    const std::wstring program = batchProgram();
    if (program.empty()) {
        return -1;
    }
    if (folderResolved(to).rfind(folderResolved(from), 0) == 0) {
        batchSay(BatchText::TargetInside, to, from);
        return -1;
    }
    if (!folderMake(to)) {
        batchSay(BatchText::FolderFailed, to);
        return -1;
    }
    const std::wstring logPath = joined(to, L"sonvex-folder.log");
    HANDLE log = logOpen(logPath);
    bool logged = log != INVALID_HANDLE_VALUE;
    if (!logged) {
        batchSay(BatchText::LogFailed, logPath);
    }

    std::vector<std::wstring> files;
    bool failedAny = !wavFilesList(from, L"", files);
    std::sort(files.begin(), files.end());  // a fixed order, whatever the file system's
    int converted = 0;
    int skipped = 0;
    int failed = 0;
    for (const std::wstring& relative : files) {
        const std::wstring output = joined(to, relative);
        BatchText outcome = BatchText::Converted;
        if (batchExists(output)) {
            ++skipped;
            outcome = BatchText::OutputExists;
        } else if (!folderMake(folderOf(output)) || batchConvert(program, joined(from, relative), output, true) != 0 ||
                   !batchExists(output)) {
            ++failed;  // success is logged only for a result that is there
            outcome = BatchText::Failed;
        } else {
            ++converted;
        }
        if (logged && !logWrite(log, outcome, relative)) {
            logged = false;
            batchSay(BatchText::LogFailed, logPath);
        }
    }
    if (log != INVALID_HANDLE_VALUE) {
        CloseHandle(log);
    }
    if (logged) {
        batchSay(BatchText::Summary, std::to_wstring(converted), std::to_wstring(skipped), std::to_wstring(failed),
                 logPath);
    } else {
        batchSay(BatchText::SummaryNoLog, std::to_wstring(converted), std::to_wstring(skipped),
                 std::to_wstring(failed));
    }
    return failedAny || failed > 0 ? -1 : 0;
}
