#include "device/raid_grid.h"

#include <string>
#include <vector>

namespace mendora {

namespace {

// Columns of one row in numbering order, p being the parity column.
void RotatingOrder(std::uint32_t n, std::uint32_t p, bool afterParityFirst, std::vector<std::uint32_t>& out) {
  if (afterParityFirst) {
    for (std::uint32_t c = p + 1; c < n; ++c) out.push_back(c);
    for (std::uint32_t c = 0; c < p; ++c) out.push_back(c);
  } else {
    for (std::uint32_t c = 0; c < p; ++c) out.push_back(c);
    for (std::uint32_t c = p + 1; c < n; ++c) out.push_back(c);
  }
}

}  // namespace

std::optional<RaidGrid> GenerateRaidGrid(std::uint32_t n, int type, int layout, std::int64_t delay) {
  if (type != 4 || delay < 0) delay = 0;
  if (n == 0 || n > kRaidMaxColumns || static_cast<std::uint64_t>(delay) > kRaidMaxRows) return std::nullopt;
  const std::uint64_t rowCount = delay != 0 ? static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(delay) : n;
  if (rowCount > kRaidMaxRows || rowCount * n > kRaidMaxCells) return std::nullopt;

  RaidGrid grid;
  grid.columns = n;
  grid.rows.assign(rowCount, std::vector<std::string>(n, "D"));
  const std::uint32_t minimum = type == 0 ? 2 : 3;
  if (type < 0 || type > 4 || layout < 0 || layout > 3 || n < minimum) return grid;
  if (type == 4 && delay == 0) return grid;

  std::uint64_t counter = 0;
  std::vector<std::uint32_t> order;
  for (std::uint32_t r = 0; r < rowCount; ++r) {
    std::vector<std::string>& row = grid.rows[r];
    order.clear();
    const bool last = r == n - 1;
    switch (type) {
      case 0:
        for (std::uint32_t c = 0; c < n; ++c) order.push_back(c);
        break;
      case 1:
        row[n - 1] = "P";
        for (std::uint32_t c = 0; c + 1 < n; ++c) order.push_back(c);
        break;
      case 2:
      case 4: {
        const std::uint32_t group = type == 4 ? static_cast<std::uint32_t>(r / static_cast<std::uint64_t>(delay)) : r;
        const std::uint32_t p = layout < 2 ? n - 1 - group : group;
        row[p] = "P";
        RotatingOrder(n, p, layout == 0 || layout == 2, order);
        break;
      }
      case 3: {
        std::uint32_t p, q;
        if (layout < 2) {
          q = n - 1 - r;
          p = last ? n - 1 : n - 2 - r;
        } else {
          p = r;
          q = last ? 0 : r + 1;
        }
        row[p] = "P";
        row[q] = "Q";
        if (layout == 1 || layout == 3) {
          for (std::uint32_t c = 0; c < n; ++c)
            if (c != p && c != q) order.push_back(c);
        } else if (last) {
          for (std::uint32_t c = 1; c + 1 < n; ++c) order.push_back(c);
        } else {
          for (std::uint32_t c = q + 1; c < n; ++c) order.push_back(c);
          for (std::uint32_t c = 0; c < p; ++c) order.push_back(c);
        }
        break;
      }
    }
    for (std::uint32_t c : order) row[c] = std::to_string(counter++);
  }
  return grid;
}

bool RegenerateRaidGrid(RaidForm& form) {
  const std::int64_t delay = form.parameters.type == 4 ? RaidDecimalValue(form.parameters.delayText) : 0;
  std::optional<RaidGrid> grid =
      GenerateRaidGrid(static_cast<std::uint32_t>(std::min<std::size_t>(form.members.size(), UINT32_MAX)),
                       form.parameters.type, form.parameters.layout, delay);
  if (!grid) return false;
  form.grid = std::move(*grid);
  return true;
}

}  // namespace mendora
