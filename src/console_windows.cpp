/*
 * Implements console.h on Windows. A stream is a WideConsole when its C runtime descriptor maps to
 * a handle that GetConsoleMode accepts. consoleWrite turns WTF-8 into UTF-16 and writes it with
 * WriteConsoleW. cp932Of asks code page 932 without best fit.
 */
#include "console.h"

#include <io.h>
#include <windows.h>

#include "unicode.h"

namespace {

HANDLE streamHandle(FILE* stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

StreamKind streamKindFind(FILE* stream)
{
    DWORD mode = 0;
    const HANDLE handle = streamHandle(stream);
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? StreamKind::WideConsole : StreamKind::Bytes;
}

}  // namespace

StreamKind streamKindOf(FILE* stream)
{
    // Function-local statics, so each standard stream is probed once, on the first call; any other
    // stream is probed every time.
    static const StreamKind out = streamKindFind(stdout);
    static const StreamKind err = streamKindFind(stderr);
    return stream == stdout ? out : stream == stderr ? err : streamKindFind(stream);
}

void consoleWrite(FILE* stream, const std::string& text)
{
    std::u16string units;
    for (const char16_t unit : wtf8ToUtf16(text.data(), text.size())) {
        // Every LF gets a CR before it; a CR already in the text is kept as well.
        if (unit == u'\n') {
            units += u'\r';
        }
        units += unit;
    }
    const HANDLE handle = streamHandle(stream);
    const auto* at = reinterpret_cast<const wchar_t*>(units.data());
    size_t left = units.size();
    while (left > 0) {
        DWORD written = 0;
        // At most 8192 units per call. Any failure or zero-unit write ends the loop, dropping the
        // rest.
        const DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
        if (!WriteConsoleW(handle, at, chunk, &written, nullptr) || written == 0) {
            return;
        }
        at += written;
        left -= written;
    }
}

std::string cp932Of(uint32_t codePoint)
{
    std::u16string units;
    utf16Append(units, codePoint);
    char bytes[8];
    BOOL usedDefault = FALSE;
    // A null default character plus usedDefault tells a missing character apart. U+3042 yields two
    // bytes. A code point above U+FFFF arrives as a surrogate pair, which CP932 lacks, so it gives
    // "".
    const int count = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t*>(units.data()),
                                          static_cast<int>(units.size()), bytes, sizeof bytes, nullptr, &usedDefault);
    return count > 0 && !usedDefault ? std::string(bytes, static_cast<size_t>(count)) : std::string();
}
