// Conversions of on-disk text to the UTF-8 used at every display and file-name boundary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mendora {

// Bytes in the system ANSI code page (Windows-1252) to UTF-8. Bytes the code page leaves
// undefined map to the code point of the same value, as the original platform does.
std::string AnsiToUtf8(std::string_view bytes);

// Bytes in MacRoman, the encoding of classic HFS names, to UTF-8.
std::string MacRomanToUtf8(std::string_view bytes);

// UTF-16 code units to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// The same, appended to out.
void AppendUtf16AsUtf8(std::string& out, std::u16string_view text);

// Little-endian UTF-16 bytes to UTF-8; an odd trailing byte is ignored.
std::string Utf16LeBytesToUtf8(const std::uint8_t* data, std::size_t byteCount);

// Appends the UTF-8 form of one code point (invalid ones as U+FFFD).
void AppendUtf8(std::string& out, char32_t cp);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string SanitizeUtf8(std::string_view bytes);

}  // namespace mendora
