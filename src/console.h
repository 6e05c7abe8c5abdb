// Who reads each console stream, and writing to a Windows console.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Who reads a console stream: a file, pipe or device, which receives the
// Shift_JIS bytes; a person at a POSIX terminal whose locale is UTF-8; or a
// person at a Windows console, which takes UTF-16 characters. Decided once
// per stream, on its first text.
enum class StreamKind { Bytes, Utf8Terminal, WideConsole };
StreamKind streamKindOf(FILE* stream);

// Writes UTF-8 text (WTF-8 in names) to the Windows console behind
// `stream`, line feeds as the console's line ends. Nothing elsewhere.
void consoleWrite(FILE* stream, const std::string& text);

// The CP932 bytes of one code point, or "" where CP932 has no character for
// it (no look-alike is ever taken). Windows only: on POSIX a name's bytes
// are shown as given.
std::string cp932Of(uint32_t codePoint);
