#include "hfsplus/hfs_text.h"

#include "device/text_codec.h"

namespace mendora {

std::u16string MacRomanToText(std::string_view bytes) {
  // One MacRoman table for the program: decode its UTF-8, which holds only BMP characters.
  const std::string utf8 = MacRomanToUtf8(bytes);
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    char32_t cp = c;
    std::size_t width = 1;
    if (c >= 0xE0 && i + 2 < utf8.size()) {
      cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
      width = 3;
    } else if (c >= 0xC0 && i + 1 < utf8.size()) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      width = 2;
    }
    out.push_back(static_cast<char16_t>(cp));
    i += width;
  }
  return out;
}

}  // namespace mendora
