// The read every scan makes of one chunk of a medium.
#pragma once

#include <cstdint>

#include "device/sector_reader.h"

namespace mendora {

// Reads length bytes at offset and up to lookAhead bytes after them into buffer, never past the
// medium's end (mediumSize 0: not known); the bytes of buffer[0, length + lookAhead) after
// those delivered become zeros. Returns how many leading bytes were read, a look-ahead past the
// medium's end counting as read: a count below length means that reading stopped at
// offset + count (0: nothing could be read), whether by a read error or by the medium's end.
std::uint32_t ReadScanChunk(SectorReader& reader, std::uint64_t mediumSize, std::uint64_t offset,
                            std::uint8_t* buffer, std::uint32_t length, std::uint32_t lookAhead);

}  // namespace mendora
