// UTF-8 and UTF-16, as file names and console texts need them. A name on
// Windows is UTF-16 that need not be well formed (a lone surrogate is a
// valid name there), so the program carries it as WTF-8: UTF-8 that also
// encodes lone surrogates, which turns back into the very same UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reads one code point from `text` (of `length` bytes): the bytes it takes,
// or 0 when they are not a well-formed sequence (overlong forms and values
// past U+10FFFF never are; surrogates only when `surrogatesAllowed`).
size_t utf8Decode(const char* text, size_t length, uint32_t& codePoint, bool surrogatesAllowed);

// Appends the UTF-8 (WTF-8 for a surrogate) form of one code point.
void utf8Append(std::string& text, uint32_t codePoint);

// Appends the UTF-16 form of one code point: a surrogate pair above U+FFFF.
void utf16Append(std::u16string& units, uint32_t codePoint);

// UTF-16 and WTF-8, each the exact inverse of the other; a byte that is not
// part of a well-formed sequence becomes U+FFFD.
std::string utf16ToWtf8(const char16_t* units, size_t count);
std::u16string wtf8ToUtf16(const char* text, size_t length);

// Whether a code point is a control character: C0, DEL or C1.
bool isControl(uint32_t codePoint);
