// Ext2, Ext3 and Ext4 superblock, 1,024 bytes into the slot.
#include <cstdint>

#include "device/fs/fs_fields.h"
#include "device/fs/recognisers.h"

namespace mendora {
namespace {

constexpr std::size_t kSuperblockBytes = 1024;
constexpr std::uint32_t kCompatHasJournal = 1u << 2;
constexpr std::uint32_t kIncompatExtents = 1u << 6;

// 1,024 shifted left by s_log_block_size in 32 bits, the count taken modulo 32.
std::uint32_t BlockSize(ByteView s) { return 1024u << (s.Le32(24) % 32); }

}  // namespace

bool IsExtSuperblock(ByteView s) {
  if (!s.Contains(0, kSuperblockBytes)) return false;
  const std::uint32_t blocksLow = s.Le32(4);
  const std::uint32_t blocksHigh = s.Le32(336);
  const std::uint64_t blocks = (std::uint64_t{blocksHigh} << 32) | blocksLow;
  const std::uint64_t freeBlocks = (std::uint64_t{s.Le32(344)} << 32) | s.Le32(12);
  const std::uint32_t blocksPerGroup = s.Le32(32);
  return s.Le16(56) == 0xEF53 && s.Le32(72) == 0 && s.Le16(88) >= 128 && BlockSize(s) != 0 &&
         blocksPerGroup != 0 && s.Le32(40) != 0 && s.Le32(16) <= s.Le32(0) &&
         freeBlocks < blocks && (blocksHigh != 0 || blocksPerGroup < blocksLow);
}

void FillExt(ByteView s, PartitionEntry& e) {
  const std::uint32_t compat = s.Le32(92);
  const std::uint32_t incompat = s.Le32(96);
  if ((compat & kCompatHasJournal) == 0) {
    e.fileSystem = "Ext2";
  } else {
    e.fileSystem = (incompat & kIncompatExtents) != 0 ? "Ext4" : "Ext3";
  }
  e.blockSize = BlockSize(s);
  const std::uint64_t block = e.blockSize;
  e.size = fs::AsOffset(s.Le32(4) * block);
  e.auxSize = s.Le16(88);       // inode size
  e.auxCount = s.Le32(224);     // journal inode
  e.rootLocation = s.Le32(0);   // inode count
  e.dataOffset = fs::AsOffset(s.Le32(32) * block);  // blocks per group, in bytes
  // The block after the one holding the superblock: the group descriptors.
  const std::uint64_t descriptorBlock = block != 0 ? 1024 / block + 1 : 0;
  e.metaOffset = fs::AsOffset(static_cast<std::uint64_t>(e.start) + block * descriptorBlock);
  e.altOffset = fs::AsOffset(std::uint64_t{s.Le32(40)} * e.auxSize);  // inode table bytes per group
  e.label = fs::AnsiTextAt(s, 120, 16);
}

}  // namespace mendora
