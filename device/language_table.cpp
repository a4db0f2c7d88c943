#include "device/language_table.h"

#include <algorithm>
#include <array>

namespace mendora {

namespace {

struct TextEntry {
  std::uint32_t id;
  std::string_view text;
};

// Sorted by id.
constexpr std::array<TextEntry, 7> kEnglish = {{
    {kTextOpenError, "Cannot open"},
    {kTextReadError, "Read error on"},
    {kTextPartitionFound, "Partition found"},
    {kTextScanEnd, "Scan finished"},
    {kTextAlreadyOpen, "This volume is already open, or another operation is running"},
    {kTextRaidBuildFailed, "Cannot build the virtual RAID set"},
    {kTextNoRaidDevice, "There is no virtual RAID set"},
}};

static_assert(std::is_sorted(kEnglish.begin(), kEnglish.end(),
                             [](const TextEntry& a, const TextEntry& b) { return a.id < b.id; }));

}  // namespace

std::string_view LanguageText(std::uint32_t id) {
  auto it = std::lower_bound(kEnglish.begin(), kEnglish.end(), id,
                             [](const TextEntry& e, std::uint32_t key) { return e.id < key; });
  return it != kEnglish.end() && it->id == id ? it->text : std::string_view{};
}

}  // namespace mendora
