#include "hfsplus/free_space.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "device/hfs_flavour.h"
#include "device/language_table.h"
#include "device/operation/operation.h"
#include "hfsplus/btree_check.h"
#include "hfsplus/counting_reporter.h"
#include "hfsplus/output_target.h"
#include "hfsplus/read_span.h"

namespace mendora {

namespace {

constexpr std::uint32_t kMaxBlockSize = 1u << 26;

std::string_view DeviceName(const HfsVolume& volume) {
  return volume.device ? std::string_view(volume.device->displayName) : std::string_view{};
}

std::int64_t ClampToInt64(std::uint64_t v) {
  return v > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(v);
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t length, std::uint64_t offset) {
  while (length > 0) {
    const ssize_t n = ::pwrite(fd, data, length, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// Writes count blocks from the buffer for blocks first, first + 1, ...
bool Emit(HfsVolume& volume, FreeSpaceOutput& out, const std::uint8_t* data, std::uint64_t first,
          std::uint64_t count) {
  const std::uint64_t bytes = count * out.blockSize;
  const std::uint64_t at = out.keepOffsets ? first * out.blockSize : out.position;
  if (!WriteAll(out.fd, data, bytes, at)) {
    SendLog(volume.messageReceiver, "error",
            "Cannot write " + out.path + ": " + std::strerror(errno), kLogError);
    out.writeFailed = true;
    return false;
  }
  if (!out.keepOffsets) out.position += bytes;
  out.writtenBlocks += count;
  return true;
}

// One read error for the free blocks that failed since the last one read.
void ReportUnreadRun(HfsVolume& volume, FreeSpaceOutput& out) {
  if (out.unreadRun == 0) return;
  const std::uint64_t pos = SaturatingAdd(out.blockZero, out.unreadFirst * out.blockSize);
  std::string text = std::string(LanguageText(kTextReadError)) + " " + std::string(DeviceName(volume)) + "," +
                     std::to_string(ClampToInt64(pos)) + ": ";
  if (out.unreadRun == 1)
    text += "free block " + std::to_string(out.unreadFirst) + " is left out";
  else
    text += std::to_string(out.unreadRun) + " free blocks from " + std::to_string(out.unreadFirst) + " to " +
            std::to_string(out.unreadLast) + " are left out";
  SendLog(volume.messageReceiver, "error", text, kLogError);
  out.unreadRun = 0;
}

// Reads and writes the free blocks first .. first + count − 1 (count fits the buffer). A block
// that cannot be read whole is left out.
bool FlushRun(HfsVolume& volume, SectorReader& reader, FreeSpaceOutput& out, std::uint64_t first,
              std::uint64_t count) {
  if (count == 0) return true;
  const std::uint32_t b = out.blockSize;
  const std::uint64_t at = SaturatingAdd(out.blockZero, first * b);
  const FillResult read = reader.Fill(out.buffer.data(), static_cast<std::uint32_t>(count * b), at);
  std::uint64_t good = 0;  // readable blocks since the last one left out, from k - good
  auto run = read.unread.begin();  // the first unread stretch not before block k
  for (std::uint64_t k = first; k < first + count; ++k) {
    const std::uint64_t pos = at + (k - first) * b;
    while (run != read.unread.end() && run->end <= pos) ++run;
    if (run == read.unread.end() || run->begin >= pos + b) {
      ++good;
      continue;
    }
    if (good > 0) {
      ReportUnreadRun(volume, out);
      if (!Emit(volume, out, out.buffer.data() + (k - good - first) * b, k - good, good)) return false;
      good = 0;
    }
    if (out.unreadRun++ == 0) out.unreadFirst = k;
    out.unreadLast = k;
    ++out.unreadBlocks;
  }
  if (good > 0) {
    ReportUnreadRun(volume, out);
    if (!Emit(volume, out, out.buffer.data() + (count - good) * b, first + count - good, good)) return false;
  }
  return true;
}

std::uint64_t MappedBytes(const CatalogNode& fork, std::uint32_t blockSize) {
  std::uint64_t blocks = 0;
  for (const Extent& e : fork.extents) blocks += e.blockCount;
  return blocks * blockSize;
}

}  // namespace

bool WriteFreeBlocks(HfsVolume& volume, SectorReader& reader, ByteView piece,
                     FreeSpaceOutput& out, std::uint64_t firstBlock) {
  if (out.blockSize == 0 || out.buffer.size() < out.blockSize) return false;
  const std::uint64_t runCap = out.buffer.size() / out.blockSize;
  std::uint64_t runStart = 0;
  std::uint64_t runCount = 0;
  auto addFree = [&](std::uint64_t k) {
    ++out.freeBlocks;
    if (runCount > 0 && runStart + runCount == k && runCount < runCap) {
      ++runCount;
      return true;
    }
    const bool ok = FlushRun(volume, reader, out, runStart, runCount);
    runStart = k;
    runCount = 1;
    return ok;
  };
  const std::uint8_t* bits = piece.data();
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const std::uint64_t base = firstBlock + 8 * static_cast<std::uint64_t>(i);
    if (base >= out.totalBlocks) {
      out.reachedEnd = true;
      break;
    }
    const std::uint8_t byte = bits[i];
    const std::uint64_t inVolume = std::min<std::uint64_t>(8, out.totalBlocks - base);
    if (byte == 0xFF) {
      // nothing free here
    } else if (byte == 0x00 && inVolume == 8 && runCount + 8 <= runCap &&
               runCount > 0 && runStart + runCount == base) {
      runCount += 8;
      out.freeBlocks += 8;
    } else {
      for (std::uint64_t bit = 0; bit < inVolume; ++bit) {
        if ((byte & (0x80u >> bit)) == 0 && !addFree(base + bit)) return false;
      }
    }
    if (base + 8 >= out.totalBlocks) out.reachedEnd = true;
    SendProgressStep(volume.progressReceiver);
    if (CancelRequested() || out.reachedEnd) {
      FlushRun(volume, reader, out, runStart, runCount);
      return false;
    }
  }
  return FlushRun(volume, reader, out, runStart, runCount) && !out.reachedEnd;
}

namespace {

// Where a volume's blocks lie and how its allocation bitmap is reached.
struct BitmapSource {
  std::uint32_t blockSize = 0;
  std::uint64_t totalBlocks = 0;
  std::uint64_t blockZero = 0;  // medium offset of allocation block 0
  CatalogNode allocation;       // the allocation file as the volume header describes it
};

// Reads the volume header of an HFS Plus or HFSX volume; false (a block size that cannot be
// used is reported) when its bitmap cannot be read.
bool OpenBitmap(HfsVolume& volume, SectorReader& reader, BitmapSource& b) {
  const PartitionEntry& p = *volume.partition;
  const HfsFlavour flavour = FlavourOf(p);
  if (flavour != HfsFlavour::Plus && flavour != HfsFlavour::X) return false;
  const std::int64_t base = p.altOffset > 0 ? p.altOffset : p.start;
  if (base < 0 || p.dataOffset < 0 || p.start < 0) return false;
  std::vector<std::uint8_t> headerBuffer(HeaderSpanBytes(p.sectorSize));
  const std::uint64_t headerAt =
      SaturatingAdd(static_cast<std::uint64_t>(base), static_cast<std::uint64_t>(p.dataOffset));
  if (!ReadBytes(volume, reader, headerAt, headerBuffer.data(),
                 static_cast<std::uint32_t>(headerBuffer.size())))
    return false;
  const VolumeHeader header =
      DecodeVolumeHeader(ByteView(headerBuffer.data(), headerBuffer.size()).From(kVolumeHeaderOffset));

  b.allocation.cnid = kAllocationFileId;
  b.allocation.size = header.allocationFile.logicalSize;
  b.allocation.extents.assign(header.allocationFile.extents.begin(), header.allocationFile.extents.end());
  b.blockSize = p.blockSize != 0 ? p.blockSize : header.blockSize;
  b.totalBlocks = header.totalBlocks;
  b.blockZero = SaturatingAdd(static_cast<std::uint64_t>(p.start), static_cast<std::uint64_t>(p.dataOffset));
  if (b.blockSize < 512 || b.blockSize > kMaxBlockSize || (b.blockSize & (b.blockSize - 1)) != 0) {
    SendLog(volume.messageReceiver, "error",
            "Block size " + std::to_string(b.blockSize) + " of " + VolumeName(volume) +
                " cannot be used: not a power of two from 512 to 64 MiB",
            kLogError);
    return false;
  }
  return true;
}

// Hands the bitmap to piece(bits, firstBlock) in pieces of up to kChunkBytes, through the
// allocation file's extents and, when they do not reach far enough, the extents overflow file;
// piece returns false to stop. Bytes that cannot be read are handed on as 0xFF (allocated),
// reported and counted in unknownBlocks, as are the blocks the file does not describe. Sends
// the progress range (bitmap bytes); the steps are piece's. False when part of the bitmap
// was missing.
template <typename Piece>
bool ReadBitmap(HfsVolume& volume, SectorReader& reader, const BitmapSource& b, std::uint64_t& unknownBlocks,
                Piece piece) {
  // The bitmap bytes that describe the volume's blocks, and those of them the file holds.
  const std::uint64_t describing = (b.totalBlocks + 7) / 8;
  const std::uint64_t needed = std::min<std::uint64_t>(b.allocation.size, describing);
  SendProgressRange(volume.progressReceiver, static_cast<std::uint32_t>(needed));

  // Reads go through a context of their own, so that the caller's stays untouched and the
  // read errors of each bitmap piece are counted.
  CountingReporter counter(volume.messageReceiver);
  HfsVolume work;
  work.device = volume.device;
  work.partition = volume.partition;
  work.messageReceiver = &counter;
  work.progressReceiver = volume.progressReceiver;
  if (MappedBytes(b.allocation, b.blockSize) < needed && ReadVolumeHeader(work, reader) &&
      CheckHeaderNode(work, reader, BTreeFile::Extents) > 0)
    LoadOverflowExtents(work, reader);

  std::vector<std::uint8_t> bitmap(kChunkBytes);
  const std::uint32_t sector = SectorSizeOf(volume);
  bool ok = true;
  bool complete = true;  // not stopped by piece or a cancel
  for (std::uint64_t at = 0; at < needed;) {
    if (CancelRequested()) {
      complete = false;
      break;
    }
    const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkBytes, needed - at));
    counter.errors = 0;
    std::uint32_t mapped = ReadFork(work, reader, b.allocation, bitmap.data(), at, length);
    if (counter.errors > 0) {
      // Bytes that cannot be read would read as free: mark them allocated, sector by sector.
      counter.forward = false;
      std::uint64_t badFrom = 0, badTo = 0;  // a run of unreadable bytes, [from, to)
      auto reportBad = [&] {
        if (badTo == badFrom) return;
        const std::uint64_t firstBlock = badFrom * 8;
        const std::uint64_t lastBlock = std::min<std::uint64_t>(badTo * 8, b.totalBlocks);
        unknownBlocks += lastBlock - firstBlock;
        SendLog(volume.messageReceiver, "warning",
                "Allocation file of " + VolumeName(volume) + " cannot be read at bytes " +
                    std::to_string(badFrom) + " to " + std::to_string(badTo - 1) + "; blocks " +
                    std::to_string(firstBlock) + " to " + std::to_string(lastBlock - 1) +
                    " are left out",
                kLogWarning);
        badFrom = badTo = 0;
      };
      for (std::uint32_t s = 0; s < mapped; s += sector) {
        const std::uint32_t n = std::min(sector, mapped - s);
        counter.errors = 0;
        ReadFork(work, reader, b.allocation, bitmap.data() + s, at + s, n);
        if (counter.errors == 0) {
          reportBad();
          continue;
        }
        std::memset(bitmap.data() + s, 0xFF, n);
        if (badTo != at + s) {
          reportBad();
          badFrom = at + s;
        }
        badTo = at + s + n;
      }
      reportBad();
      counter.forward = true;
    }
    if (!piece(ByteView(bitmap.data(), mapped), at * 8)) {
      complete = false;
      break;
    }
    if (mapped < length) {
      const std::uint64_t firstBlock = (at + mapped) * 8;
      unknownBlocks += b.totalBlocks - firstBlock;
      SendLog(volume.messageReceiver, "error",
              "Allocation file of " + VolumeName(volume) + " ends at byte " + std::to_string(at + mapped) +
                  " of its extents; blocks " + std::to_string(firstBlock) + " to " +
                  std::to_string(b.totalBlocks - 1) + " are left out",
              kLogError);
      ok = false;
      complete = false;
      break;
    }
    at += length;
  }
  if (complete && needed < describing) {
    const std::uint64_t firstBlock = needed * 8;
    unknownBlocks += b.totalBlocks - firstBlock;
    SendLog(volume.messageReceiver, "error",
            "Allocation file of " + VolumeName(volume) + " holds " + std::to_string(needed) +
                " bytes, too few for the volume's " + std::to_string(b.totalBlocks) + " blocks; blocks " +
                std::to_string(firstBlock) + " to " + std::to_string(b.totalBlocks - 1) + " are left out",
            kLogError);
    ok = false;
  }
  return ok;
}

// The medium opened for a volume's free space; closed again on leaving.
struct OpenedReader {
  SectorReader reader;
  explicit OpenedReader(HfsVolume& volume) : reader{-1, volume.device} {
    opened = reader.Open();
    if (!opened) SendOpenError(volume.messageReceiver, "error", volume.device->displayName, kLogError);
  }
  ~OpenedReader() { reader.Close(); }
  OpenedReader(const OpenedReader&) = delete;
  OpenedReader& operator=(const OpenedReader&) = delete;
  // Not the descriptor: a container image, a logical volume or a RAID set has none of its own.
  bool open() const { return opened; }
  bool opened = false;
};

}  // namespace

FreeSpaceResult ExtractFreeSpace(const std::string& outputPath, bool keepOffsets,
                                 HfsVolume& volume, bool overwrite) {
  FreeSpaceResult result;
  if (!volume.device || !volume.partition) return result;
  OpenedReader opened(volume);
  if (!opened.open()) return result;
  SectorReader& reader = opened.reader;
  BitmapSource source;
  if (!OpenBitmap(volume, reader, source)) return result;

  FreeSpaceOutput out;
  out.path = outputPath;
  out.keepOffsets = keepOffsets;
  out.blockSize = source.blockSize;
  out.totalBlocks = source.totalBlocks;
  out.blockZero = source.blockZero;
  std::string why;
  out.fd = OpenOutputFile(outputPath, *volume.device, overwrite, &why);
  if (out.fd < 0) {
    SendOpenError(volume.messageReceiver, "error", outputPath + ": " + why, kLogError);
    return result;
  }
  result.outputCreated = true;
  out.buffer.resize(std::max<std::uint32_t>(out.blockSize, kChunkBytes / out.blockSize * out.blockSize));

  bool ok = ReadBitmap(volume, reader, source, result.unknownBlocks,
                       [&](ByteView piece, std::uint64_t firstBlock) {
                         return WriteFreeBlocks(volume, reader, piece, out, firstBlock);
                       });
  if (out.writeFailed) ok = false;
  ReportUnreadRun(volume, out);
  if (::close(out.fd) != 0 && !out.writeFailed) {
    SendLog(volume.messageReceiver, "error", "Cannot write " + out.path + ": " + std::strerror(errno),
            kLogError);
    ok = false;
  }
  result.ok = ok;
  result.freeBlocks = out.freeBlocks;
  result.writtenBlocks = out.writtenBlocks;
  result.unreadBlocks = out.unreadBlocks;
  return result;
}

FreeRunsResult ForEachFreeRun(HfsVolume& volume, const FreeRunVisitor& visit) {
  FreeRunsResult result;
  if (!volume.device || !volume.partition) return result;
  OpenedReader opened(volume);
  if (!opened.open()) return result;
  BitmapSource source;
  if (!OpenBitmap(volume, opened.reader, source)) return result;
  result.blockSize = source.blockSize;
  result.blockZero = source.blockZero;

  std::uint64_t runStart = 0;
  std::uint64_t runCount = 0;
  bool stopped = false;  // by visit or a cancel
  // Ends the run unless block k continues it; false when visit stops.
  auto endRun = [&] {
    if (runCount == 0) return true;
    result.freeBlocks += runCount;
    FreeRun run;
    run.firstBlock = runStart;
    run.blocks = runCount;
    run.offset = SaturatingAdd(source.blockZero, runStart * source.blockSize);
    run.bytes = runCount * source.blockSize;
    runCount = 0;
    return visit(run);
  };
  auto addFree = [&](std::uint64_t k, std::uint64_t n) {
    if (runCount > 0 && runStart + runCount == k) {
      runCount += n;
      return true;
    }
    const bool more = endRun();
    runStart = k;
    runCount = n;
    return more;
  };
  const bool ok = ReadBitmap(volume, opened.reader, source, result.unknownBlocks,
                             [&](ByteView piece, std::uint64_t firstBlock) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      const std::uint64_t base = firstBlock + 8 * static_cast<std::uint64_t>(i);
      if (base >= source.totalBlocks) return false;
      const std::uint8_t byte = piece.data()[i];
      const std::uint64_t inVolume = std::min<std::uint64_t>(8, source.totalBlocks - base);
      bool more = true;
      if (byte == 0x00 && inVolume == 8) {
        more = addFree(base, 8);
      } else if (byte != 0xFF) {
        for (std::uint64_t bit = 0; bit < inVolume && more; ++bit) {
          if ((byte & (0x80u >> bit)) == 0) more = addFree(base + bit, 1);
          else more = endRun();
        }
      } else {
        more = endRun();
      }
      SendProgressStep(volume.progressReceiver);
      if (!more || CancelRequested()) {
        stopped = true;
        return false;
      }
      if (base + 8 >= source.totalBlocks) return false;
    }
    return true;
  });
  if (!stopped && !CancelRequested()) stopped = !endRun();
  result.ok = ok && !stopped && !CancelRequested();
  return result;
}

}  // namespace mendora
