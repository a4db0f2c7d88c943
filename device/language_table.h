// Interface texts that the program names by resource id, from the English table.
#pragma once

#include <cstdint>
#include <string_view>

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

// The English text of id; empty for an id the table does not hold.
std::string_view LanguageText(std::uint32_t id);

}  // namespace mendora
