// ".mndd" files: a virtual RAID set's layout grid and parameters (never its members), as
// UTF-16LE text without byte-order mark, terminator or line breaks: the header record
// "n TAB type TAB layout TAB block-size index TAB offset TAB delay TAB ;", then per grid row
// its n cells, each followed by a TAB, and ";".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "device/raid.h"

namespace mendora {

inline constexpr std::size_t kRaidDescriptionMaxBytes = 16u << 20;

// The file's bytes for the form's grid and parameters.
std::string EncodeRaidDescription(const RaidForm& form);

// Writes the description to path; an existing file is replaced only with overwrite. False,
// with the reason, when the grid has no columns (nothing is written) or the file cannot be
// created or written.
bool SaveRaidDescription(const RaidForm& form, const std::string& path, bool overwrite,
                         std::string* error = nullptr);

// How far a description was taken over.
struct RaidLoadResult {
  bool opened = false;       // the file could be read
  int headerFields = 0;      // header fields applied, 0 to 6
  bool gridRead = false;     // the grid was replaced by the file's rows
  bool complete = false;     // every record ended with its ";"
  std::string problem;       // why the load stopped early or is incomplete; empty when complete
};

// Applies a description to the form field by field: the column count, type, layout and
// block-size index (a value out of range leaves no selection, −1), the offset and delay texts;
// each header field must be followed by a TAB, and the load stops after the fields already
// applied where one is not. Then the grid is replaced by n columns and the row records: while
// a TAB remains, a row begins with the text up to it, up to n − 1 further cells follow, each
// up to the next TAB, and the row's ";" is skipped; the load stops when no ";" follows a row.
// Text ends at the first zero code unit. The members are never changed. A column count
// outside 1 to kRaidMaxColumns, or more rows or cells than the limits, stops the load.
RaidLoadResult DecodeRaidDescription(const std::uint8_t* data, std::size_t size, RaidForm& form);

// Reads path (at most kRaidDescriptionMaxBytes) and decodes it into the form.
RaidLoadResult LoadRaidDescription(const std::string& path, RaidForm& form);

}  // namespace mendora
