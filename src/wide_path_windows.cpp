#include "wide_path.h"

#include <cstring>

#include <windows.h>

#include "unicode.h"

std::wstring pathWide(const char* path)
{
    const std::u16string units = wtf8ToUtf16(path, std::strlen(path));
    const std::wstring given(units.begin(), units.end());
    if (given.rfind(L"\\\\?\\", 0) == 0 || given.rfind(L"\\\\.\\", 0) == 0) {
        return given;
    }
    const std::wstring full = pathFull(given);
    return full.empty() ? given : pathLong(full);  // a device such as NUL comes back as \\.\NUL
}

std::wstring pathFull(const std::wstring& path)
{
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD needed = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (needed == 0) {
            return std::wstring();
        }
        // GetFullPathNameW returns the length without the terminator when the path fits, or the
        // size needed with the terminator when it does not, so a value below the buffer size means
        // done; otherwise the loop retries at that size.
        if (needed < full.size()) {
            full.resize(needed);
            return full;
        }
        full.resize(needed);
    }
}

std::wstring pathLong(const std::wstring& fullPath)
{
    if (fullPath.rfind(L"\\\\?\\", 0) == 0 || fullPath.rfind(L"\\\\.\\", 0) == 0) {
        return fullPath;
    }
    if (fullPath.rfind(L"\\\\", 0) == 0) {
        return L"\\\\?\\UNC\\" + fullPath.substr(2);  // \\server\share\...
    }
    return L"\\\\?\\" + fullPath;
}

std::string pathFromWide(const wchar_t* path, size_t count)
{
    return utf16ToWtf8(reinterpret_cast<const char16_t*>(path), count);  // wchar_t is UTF-16 here
}
