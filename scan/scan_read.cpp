#include "scan/scan_read.h"

#include <algorithm>
#include <cstring>

#include "device/aligned_bytes.h"
#include "device/operation/operation.h"
#include "hfsplus/read_span.h"

namespace mendora {

bool RunScanPass(SectorReader& reader, std::uint64_t start, std::uint64_t size, const ScanPass& pass,
                 Reporter* messages, Reporter* progress, const std::function<void(const ScanChunk&)>& examine) {
  const std::string_view name = reader.device ? std::string_view(reader.device->displayName) : std::string_view{};
  // A range reaching past the medium's end (the size of a damaged map entry or volume header)
  // is scanned to the end; the rest is one read error at its first byte, not one for each
  // chunk of a size that may run to terabytes.
  const std::uint64_t mediumEnd = reader.device && reader.device->sizeBytes > 0 ? reader.device->sizeBytes : UINT64_MAX;
  std::uint64_t beyond = 0;  // the first byte of the range past the medium's end, when there is one
  if (size > 0 && SaturatingAdd(start, size) > mediumEnd) {
    beyond = std::max(start, mediumEnd);
    size = beyond - start;
  }
  const std::uint32_t C = pass.chunkBytes;
  const std::uint32_t L = pass.lookAheadBytes;
  const std::uint64_t chunks = size / C;
  const auto rest = static_cast<std::uint32_t>(size % C);
  const std::uint64_t pieces = chunks + (rest > 0 ? 1 : 0);
  if (pass.chunksPerCell == 0) {
    SendProgressRange(progress, static_cast<std::uint32_t>(std::min<std::uint64_t>(chunks, UINT32_MAX)));
  } else if (progress) {
    const std::uint64_t cells = (pieces + pass.chunksPerCell - 1) / pass.chunksPerCell;
    progress->ScanMapReset(static_cast<std::uint32_t>(std::min<std::uint64_t>(cells, UINT32_MAX)));
  }

  // A range shorter than one chunk needs no more than itself (it has no look-ahead): short
  // ranges one after another, as the free runs of a volume are, then cost no more than their bytes.
  AlignedBytes buffer(chunks > 0 ? std::size_t{C} + L : rest);
  bool carried = false;  // buffer[C, C + L) holds the first L bytes at the next chunk
  for (std::uint64_t i = 0; i < pieces; ++i) {
    const bool whole = i < chunks;
    if ((!pass.cancelAfterChunk || !whole) && CancelRequested()) return false;
    if (whole && pass.chunksPerCell == 0)
      SendProgressPosition(progress, static_cast<std::uint32_t>(std::min<std::uint64_t>(i, UINT32_MAX)));
    const std::uint64_t at = start + i * C;
    const std::uint32_t length = whole ? C : rest;
    const std::uint32_t total = length + (whole ? L : 0);
    // Only a remainder can lie within the carried bytes; otherwise length > L.
    const std::uint32_t kept = carried ? std::min(L, length) : 0;
    if (carried) std::memmove(buffer.data(), buffer.data() + C, L);
    std::uint32_t inMedium = kept;
    std::uint32_t delivered = kept;
    FillResult read;
    if (total > kept) {
      read = reader.Fill(buffer.data() + kept, total - kept, at + kept);
      inMedium += read.inMedium;
      delivered += read.delivered;
      ReportUnread(read, at, at + length, messages, name);
    }
    // Look-ahead bytes past the medium's end are zeros, not the next chunk's start.
    carried = whole && pass.carryLookAhead && L > 0 && inMedium == total && read.Covers(at + C, at + total);
    if (delivered > 0) {
      ScanChunk chunk;
      chunk.index = i;
      chunk.offset = at;
      chunk.data = buffer.data();
      chunk.length = std::min(inMedium, length);
      chunk.available = inMedium >= length ? total : inMedium;
      examine(chunk);
    }
    if (pass.chunksPerCell != 0 && progress && ((i + 1) % pass.chunksPerCell == 0 || i + 1 == pieces))
      progress->ScanMapCell(start + (i / pass.chunksPerCell) * pass.chunksPerCell * C);
    if (pass.cancelAfterChunk && CancelRequested()) return false;
  }
  if (beyond != 0)
    SendReadError(messages, "error", name, static_cast<std::int64_t>(std::min<std::uint64_t>(beyond, INT64_MAX)), kLogError);
  return true;
}

}  // namespace mendora
