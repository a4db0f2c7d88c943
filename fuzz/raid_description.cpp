// ".mndd" RAID layout descriptions: the decoder over any bytes, then the encoder over what it
// took over, decoded once more.
// Input: the file's bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "device/raid.h"
#include "device/raid_description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mendora::RaidForm form;
  mendora::DecodeRaidDescription(data, size, form);
  const std::string encoded = mendora::EncodeRaidDescription(form);
  mendora::RaidForm again;
  mendora::DecodeRaidDescription(reinterpret_cast<const std::uint8_t*>(encoded.data()),
                                 encoded.size(), again);
  return 0;
}
