// HFS master directory block and HFS Plus / HFSX volume header, 1,024 bytes into the slot.
#include <algorithm>
#include <cstdint>

#include "device/fs/fs_fields.h"
#include "device/fs/recognisers.h"
#include "device/fs_identify.h"
#include "device/hfs_flavour.h"
#include "device/hfs_layout.h"
#include "device/text_codec.h"

namespace mendora {
namespace {

bool IsBlockSize(std::uint32_t size) { return size != 0 && size % 512 == 0; }

bool IsPlusHeader(const VolumeHeader& h, std::uint16_t version) {
  return h.freeBlocks < h.totalBlocks && IsBlockSize(h.blockSize) && h.blockSize < 65536 &&
         h.version == version;
}

// The MacRoman volume name: the Pascal string drVN, or when its length byte is 0 the bytes up
// to the first zero; at most 27 characters either way and never past the view.
std::string VolumeName(ByteView h) {
  namespace f = master_directory_block;
  const std::size_t length = h.U8(f::drVN);
  const std::size_t limit = std::min(f::kVolumeNameMax, h.size() > f::drVN + 1 ? h.size() - f::drVN - 1 : 0);
  if (length == 0) return MacRomanToUtf8(h.CString(f::drVN + 1, limit));
  return MacRomanToUtf8(h.Chars(f::drVN + 1, std::min(length, limit)));
}

}  // namespace

bool IsHfsFamilyHeader(ByteView h) {
  if (!h.Contains(0, kVolumeHeaderBytes)) return false;
  const std::uint16_t signature = h.Be16(volume_header::signature);  // drSigWord too
  if (signature == kClassicSignature) {
    const MasterDirectoryBlock mdb = DecodeMasterDirectoryBlock(h);
    const bool plain = mdb.drEmbedSigWord == 0;
    const bool wrapper = mdb.drEmbedSigWord == kPlusSignature;
    return (plain || wrapper) && IsBlockSize(mdb.drAlBlkSiz);
  }
  if (signature == kPlusSignature) return IsPlusHeader(DecodeVolumeHeader(h), kPlusVersion);
  if (signature == kHfsxSignature) return IsPlusHeader(DecodeVolumeHeader(h), kHfsxVersion);
  return false;
}

void FillHfsFamily(ByteView h, PartitionEntry& e) {
  const std::uint16_t signature = h.Be16(volume_header::signature);  // drSigWord too
  if (signature == kPlusSignature || signature == kHfsxSignature) {
    const VolumeHeader vh = DecodeVolumeHeader(h);
    e.fileSystem = FileSystemName(signature == kPlusSignature ? HfsFlavour::Plus : HfsFlavour::X);
    e.blockSize = vh.blockSize;
    e.size = fs::AsOffset(std::uint64_t{e.blockSize} * vh.totalBlocks);
    e.auxCount = vh.journalInfoBlock;
    e.dataOffset = 0;
    return;
  }
  // Classic HFS or a wrapper: allocation block 0 lies drAlBlSt 512-byte sectors into the
  // volume, on media of larger sectors too.
  const MasterDirectoryBlock mdb = DecodeMasterDirectoryBlock(h);
  e.blockSize = mdb.drAlBlkSiz;
  e.size = fs::AsOffset(std::uint64_t{mdb.drNmAlBlks} * e.blockSize);
  const std::uint64_t firstBlock = std::uint64_t{mdb.drAlBlSt} * kHfsSectorBytes;
  if (mdb.drEmbedSigWord == kPlusSignature) {
    e.fileSystem = FileSystemName(HfsFlavour::Wrapped);
    e.dataOffset = fs::AsOffset(std::uint64_t{mdb.drEmbedExtent.startBlock} * e.blockSize + firstBlock);
  } else {
    e.fileSystem = FileSystemName(HfsFlavour::Classic);
    e.dataOffset = fs::AsOffset(firstBlock);
  }
  e.label = VolumeName(h);
}

}  // namespace mendora
