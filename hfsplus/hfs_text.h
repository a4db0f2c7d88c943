// Text of HFS names: classic HFS names and volume names, and HFS Plus names as Linux writes them.
#pragma once

#include <string>
#include <string_view>

namespace mendora {

// MacRoman bytes, as classic HFS stores names, to UTF-16.
std::u16string MacRomanToText(std::string_view bytes);

// An HFS Plus name, which the volume holds decomposed, composed (NFC) as Linux programs and
// users write names. Only what every HFS Plus volume decomposes is composed: characters of
// Unicode 2.1 (the volumes of Mac OS 8.1 to Mac OS X 10.2 decompose no later ones), none of
// U+2000-U+2FFF, U+F900-U+FAFF and U+2F800-U+2FAFF (which HFS Plus leaves as they are). A name
// whose composed form would not decompose back to it (one that is not decomposed as HFS Plus
// decomposes, marks out of canonical order) comes back unchanged. Lone surrogates stay.
std::u16string ComposedName(std::u16string_view name);

}  // namespace mendora
