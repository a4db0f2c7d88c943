// The HFS volume reader chain over a volume image: identification of the volume, its volume
// header or master directory block (the embedded header of a wrapper), both B-tree header
// checks, the extents overflow file, reads of the catalog fork, and the quick scan's check of
// the volume as a candidate.
// Input: one option byte, then the volume's bytes. Option bits 0-1 pick the sector size (512,
// 4096, 2048, 1024); when identification finds no HFS-family volume, bits 2-3 pick the file
// system the reader takes it for (HFS+, HFSX, HFS, HFSD); bits 4-5 the medium's length (the
// data's, 4 MiB, 16 MiB, 64 MiB).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/counted_volume.h"
#include "fuzz/fuzz_medium.h"
#include "fuzz/hfs_input.h"
#include "hfsplus/btree_check.h"
#include "hfsplus/candidate_check.h"
#include "hfsplus/hfs_volume.h"
#include "hfsplus/read_span.h"

namespace {

using namespace mendora;

// Reads the catalog fork in chunks, as the analysis will, at most 4 chunks.
void ReadCatalog(HfsVolume& volume, SectorReader& reader, bool classic) {
  std::vector<std::uint8_t> chunk(kChunkBytes);
  const std::uint64_t size = std::min<std::uint64_t>(volume.catalogFork.size, 4ULL * kChunkBytes);
  for (std::uint64_t at = 0; at < size; at += kChunkBytes) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkBytes, size - at));
    if (classic) {
      ReadForkHfs(volume, reader, volume.catalogFork, chunk.data(), at, n);
    } else {
      ReadFork(volume, reader, volume.catalogFork, chunk.data(), at, n);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t option = data[0];
  fuzz::FuzzMedium& medium = fuzz::SharedMedium();
  medium.Load(data + 1, size - 1, fuzz::SectorSizeFrom(option), fuzz::VolumeMediumBytes(option >> 4));
  DiskDevice& device = medium.device;
  SectorReader& reader = medium.reader;

  PartitionEntry* partition = &fuzz::IdentifyHfsVolume(reader, device, option >> 2);

  fuzz::CountedVolume counted(device, partition);
  HfsVolume& volume = counted.volume;

  const HfsFlavour flavour = FlavourOf(*partition);
  const bool classic = flavour == HfsFlavour::Classic;
  if (flavour == HfsFlavour::Wrapped) ReadEmbeddedGeometry(volume);
  const bool read = classic ? ReadMasterDirectoryBlock(volume, reader)
                            : ReadVolumeHeader(volume, reader);
  if (read) {
    if (classic) {
      CheckHeaderNodeHfs(volume, reader, BTreeFile::Extents);
      CheckHeaderNodeHfs(volume, reader, BTreeFile::Catalog);
      LoadOverflowExtentsHfs(volume, reader);
    } else {
      CheckHeaderNode(volume, reader, BTreeFile::Extents);
      CheckHeaderNode(volume, reader, BTreeFile::Catalog);
      LoadOverflowExtents(volume, reader);
    }
    ReadCatalog(volume, reader, classic);
  }

  std::vector<std::uint8_t> header(HeaderSpanBytes(partition->sectorSize));
  if (partition->start >= 0 &&
      ReadBytes(volume, reader, static_cast<std::uint64_t>(partition->start), header.data(),
                static_cast<std::uint32_t>(header.size())))
    ValidateCandidateVolume(header, reader, *partition, &counted.messages);
  IsPartitionKnown(volume, *partition);
  return 0;
}
