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
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD needed = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (needed == 0) {
            return given;
        }
        if (needed < full.size()) {
            full.resize(needed);
            break;
        }
        full.resize(needed);
    }
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) {
        return full;  // a device such as NUL, or already long
    }
    if (full.rfind(L"\\\\", 0) == 0) {
        return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
    }
    return L"\\\\?\\" + full;
}

std::string pathFromWide(const wchar_t* path, size_t count)
{
    return utf16ToWtf8(reinterpret_cast<const char16_t*>(path), count);  // wchar_t is UTF-16 here
}
