// Windows file names: the program carries them as WTF-8 (see unicode.h) and
// hands them to the wide-character calls in their long form, so that no
// name passes through the system code page and no length limit of 260
// applies. Windows only.
#pragma once

#include <cstddef>
#include <string>

// The name Windows' wide-character calls take for `path`: its full form with
// the long-path prefix (\\?\); devices (\\.\) as the system names them.
std::wstring pathWide(const char* path);

// A UTF-16 path from Windows as the program carries it (WTF-8).
std::string pathFromWide(const wchar_t* path, size_t count);
