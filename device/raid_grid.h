// The layout grid a RAID type and parity layout give for a member count.
#pragma once

#include <cstdint>
#include <optional>

#include "device/raid.h"

namespace mendora {

// The grid for n members: n columns and n rows (n × delay rows for type 4 with a delay above
// 0), data cells numbered "0" upwards row by row in each layout's order, parity cells "P" and
// "Q". The delay counts only for type 4; a negative one counts as 0. Types 1 to 4 need three
// members and type 0 two; below that, or for a type outside 0 to 4 or a layout outside 0 to 3,
// every cell is "D". Nothing (nullopt) for n = 0 or a grid beyond kRaidMaxColumns,
// kRaidMaxRows or kRaidMaxCells.
std::optional<RaidGrid> GenerateRaidGrid(std::uint32_t n, int type, int layout, std::int64_t delay);

// Regenerates form.grid from its member count, type, layout and delay text (non-numeric
// text counts as 0). False, with the grid unchanged, when GenerateRaidGrid gives nothing.
bool RegenerateRaidGrid(RaidForm& form);

}  // namespace mendora
