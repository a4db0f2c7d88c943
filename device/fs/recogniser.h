// One file-system recogniser: where its structure lies in a slot, how it is recognised and
// what it sets in the partition entry. Each file system has one unit in this folder; the
// identification order is the table in fs_table.cpp.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "device/byte_view.h"
#include "device/disk_device.h"

namespace mendora {

struct FsRecogniser {
  // Byte offset of the structure from the start of the slot.
  std::size_t offset;
  // Bytes the structure must start with before `recognise` is asked; empty for none.
  std::string_view signature;
  // True when the structure (a view from `offset` to the end of the buffer) is this file system.
  bool (*recognise)(ByteView structure);
  // Sets fileSystem and the table's values in the entry prepared for the slot.
  void (*fill)(ByteView structure, PartitionEntry& entry);
  // True when the label comes from a further read (ReadVolumeLabel) rather than the buffer.
  bool labelFromVolume;
};

// The recognisers in identification order: the first that holds decides.
std::span<const FsRecogniser> FileSystemRecognisers();

}  // namespace mendora
