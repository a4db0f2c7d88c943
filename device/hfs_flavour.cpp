#include "device/hfs_flavour.h"

#include "device/hfs_layout.h"

namespace mendora {

namespace {

struct FlavourRow {
  HfsFlavour flavour;
  std::string_view name;
  std::size_t extentsPerRecord;
};

// clang-format off
constexpr FlavourRow kFlavours[] = {
  {HfsFlavour::Plus,    "HFS+", kPlusExtentsPerRecord},
  {HfsFlavour::X,       "HFSX", kPlusExtentsPerRecord},
  {HfsFlavour::Wrapped, "HFSD", kPlusExtentsPerRecord},
  {HfsFlavour::Classic, "HFS",  kClassicExtentsPerRecord},
};
// clang-format on

const FlavourRow* RowOf(HfsFlavour flavour) {
  for (const FlavourRow& row : kFlavours)
    if (row.flavour == flavour) return &row;
  return nullptr;
}

}  // namespace

HfsFlavour FlavourOf(std::string_view fileSystem) {
  for (const FlavourRow& row : kFlavours)
    if (row.name == fileSystem) return row.flavour;
  return HfsFlavour::None;
}

std::string_view FileSystemName(HfsFlavour flavour) {
  const FlavourRow* row = RowOf(flavour);
  return row ? row->name : std::string_view{};
}

std::size_t ExtentsPerRecord(HfsFlavour flavour) {
  const FlavourRow* row = RowOf(flavour);
  return row ? row->extentsPerRecord : 0;
}

}  // namespace mendora
