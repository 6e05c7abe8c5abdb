/*
 * Converts between UTF-8, WTF-8 and UTF-16 one code point at a time: utf8Decode and utf8Append
 * handle single UTF-8 sequences, utf16Append single code points, and the two whole-string
 * converters loop over them, keeping no state between calls.
 */
#include "unicode.h"

size_t utf8Decode(const char* text, size_t length, uint32_t& codePoint, bool surrogatesAllowed)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (length == 0) {
        return 0;
    }
    const unsigned lead = bytes[0];
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    size_t count = 0;
    uint32_t value = 0;
    uint32_t smallest = 0;
    // The lead byte fixes the sequence length and the payload bits it carries; C0, C1 and F5 to FF
    // are never leads, which cuts two-byte overlongs and values far past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2, value = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3, value = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return 0;
    }
    if (length < count) {
        return 0;
    }
    // E2 82 AC: the lead gives 0x2, then 0x2 << 6 | 0x02 = 0x82, then 0x82 << 6 | 0x2C = 0x20AC,
    // and 3 is returned.
    for (size_t i = 1; i < count; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (bytes[i] & 0x3F);
    }
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    // smallest rejects the overlong forms the lead check cannot see, such as E0 80 80, which
    // decodes to 0.
    if (value < smallest || value > 0x10FFFF || (surrogate && !surrogatesAllowed)) {
        return 0;
    }
    codePoint = value;
    return count;
}

void utf8Append(std::string& text, uint32_t codePoint)
{
    if (codePoint < 0x80) {
        text += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        text += static_cast<char>(0xC0 | (codePoint >> 6));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        text += static_cast<char>(0xE0 | (codePoint >> 12));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (codePoint >> 18));
        text += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

std::string utf16ToWtf8(const char16_t* units, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        uint32_t unit = units[i];
        // A high surrogate followed by a low one is one code point; any
        // other surrogate stands for itself.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        }
        utf8Append(text, unit);
    }
    return text;
}

std::u16string wtf8ToUtf16(const char* text, size_t length)
{
    std::u16string units;
    size_t at = 0;
    while (at < length) {
        // utf8Decode leaves codePoint untouched on failure, so this U+FFFD stands for the one bad
        // byte and the loop steps past that byte alone.
        uint32_t codePoint = 0xFFFD;
        const size_t taken = utf8Decode(text + at, length - at, codePoint, true);
        at += taken ? taken : 1;
        utf16Append(units, codePoint);
    }
    return units;
}

void utf16Append(std::u16string& units, uint32_t codePoint)
{
    if (codePoint >= 0x10000) {
        // 0x1F600 less 0x10000 is 0xF600: its top ten bits 0x3D give D83D, its low ten bits 0x200
        // give DE00.
        units += static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
        units += static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    } else {
        units += static_cast<char16_t>(codePoint);
    }
}

bool isControl(uint32_t codePoint)
{
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}
