#include "hfsplus/hfs_text.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <vector>

#include "device/text_codec.h"

namespace mendora {

namespace {

const UNormalizer2* Nfc() {
  static const UNormalizer2* const nfc = [] {
    UErrorCode error = U_ZERO_ERROR;
    return unorm2_getNFCInstance(&error);
  }();
  return nfc;
}

// The primary composite of a and b outside the ranges HFS Plus leaves as they are, or -1.
UChar32 Composite(UChar32 a, UChar32 b) {
  const UChar32 c = Nfc() ? unorm2_composePair(Nfc(), a, b) : -1;
  if (c < 0 || (c >= 0x2000 && c <= 0x2FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FAFF))
    return -1;
  return c;
}

// Whether the character is one of Unicode 2.1, which every HFS Plus volume decomposes.
bool OfUnicode21(UChar32 c) {
  UVersionInfo age{};
  u_charAge(c, age);
  return age[0] == 1 || (age[0] == 2 && age[1] <= 1);
}

// Appends c with every composite that Composite makes taken apart again.
void Decompose(UChar32 c, std::u32string& out) {
  UChar mapping[8];
  UErrorCode error = U_ZERO_ERROR;
  const int32_t length = Nfc() ? unorm2_getRawDecomposition(Nfc(), c, mapping, 8, &error) : -1;
  if (U_SUCCESS(error) && length > 0) {
    int32_t i = 0;
    UChar32 first = 0;
    UChar32 second = 0;
    U16_NEXT(mapping, i, length, first);
    if (i < length) {
      U16_NEXT(mapping, i, length, second);
      if (i == length && Composite(first, second) == c) {
        Decompose(first, out);
        out.push_back(second);
        return;
      }
    }
  }
  out.push_back(c);
}

std::uint8_t CombiningClass(char32_t c) { return u_getCombiningClass(static_cast<UChar32>(c)); }

// Marks in canonical order: each run of non-starters sorted by combining class, stably.
void OrderMarks(std::u32string& text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    const std::uint8_t cc = CombiningClass(text[i]);
    if (cc == 0) continue;
    for (std::size_t j = i; j > 0 && CombiningClass(text[j - 1]) > cc; --j) std::swap(text[j - 1], text[j]);
  }
}

// Canonical composition: each character joins the last starter unless a character between
// them is a starter or of a combining class not below its own. With unicode21, only into
// characters of Unicode 2.1; else newer ones may stand between (A, U+0307, U+0304 gives
// U+01E0 through U+0226). *newer tells whether the result holds a newer composite.
std::u32string Composition(const std::u32string& points, bool unicode21, bool* newer) {
  std::u32string composed;
  std::vector<bool> made;
  std::size_t starter = std::u32string::npos;
  std::uint8_t lastClass = 0;
  for (const char32_t c : points) {
    const std::uint8_t cc = CombiningClass(c);
    if (starter != std::u32string::npos && (composed.size() == starter + 1 || (lastClass != 0 && lastClass < cc))) {
      const UChar32 joined = Composite(static_cast<UChar32>(composed[starter]), static_cast<UChar32>(c));
      if (joined >= 0 && (!unicode21 || OfUnicode21(joined))) {
        composed[starter] = static_cast<char32_t>(joined);
        made[starter] = true;
        continue;
      }
    }
    if (cc == 0) starter = composed.size();
    composed.push_back(c);
    made.push_back(false);
    lastClass = cc;
  }
  *newer = false;
  for (std::size_t i = 0; i < composed.size(); ++i) *newer = *newer || (made[i] && !OfUnicode21(composed[i]));
  return composed;
}

}  // namespace

std::u16string ComposedName(std::u16string_view name) {
  std::u32string points;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char32_t c = name[i];
    if (U16_IS_LEAD(name[i]) && i + 1 < name.size() && U16_IS_TRAIL(name[i + 1]))
      c = static_cast<char32_t>(U16_GET_SUPPLEMENTARY(name[i], name[i + 1])), ++i;
    points.push_back(c);
  }
  for (const bool unicode21 : {false, true}) {
    bool newer = false;
    const std::u32string composed = Composition(points, unicode21, &newer);
    if (composed.size() == points.size()) break;  // nothing composes
    if (newer) continue;
    // Accepted only when it decomposes back to the name.
    std::u32string back;
    for (const char32_t c : composed) Decompose(static_cast<UChar32>(c), back);
    OrderMarks(back);
    if (back != points) continue;
    std::u16string out;
    for (const char32_t c : composed) {
      if (c > 0xFFFF) {
        out.push_back(static_cast<char16_t>(U16_LEAD(c)));
        out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
      } else {
        out.push_back(static_cast<char16_t>(c));
      }
    }
    return out;
  }
  return std::u16string(name);
}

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
