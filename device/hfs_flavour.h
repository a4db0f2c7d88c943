// The HFS-family file systems a partition entry can hold, and the names its fileSystem field
// stores for them (the names are what saved files and outputs hold, so they never change).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "device/disk_device.h"

namespace mendora {

enum class HfsFlavour : std::uint8_t {
  None,     // not of the HFS family
  Plus,     // "HFS+": an HFS Plus volume header at the volume's start
  X,        // "HFSX": the same with the HFSX signature
  Wrapped,  // "HFSD": an HFS Plus volume embedded in a classic HFS wrapper
  Classic,  // "HFS": a master directory block and classic B-trees
};

// The flavour a fileSystem name stands for; None for any other name.
HfsFlavour FlavourOf(std::string_view fileSystem);
inline HfsFlavour FlavourOf(const PartitionEntry& entry) { return FlavourOf(entry.fileSystem); }

// The stored name of a flavour; empty for None.
std::string_view FileSystemName(HfsFlavour flavour);

// Extent descriptors per extent record of the flavour's B-trees: 8 for the HFS Plus
// structures (HFS+, HFSX, HFSD), 3 for classic HFS, 0 for None.
std::size_t ExtentsPerRecord(HfsFlavour flavour);

}  // namespace mendora
