// Text of classic HFS names and volume names.
#pragma once

#include <string>
#include <string_view>

namespace mendora {

// MacRoman bytes, as classic HFS stores names, to UTF-16.
std::u16string MacRomanToText(std::string_view bytes);

}  // namespace mendora
