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

FreeSpaceResult ExtractFreeSpace(const std::string& outputPath, bool keepOffsets,
                                 HfsVolume& volume, bool overwrite) {
  FreeSpaceResult result;
  if (!volume.device || !volume.partition) return result;
  const PartitionEntry& p = *volume.partition;
  SectorReader reader{-1, volume.device};
  if (!reader.Open()) {
    SendOpenError(volume.messageReceiver, "error", volume.device->displayName, kLogError);
    return result;
  }
  struct CloseReader {
    SectorReader& r;
    ~CloseReader() { r.Close(); }
  } closeReader{reader};
  const HfsFlavour flavour = FlavourOf(p);
  if (flavour != HfsFlavour::Plus && flavour != HfsFlavour::X) return result;

  const std::int64_t base = p.altOffset > 0 ? p.altOffset : p.start;
  if (base < 0 || p.dataOffset < 0 || p.start < 0) return result;
  std::vector<std::uint8_t> headerBuffer(HeaderSpanBytes(p.sectorSize));
  const std::uint64_t headerAt =
      SaturatingAdd(static_cast<std::uint64_t>(base), static_cast<std::uint64_t>(p.dataOffset));
  if (!ReadBytes(volume, reader, headerAt, headerBuffer.data(),
                 static_cast<std::uint32_t>(headerBuffer.size())))
    return result;
  const VolumeHeader header =
      DecodeVolumeHeader(ByteView(headerBuffer.data(), headerBuffer.size()).From(kVolumeHeaderOffset));

  CatalogNode allocation;
  allocation.cnid = kAllocationFileId;
  allocation.size = header.allocationFile.logicalSize;
  allocation.extents.assign(header.allocationFile.extents.begin(), header.allocationFile.extents.end());

  FreeSpaceOutput out;
  out.path = outputPath;
  out.keepOffsets = keepOffsets;
  out.blockSize = p.blockSize != 0 ? p.blockSize : header.blockSize;
  out.totalBlocks = header.totalBlocks;
  out.blockZero = SaturatingAdd(static_cast<std::uint64_t>(p.start),
                                static_cast<std::uint64_t>(p.dataOffset));
  if (out.blockSize < 512 || out.blockSize > kMaxBlockSize ||
      (out.blockSize & (out.blockSize - 1)) != 0) {
    SendLog(volume.messageReceiver, "error",
            "Block size " + std::to_string(out.blockSize) + " of " + VolumeName(volume) +
                " cannot be used: not a power of two from 512 to 64 MiB",
            kLogError);
    return result;
  }

  std::string why;
  out.fd = OpenOutputFile(outputPath, *volume.device, overwrite, &why);
  if (out.fd < 0) {
    SendOpenError(volume.messageReceiver, "error", outputPath + ": " + why, kLogError);
    return result;
  }
  result.outputCreated = true;
  out.buffer.resize(std::max<std::uint32_t>(out.blockSize, kChunkBytes / out.blockSize * out.blockSize));

  // The bitmap bytes that describe the volume's blocks, and those of them the file holds.
  const std::uint64_t describing = (out.totalBlocks + 7) / 8;
  const std::uint64_t needed = std::min<std::uint64_t>(allocation.size, describing);
  SendProgressRange(volume.progressReceiver, static_cast<std::uint32_t>(needed));

  // Reads go through a context of their own, so that the caller's stays untouched and the
  // read errors of each bitmap piece are counted.
  CountingReporter counter(volume.messageReceiver);
  HfsVolume work;
  work.device = volume.device;
  work.partition = volume.partition;
  work.messageReceiver = &counter;
  work.progressReceiver = volume.progressReceiver;
  if (MappedBytes(allocation, out.blockSize) < needed && ReadVolumeHeader(work, reader) &&
      CheckHeaderNode(work, reader, BTreeFile::Extents) > 0)
    LoadOverflowExtents(work, reader);

  std::vector<std::uint8_t> bitmap(kChunkBytes);
  const std::uint32_t sector = SectorSizeOf(volume);
  bool ok = true;
  for (std::uint64_t at = 0; at < needed && !CancelRequested();) {
    const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkBytes, needed - at));
    counter.errors = 0;
    std::uint32_t mapped = ReadFork(work, reader, allocation, bitmap.data(), at, length);
    if (counter.errors > 0) {
      // Bytes that cannot be read would read as free: mark them allocated, sector by sector.
      counter.forward = false;
      std::uint64_t badFrom = 0, badTo = 0;  // a run of unreadable bytes, [from, to)
      auto reportBad = [&] {
        if (badTo == badFrom) return;
        const std::uint64_t firstBlock = badFrom * 8;
        const std::uint64_t lastBlock = std::min<std::uint64_t>(badTo * 8, out.totalBlocks);
        result.unknownBlocks += lastBlock - firstBlock;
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
        ReadFork(work, reader, allocation, bitmap.data() + s, at + s, n);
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
    const bool more = WriteFreeBlocks(volume, reader, ByteView(bitmap.data(), mapped), out, at * 8);
    if (out.writeFailed) ok = false;
    if (mapped < length && !out.reachedEnd && !out.writeFailed && !CancelRequested()) {
      const std::uint64_t firstBlock = (at + mapped) * 8;
      result.unknownBlocks += out.totalBlocks - firstBlock;
      SendLog(volume.messageReceiver, "error",
              "Allocation file of " + VolumeName(volume) + " ends at byte " + std::to_string(at + mapped) +
                  " of its extents; blocks " + std::to_string(firstBlock) + " to " +
                  std::to_string(out.totalBlocks - 1) + " are left out",
              kLogError);
      ok = false;
      break;
    }
    if (!more) break;
    at += length;
  }
  ReportUnreadRun(volume, out);
  if (ok && needed < describing && !out.writeFailed && !CancelRequested()) {
    const std::uint64_t firstBlock = needed * 8;
    result.unknownBlocks += out.totalBlocks - firstBlock;
    SendLog(volume.messageReceiver, "error",
            "Allocation file of " + VolumeName(volume) + " holds " + std::to_string(needed) +
                " bytes, too few for the volume's " + std::to_string(out.totalBlocks) + " blocks; blocks " +
                std::to_string(firstBlock) + " to " + std::to_string(out.totalBlocks - 1) + " are left out",
            kLogError);
    ok = false;
  }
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

}  // namespace mendora
