// Compound documents: the header's list of allocation-table sectors (109 in the header, the
// rest in a chain of list sectors); the file ends after the last sector the table marks used.
#include <vector>

#include "scan/ends/ends.h"
#include "scan/file_types.h"

namespace mendora::ends {

namespace {

constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kLastRegular = 0xFFFFFFFA;
constexpr std::uint32_t kMaxTableSectors = 1u << 16;

class CompoundEnd final : public BufferedParse {
 public:
  CompoundEnd() : BufferedParse(512) {}

 protected:
  Result Parse(const std::uint8_t* f, std::size_t have) const override {
    using signature_bytes::Le16;
    using signature_bytes::Le32;
    const std::uint16_t shift = Le16(f, 30);
    if (shift != 9 && shift != 12) return Broken();
    const std::uint64_t sector = std::uint64_t{1} << shift;
    const auto offsetOf = [&](std::uint32_t s) { return (std::uint64_t{s} + 1) * sector; };
    const std::uint32_t tableSectors = Le32(f, 44);
    if (tableSectors == 0 || tableSectors > kMaxTableSectors) return Broken();
    std::vector<std::uint32_t> table;
    for (std::uint32_t i = 0; i < 109 && table.size() < tableSectors; ++i) table.push_back(Le32(f, 76 + 4 * i));
    std::uint32_t list = Le32(f, 68);
    const std::uint32_t perSector = static_cast<std::uint32_t>(sector / 4);
    for (std::uint32_t hops = 0; table.size() < tableSectors; ++hops) {
      if (list > kLastRegular || hops > kMaxTableSectors) return Broken();
      const std::uint64_t at = offsetOf(list);
      if (have < at + sector) return Need(at + sector);
      for (std::uint32_t i = 0; i + 1 < perSector && table.size() < tableSectors; ++i) table.push_back(Le32(f, at + 4 * i));
      list = Le32(f, at + 4 * (perSector - 1));
    }
    std::uint64_t used = 0;  // sectors up to the last one in use
    for (std::uint32_t t = 0; t < table.size(); ++t) {
      if (table[t] > kLastRegular) return Broken();
      const std::uint64_t at = offsetOf(table[t]);
      if (have < at + sector) return Need(at + sector);
      for (std::uint32_t i = 0; i < perSector; ++i)
        if (Le32(f, at + 4 * i) != kFree) used = std::uint64_t{t} * perSector + i + 1;
    }
    if (used == 0) return Broken();
    return Size((used + 1) * sector);
  }
};

}  // namespace

std::unique_ptr<EndFinder> Compound(const std::uint8_t*) { return std::make_unique<CompoundEnd>(); }

}  // namespace mendora::ends
