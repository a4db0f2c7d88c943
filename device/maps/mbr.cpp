// MBR and EBR chains: four 16-byte slots at byte 446 of a sector signed 0x55 0xAA.
#include <array>
#include <cstdint>

#include "device/fs_identify.h"
#include "device/maps/map_steps.h"

namespace mendora::maps {

namespace {

// One decoded slot: the type byte at offset 4, then the start and length as little-endian 32-bit
// values at 8 and 12. The other bytes of the 16 are not read.
struct MbrSlot {
  std::uint8_t type;
  std::uint32_t firstSector;  // relative to the slot's base
  std::uint32_t sectorCount;
};

constexpr std::size_t kSlotTable = 446;
constexpr std::size_t kSlotSize = 16;

// Returns copies, so the caller's loop does not depend on the sector view. Slot 2, for example,
// starts at 446 + 2 × 16 = 478, with its type at byte 482.
std::array<MbrSlot, 4> ReadSlots(ByteView sector) {
  std::array<MbrSlot, 4> slots{};
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const std::size_t at = kSlotTable + i * kSlotSize;
    slots[i] = {sector.U8(at + 4), sector.Le32(at + 8), sector.Le32(at + 12)};
  }
  return slots;
}

// Both fields must be set: a type with a sector count of 0 counts as empty.
bool IsUsed(const MbrSlot& s) { return s.type != 0 && s.sectorCount != 0; }
bool IsExtended(const MbrSlot& s) { return s.type == 0x05 || s.type == 0x0F; }
bool HasSignature(ByteView s) { return s.U8(510) == 0x55 && s.U8(511) == 0xAA; }

enum class SlotAction { Gpt, Vtoc, Skip, Identify };

struct SlotRule {
  std::uint8_t type;
  SlotAction action;
};

// Slot types acted on otherwise than by identifying a file system at the slot.
constexpr SlotRule kSlotRules[] = {
    {0xEE, SlotAction::Gpt},   // GPT protective entry
    {0x63, SlotAction::Vtoc},  // Unix System V
    {0x82, SlotAction::Skip},  // Linux swap
    {0x88, SlotAction::Skip},  // Linux plain text table
    {0x8E, SlotAction::Skip},  // Linux LVM
    {0xA5, SlotAction::Skip},  // FreeBSD
    {0xA6, SlotAction::Skip},  // OpenBSD
    {0xA9, SlotAction::Skip},  // NetBSD
    {0xBF, SlotAction::Skip},  // Solaris
};

// Types without a rule fall through to Identify, so an unfamiliar type byte is still probed for a
// file system instead of being dropped.
SlotAction ActionFor(std::uint8_t type) {
  for (const SlotRule& r : kSlotRules)
    if (r.type == type) return r.action;
  return SlotAction::Identify;
}

}  // namespace

void DispatchSlot(SectorReader& reader, DiskDevice& device, std::uint64_t base,
                  std::uint8_t type, std::uint32_t first, std::uint32_t count, int& counter) {
  // The 64-bit base widens the sum, so a start near the 32-bit limit does not wrap.
  const std::uint64_t absolute = base + first;
  switch (ActionFor(type)) {
    case SlotAction::Gpt:
      // Set before the header is read, so the scheme stays GPT even when ParseGpt finds nothing.
      device.mapScheme = kMapGpt;
      ParseGpt(reader, device, absolute, counter);
      return;
    case SlotAction::Vtoc:
      ParseVtoc(reader, device, absolute, count, counter);
      return;
    case SlotAction::Skip:
      return;
    case SlotAction::Identify:
      IdentifyVolume(reader, device, absolute, count, counter);
      return;
  }
}

bool ParseMbr(SectorReader& reader, DiskDevice& device, ByteView sector, int& counter) {
  // One chain serves all extended slots of this MBR, so the link limit and the loop check cover
  // them together.
  EbrChain chain;
  bool used = false;
  for (const MbrSlot& slot : ReadSlots(sector)) {
    if (!IsUsed(slot)) continue;
    // Set before the type is looked at: a disk holding just a swap slot still returns true
    // although nothing is appended.
    used = true;
    if (IsExtended(slot)) {
      // At MBR level the slot's start is absolute; it names the first EBR and also becomes the
      // base for every later link.
      ParseEbr(reader, device, slot.firstSector, slot.firstSector, counter, chain);
    } else {
      DispatchSlot(reader, device, 0, slot.type, slot.firstSector, slot.sectorCount, counter);
    }
  }
  return used;
}

void ParseEbr(SectorReader& reader, DiskDevice& device, std::uint64_t sector,
              std::uint64_t extendedBase, int& counter, EbrChain& chain) {
  // The size test comes first, so a full set takes no more sectors. The insert both tests and
  // marks the sector, which ends a chain that links back to itself and bounds the recursion depth.
  if (chain.visited.size() >= kMaxEbrLinks || !chain.visited.insert(sector).second) return;
  const std::vector<std::uint8_t> buffer = ReadSectors(reader, device, sector, device.sectorSize);
  const ByteView ebr(buffer.data(), buffer.size());
  if (buffer.empty() || !HasSignature(ebr)) return;
  for (const MbrSlot& slot : ReadSlots(ebr)) {
    if (!IsUsed(slot)) continue;
    if (IsExtended(slot)) {
      // Links count from the extended base, not from this EBR: base 10000 and link 5000 lead to
      // sector 15000.
      ParseEbr(reader, device, extendedBase + slot.firstSector, extendedBase, counter, chain);
    } else {
      // Data slots count from the EBR that holds them: in the EBR at 15000, a start of 63 means
      // sector 15063.
      DispatchSlot(reader, device, sector, slot.type, slot.firstSector, slot.sectorCount, counter);
    }
  }
}

}  // namespace mendora::maps
