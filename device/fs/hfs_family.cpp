// HFS master directory block and HFS Plus / HFSX volume header, 1,024 bytes into the slot.
// Every field is big-endian.
#include <algorithm>
#include <cstdint>

#include "device/fs/fs_fields.h"
#include "device/fs/recognisers.h"
#include "device/fs_identify.h"
#include "device/text_codec.h"

namespace mendora {
namespace {

constexpr std::size_t kHeaderBytes = 512;
constexpr std::size_t kVolumeNameMax = 27;  // a Str27 at 36

bool IsBlockSize(std::uint32_t size) { return size != 0 && size % 512 == 0; }

bool IsPlusHeader(ByteView h, std::uint16_t version) {
  const std::uint32_t blockSize = h.Be32(40);
  return h.Be32(48) < h.Be32(44) && IsBlockSize(blockSize) && blockSize < 65536 &&
         h.Be16(2) == version;
}

// The MacRoman volume name: a Pascal string at 36, or when its length byte is 0 the bytes up
// to the first zero; at most 27 characters either way and never past the view.
std::string VolumeName(ByteView h) {
  const std::size_t length = h.U8(36);
  const std::size_t limit = std::min(kVolumeNameMax, h.size() > 37 ? h.size() - 37 : 0);
  if (length == 0) return MacRomanToUtf8(h.CString(37, limit));
  const std::size_t n = std::min(length, limit);
  return MacRomanToUtf8({reinterpret_cast<const char*>(h.data()) + 37, n});
}

}  // namespace

bool IsHfsFamilyHeader(ByteView h) {
  if (!h.Contains(0, kHeaderBytes)) return false;
  if (h.Matches(0, "BD")) {
    const bool plain = h.Be16(124) == 0;
    const bool wrapper = h.Matches(124, "H+");
    return (plain || wrapper) && IsBlockSize(h.Be32(20));
  }
  if (h.Matches(0, "H+")) return IsPlusHeader(h, 4);
  if (h.Matches(0, "HX")) return IsPlusHeader(h, 5);
  return false;
}

void FillHfsFamily(ByteView h, PartitionEntry& e) {
  if (h.Matches(0, "H+") || h.Matches(0, "HX")) {
    e.fileSystem = h.Matches(0, "H+") ? "HFS+" : "HFSX";
    e.blockSize = h.Be32(40);
    e.size = fs::AsOffset(std::uint64_t{e.blockSize} * h.Be32(44));
    e.auxCount = h.Be32(12);  // journal-info block
    e.dataOffset = 0;
    return;
  }
  // Classic HFS or a wrapper: allocation block 0 lies drAlBlSt 512-byte sectors into the
  // volume, on media of larger sectors too.
  e.blockSize = h.Be32(20);
  e.size = fs::AsOffset(std::uint64_t{h.Be16(18)} * e.blockSize);
  const std::uint64_t firstBlock = std::uint64_t{h.Be16(28)} * kHfsSectorBytes;
  if (h.Matches(124, "H+")) {
    e.fileSystem = "HFSD";
    e.dataOffset = fs::AsOffset(std::uint64_t{h.Be16(126)} * e.blockSize + firstBlock);
  } else {
    e.fileSystem = "HFS";
    e.dataOffset = fs::AsOffset(firstBlock);
  }
  e.label = VolumeName(h);
}

}  // namespace mendora
