// Whether a volume header found on a medium is a volume to add: its B-tree header valid and
// the partition not yet listed.
#pragma once

#include <cstdint>
#include <span>

#include "device/disk_device.h"
#include "device/operation/operation_context.h"
#include "device/operation/report.h"
#include "device/sector_reader.h"

namespace mendora {

// True when the catalog header node (or, for "HFSD", the embedded volume header) that the
// candidate's header points to can be read and is valid. header holds 4 sectors read at the
// candidate's start. Read errors go to messages.
bool ValidateCandidateVolume(std::span<const std::uint8_t> header, SectorReader& reader,
                             const PartitionEntry& candidate, Reporter* messages = nullptr);

// True when the context's device already lists a partition equal to the candidate in start,
// size, file system, data offset and both auxiliary fields.
bool IsPartitionKnown(const OperationContext& context, const PartitionEntry& candidate);

}  // namespace mendora
