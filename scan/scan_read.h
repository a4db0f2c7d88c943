// The pass every scan makes over a range of a medium: chunk by chunk with a look-ahead, polling
// the cancel request, reporting progress and each stretch that cannot be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "device/operation/report.h"
#include "device/sector_reader.h"

namespace mendora {

// How a scan steps through its range.
struct ScanPass {
  std::uint32_t chunkBytes = 0x200000;
  std::uint32_t lookAheadBytes = 0;  // read after each full chunk and examined with it
  // The look-ahead is the start of the next chunk: it moves to the front of the buffer instead
  // of being read again, so every byte is read once, in order.
  bool carryLookAhead = false;
  // The cancel request is polled after each chunk (so the first full chunk is always scanned)
  // and before a last, shorter one; otherwise before every chunk.
  bool cancelAfterChunk = false;
  // 0: progress range (the full chunks) and one position per full chunk, before it is read.
  // N: the scan map instead, one cell per N chunks (the last cell shorter), sent with the
  // offset of its stretch once the stretch has been scanned.
  std::uint32_t chunksPerCell = 0;
};

// One chunk as the pass hands it on.
struct ScanChunk {
  std::uint64_t index = 0;
  std::uint64_t offset = 0;        // medium offset of data[0]
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;          // bytes of the chunk to examine
  std::size_t available = 0;       // bytes of data that may be looked at, look-ahead included
};

// Reads [start, start + size) as full chunks with their look-ahead, then the remainder without
// one. Bytes that cannot be read, and look-ahead bytes past the medium's end, are zeros; each
// stretch of a chunk that cannot be read (or lies past the medium's end) is reported to
// messages as a read error at its first byte. A chunk is examined unless nothing of it could be
// read; past the medium's end it is cut there. A range reaching past the medium's end (its sizeBytes) is scanned
// to the end, and the rest is one read error at its first byte. False when the cancel request ended the pass.
bool RunScanPass(SectorReader& reader, std::uint64_t start, std::uint64_t size, const ScanPass& pass,
                 Reporter* messages, Reporter* progress, const std::function<void(const ScanChunk&)>& examine);

}  // namespace mendora
