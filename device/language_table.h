// Interface texts that the program names by resource id: the English table, which a program
// may replace by the texts of its own language.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mendora {

// Resource ids of the texts used by the reporting helpers and the volume window.
enum TextId : std::uint32_t {
  kTextOpenError = 10074,       // a medium or file cannot be opened
  kTextReadError = 10075,       // a byte range cannot be read
  kTextPartitionFound = 10076,  // the quick scan found a volume
  kTextScanEnd = 10077,         // the partition scan has ended
  kTextAlreadyOpen = 10078,     // the volume is open already, or an operation runs
  kTextRaidBuildFailed = 10080, // a virtual RAID set cannot be built from its layout
  kTextNoRaidDevice = 10081,    // there is no current virtual RAID set
};

// The text of id: the one given by SetLanguageTexts, else the English one; empty for an id the
// table does not hold.
std::string_view LanguageText(std::uint32_t id);

// The ids the table holds, in increasing order.
std::vector<std::uint32_t> LanguageTextIds();

// Replaces the texts of the ids in texts (ids the table does not hold are left out); an empty
// map gives back the English table. Call it before any worker runs: the texts LanguageText
// returned earlier are released, and nothing guards the table against readers meanwhile.
void SetLanguageTexts(std::map<std::uint32_t, std::string> texts);

}  // namespace mendora
