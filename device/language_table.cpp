#include "device/language_table.h"

#include <algorithm>
#include <array>
#include <utility>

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

const TextEntry* FindEnglish(std::uint32_t id) {
  auto it = std::lower_bound(kEnglish.begin(), kEnglish.end(), id,
                             [](const TextEntry& e, std::uint32_t key) { return e.id < key; });
  return it != kEnglish.end() && it->id == id ? &*it : nullptr;
}

// The texts that replace the English ones.
std::map<std::uint32_t, std::string>& Replaced() {
  static std::map<std::uint32_t, std::string> texts;
  return texts;
}

}  // namespace

std::string_view LanguageText(std::uint32_t id) {
  const auto& replaced = Replaced();
  if (const auto it = replaced.find(id); it != replaced.end()) return it->second;
  const TextEntry* english = FindEnglish(id);
  return english ? english->text : std::string_view{};
}

std::vector<std::uint32_t> LanguageTextIds() {
  std::vector<std::uint32_t> ids;
  for (const TextEntry& entry : kEnglish) ids.push_back(entry.id);
  return ids;
}

void SetLanguageTexts(std::map<std::uint32_t, std::string> texts) {
  std::erase_if(texts, [](const auto& entry) { return FindEnglish(entry.first) == nullptr; });
  Replaced() = std::move(texts);
}

}  // namespace mendora
