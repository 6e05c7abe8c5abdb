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

// The full form of a UTF-16 path, as Windows resolves it against the
// current folder; empty where Windows cannot.
std::wstring pathFull(const std::wstring& path);

// The long form of a full path (\\?\, or \\?\UNC\ for \\server\share);
// one that is long already or names a device (\\.\) stays as it is.
std::wstring pathLong(const std::wstring& fullPath);

// A UTF-16 path from Windows as the program carries it (WTF-8).
std::string pathFromWide(const wchar_t* path, size_t count);
