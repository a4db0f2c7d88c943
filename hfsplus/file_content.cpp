#include "hfsplus/file_content.h"

#include <algorithm>
#include <string>

#include "device/aligned_bytes.h"
#include "device/hfs_flavour.h"
#include "device/operation/operation.h"
#include "hfsplus/counting_reporter.h"
#include "hfsplus/read_span.h"

namespace mendora {

namespace {

enum class ForkReader { None, Plus, Classic, Run };

ForkReader ReaderFor(const HfsVolume& volume) {
  if (!volume.partition) return ForkReader::None;
  switch (FlavourOf(*volume.partition)) {
    case HfsFlavour::Plus:
    case HfsFlavour::X:
    case HfsFlavour::Wrapped:
      return ForkReader::Plus;
    case HfsFlavour::Classic:
      return ForkReader::Classic;
    case HfsFlavour::None:
      break;
  }
  return IsFileTypeResult(*volume.partition) ? ForkReader::Run : ForkReader::None;
}

std::uint32_t ReadForkPiece(ForkReader kind, HfsVolume& volume, SectorReader& reader,
                            const CatalogNode& fork, std::uint8_t* out, std::uint64_t offset,
                            std::uint32_t length) {
  return kind == ForkReader::Classic ? ReadForkHfs(volume, reader, fork, out, offset, length)
                                     : ReadFork(volume, reader, fork, out, offset, length);
}

// Opens the volume's device; reports an open error when it cannot.
bool OpenReader(HfsVolume& volume, SectorReader& reader) {
  if (!volume.device) return false;
  reader = SectorReader{-1, volume.device};
  if (reader.Open()) return true;
  SendOpenError(volume.messageReceiver, "error", volume.device->displayName, kLogError);
  return false;
}

// What of a record's logical size its extents map (a prefix of the fork: the walk ends at the
// first missing overflow record), and what of that the volume can hold.
struct MappedLength {
  std::uint64_t mapped = 0;
  std::uint64_t inVolume = 0;
};

MappedLength MappedLengthOf(const HfsVolume& volume, const CatalogNode& item) {
  const ForkReader kind = ReaderFor(volume);
  if (kind != ForkReader::Plus && kind != ForkReader::Classic) return {};
  const std::uint64_t blockSize = volume.partition->blockSize;
  std::uint64_t mapped = 0;
  ForEachForkExtent(volume, item, ExtentsPerRecord(FlavourOf(*volume.partition)),
                    [&] { return mapped < item.size; },
                    [&](const Extent& e) { mapped = SaturatingAdd(mapped, e.blockCount * blockSize); });
  MappedLength m;
  m.mapped = std::min(item.size, mapped);
  m.inVolume = volume.partition->size > 0 ? std::min<std::uint64_t>(m.mapped, volume.partition->size)
                                          : ClampToVolume(volume, m.mapped);
  return m;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadFileContent(HfsVolume& volume, std::uint64_t& length,
                                                         const CatalogNode& item) {
  const std::uint64_t cap = length;
  length = 0;
  SectorReader reader;
  if (!OpenReader(volume, reader)) return std::nullopt;
  const ForkReader kind = ReaderFor(volume);
  std::optional<std::vector<std::uint8_t>> buffer;
  if (kind == ForkReader::Plus || kind == ForkReader::Classic) {
    const std::uint64_t n = std::min(cap, item.size);
    buffer.emplace(n);
    for (std::uint64_t at = 0; at < n; at += kChunkBytes) {
      const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkBytes, n - at));
      ReadForkPiece(kind, volume, reader, item, buffer->data() + at, at, piece);
    }
    length = n;
  }
  reader.Close();
  return buffer;
}

std::optional<std::vector<std::uint8_t>> ReadRunContent(HfsVolume& volume, std::uint64_t& length,
                                                        std::uint64_t runOffset,
                                                        std::uint64_t runSize) {
  const std::uint64_t cap = length;
  length = 0;
  SectorReader reader;
  if (!OpenReader(volume, reader)) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> buffer;
  if (ReaderFor(volume) == ForkReader::Run) {
    buffer.emplace(std::min(cap, runSize));
    length = ReadContiguous(volume, reader, runOffset, runSize, buffer->data(), buffer->size());
  }
  reader.Close();
  return buffer;
}

std::uint64_t ReadContiguous(HfsVolume& volume, SectorReader& reader, std::uint64_t runOffset,
                             std::uint64_t runSize, std::uint8_t* destination,
                             std::uint64_t length) {
  length = std::min(length, runSize);
  SendProgressRange(volume.progressReceiver,
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(length / kChunkBytes, UINT32_MAX)));
  const std::string_view name =
      volume.device ? std::string_view(volume.device->displayName) : std::string_view{};
  std::uint64_t done = 0;
  while (done < length) {
    const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkBytes, length - done));
    ReadSpan(reader, SectorSizeOf(volume), SaturatingAdd(runOffset, done), destination + done, piece,
             volume.messageReceiver, name);
    done += piece;
    if (done >= length) break;
    SendProgressStep(volume.progressReceiver);
    if (CancelRequested()) break;
  }
  return done;
}

std::uint64_t StreamableBytes(const HfsVolume& volume, const CatalogNode& item) {
  return MappedLengthOf(volume, item).inVolume;
}

ContentStreamResult StreamFileContent(HfsVolume& volume, const CatalogNode& item,
                                      const ContentSink& sink) {
  ContentStreamResult result;
  SectorReader reader;
  if (!OpenReader(volume, reader)) return result;
  const ForkReader kind = ReaderFor(volume);
  if (kind != ForkReader::Plus && kind != ForkReader::Classic) {
    reader.Close();
    return result;
  }
  result.opened = true;
  const MappedLength m = MappedLengthOf(volume, item);
  const std::uint64_t length = m.inVolume;
  result.unmappedBytes = item.size - length;
  if (result.unmappedBytes > 0)
    SendLog(volume.messageReceiver, "error",
            "File " + std::to_string(item.cnid) + ": size " + std::to_string(item.size) + ", only " +
                std::to_string(length) + " bytes mapped" + (length < m.mapped ? " inside the volume" : "") +
                "; the other " + std::to_string(result.unmappedBytes) + " bytes are left out",
            kLogError);
  CountingReporter counter(volume.messageReceiver);
  Reporter* const messages = volume.messageReceiver;
  volume.messageReceiver = &counter;
  const std::uint64_t pieces = (length + kChunkBytes - 1) / kChunkBytes;
  SendProgressRange(volume.progressReceiver,
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(pieces, UINT32_MAX)));

  AlignedBytes buffer(static_cast<std::size_t>(std::min<std::uint64_t>(length, kChunkBytes)));
  for (std::uint64_t at = 0; at < length;) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkBytes, length - at));
    ReadForkPiece(kind, volume, reader, item, buffer.data(), at, n);
    if (!sink(buffer.data(), n)) {
      result.sinkStopped = true;
      break;
    }
    result.bytes += n;
    at += n;
    SendProgressStep(volume.progressReceiver);
    if (CancelRequested() && at < length) {
      result.canceled = true;
      break;
    }
  }
  volume.messageReceiver = messages;
  result.readErrors = counter.errors;
  reader.Close();
  return result;
}

}  // namespace mendora
