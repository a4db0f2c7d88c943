// XFS superblock at byte 0 of the slot, followed by the first AGF and AGI sectors. Big-endian.
#include <cstdint>

#include "device/fs/fs_fields.h"
#include "device/fs/recognisers.h"

namespace mendora {
namespace {
constexpr std::size_t kBytesNeeded = 1028;  // through the "XAGI" magic at 1,024
}  // namespace

bool IsXfsSuperblock(ByteView s) {
  if (!s.Contains(0, kBytesNeeded)) return false;
  return fs::IsPowerOfTwo(s.U8(121), s.Be16(102)) &&  // sectlog, sectsize
         fs::IsPowerOfTwo(s.U8(122), s.Be16(104)) &&  // inodelog, inodesize
         fs::IsPowerOfTwo(s.U8(123), s.Be16(106)) &&  // inopblog, inopblock
         s.U8(192) <= 4 &&                           // dirblklog
         s.Matches(512, "XAGF") && s.Matches(1024, "XAGI");
}

void FillXfs(ByteView s, PartitionEntry& e) {
  e.fileSystem = "Xfs";
  e.sectorSize = s.Be16(102);
  e.blockSize = s.Be32(4);
  e.size = fs::AsOffset(s.Be64(8) * e.blockSize);
  e.auxSize = s.Be16(104);                                   // inode size
  e.auxCount = fs::PowerOfTwo32(s.U8(192)) * e.blockSize;    // directory block bytes
  e.rootLocation = s.U8(124);                                // agblklog
  e.dataOffset = fs::AsOffset(s.Be64(56));                   // root inode
  e.metaOffset = s.U8(123);                                  // inopblog
  e.altOffset = s.Be32(84);                                  // blocks per allocation group
  e.label = fs::AnsiTextAt(s, 108, 12);
}

}  // namespace mendora
