#include "device/raid.h"

#include "device/images/image_formats.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

#include "device/language_table.h"
#include "device/partition_map.h"
#include "device/sector_reader.h"

namespace mendora {

namespace {

void SetReason(std::string* reason, std::string text) {
  if (reason) *reason = std::move(text);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Unsigned value of the leading digits, saturated; 0 when the text does not start with one.
std::uint64_t LeadingUnsigned(const std::string& text) {
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    const unsigned d = static_cast<unsigned>(c - '0');
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::numeric_limits<std::uint64_t>::max();
    v = v * 10 + d;
  }
  return v;
}

// Reads one whole block at offset. A member that delivers less (it ends inside the block, or a
// read fails) fails the block: ENODATA in *error when the system reported nothing.
bool ReadMemberBlock(RaidMemberFile* member, std::uint8_t* out, std::uint32_t blockSize, std::uint64_t offset,
                     int* error) {
  if (member == nullptr || (member->fd < 0 && !member->image)) {
    if (error) *error = EBADF;
    return false;
  }
  if (offset > static_cast<std::uint64_t>(INT64_MAX) - blockSize) {
    if (error) *error = EINVAL;
    return false;
  }
  if (member->image) {
    int why = 0;
    const std::int64_t n = member->image->ReadAt(out, blockSize, offset, &why);
    if (n == static_cast<std::int64_t>(blockSize)) return true;
    if (error) *error = n >= 0 && why == 0 ? ENODATA : (why != 0 ? why : EIO);
    return false;
  }
  const int fd = member->fd;
  std::uint32_t done = 0;
  while (done < blockSize) {
    const ssize_t n = ::pread(fd, out + done, blockSize - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = errno;
      return false;
    }
    if (n == 0) {
      if (error) *error = ENODATA;
      return false;
    }
    done += static_cast<std::uint32_t>(n);
  }
  return true;
}

void XorInto(std::uint8_t* a, const std::uint8_t* b, std::uint32_t n) {
  std::uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    x ^= y;
    std::memcpy(a + i, &x, 8);
  }
  for (; i < n; ++i) a[i] ^= b[i];
}

bool Reconstruct(const RaidRow& row, const RaidMembers& members, std::uint8_t* buffer,
                 std::uint64_t memberOffset, std::uint32_t blockSize, std::uint8_t* scratch, int* error) {
  bool first = true;
  for (const auto& [key, block] : row.blocks) {
    if (block.missing || block.blockKind == kRaidParityQ) continue;
    std::uint8_t* target = first ? buffer : scratch;
    if (!ReadMemberBlock(members.Of(block), target, blockSize, memberOffset, error)) return false;
    if (!first) XorInto(buffer, scratch, blockSize);
    first = false;
  }
  return !first;
}

// flags: 1 a data block missing, 2 a second one, 4 P missing, 8 Q missing. A missing data block
// is rebuilt only from a row that holds a P block: without parity there is nothing to XOR it from.
std::uint8_t ReconstructionFor(unsigned flags, bool rowHasP) {
  switch (flags) {
    case 1:
    case 9:
      return rowHasP ? kRaidRebuildFromP : kRaidIntact;
    case 3:
      return kRaidTwoDataMissing;
    case 5:
      return kRaidDataAndPMissing;
    default:
      return kRaidIntact;
  }
}

std::size_t DataBlocks(const RaidRow& row) {
  std::size_t n = 0;
  for (const auto& [key, block] : row.blocks) n += block.blockKind == kRaidData;
  return n;
}

}  // namespace

std::uint32_t RaidBlockSizeForIndex(int index) {
  if (index < 0 || index > kRaidMaxBlockSizeIndex) return 0;
  return 512u << index;
}

std::int64_t RaidDecimalValue(const std::string& text, bool* whole) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const std::size_t digitsBegin = i;
  std::int64_t v = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int d = text[i] - '0';
    if (v > (INT64_MAX - d) / 10) {
      overflow = true;
      v = INT64_MAX;
    } else if (!overflow) {
      v = v * 10 + d;
    }
  }
  const bool any = i > digitsBegin;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (whole) *whole = any && !overflow && i == text.size();
  if (!any) return 0;
  return negative ? -v : v;
}

bool ReadRaidParameters(const RaidParameters& parameters, DiskDevice& device, std::string* reason) {
  device.sectorSize = 512;
  // The offset text is read for its leading decimal number, as every number of the form is:
  // empty or no number gives 0, and what follows the digits ("64K") is not looked at.
  const std::int64_t start = RaidDecimalValue(parameters.offsetText);
  if (start < 0) {
    SetReason(reason, "the offset '" + parameters.offsetText + "' is negative");
    return false;
  }
  device.raidStart = start;
  if (const std::uint32_t size = RaidBlockSizeForIndex(parameters.blockSizeIndex); size != 0)
    device.raidBlockSize = size;
  return true;
}

bool ComputeRaidSizes(const RaidParameters& parameters, DiskDevice& device, std::string* reason) {
  if (!ReadRaidParameters(parameters, device, reason)) return false;
  std::uint64_t cycleBlocks = 0;
  for (const auto& [key, row] : device.raidLayout) cycleBlocks += DataBlocks(row);
  const std::uint64_t rowBlocks = device.raidLayout.empty() ? 0 : DataBlocks(device.raidLayout.begin()->second);
  const std::uint64_t cycle = cycleBlocks * device.raidBlockSize;
  if (cycle > UINT32_MAX) {
    SetReason(reason, "one layout cycle holds more than 4 GiB of data");
    return false;
  }
  device.raidCycleBytes = static_cast<std::uint32_t>(cycle);
  device.raidRowBytes = static_cast<std::uint32_t>(rowBlocks * device.raidBlockSize);
  return true;
}

bool BuildRaidLayout(const RaidForm& form, DiskDevice& device, std::string* reason) {
  auto fail = [&](std::string text) {
    device.raidLayout.clear();
    SetReason(reason, std::move(text));
    return false;
  };
  device.raidLayout.clear();
  if (!ReadRaidParameters(form.parameters, device, reason)) return false;
  if (device.raidBlockSize == 0) return fail("no valid block size is chosen");

  std::size_t missingCount = 0;
  std::int64_t smallest = -1;
  for (const RaidMember& m : form.members) {
    if (m.missing) {
      ++missingCount;
    } else if (smallest < 0 || m.size < smallest) {
      smallest = m.size;
    }
  }
  if (missingCount > 2) return fail(std::to_string(missingCount) + " members are marked missing; at most two can be");

  const RaidGrid& grid = form.grid;
  const std::uint32_t n = grid.columns;
  if (n == 0 || grid.rows.empty()) return fail("the layout grid is empty");
  if (n > kRaidMaxColumns || grid.rows.size() > kRaidMaxRows ||
      static_cast<std::uint64_t>(n) * grid.rows.size() > kRaidMaxCells)
    return fail("the layout grid is too large");
  if (form.members.size() < n)
    return fail("grid column " + std::to_string(form.members.size()) + " has no member");

  auto cell = [&](std::size_t r, std::size_t t) -> const std::string& {
    static const std::string kEmpty;
    return t < grid.rows[r].size() ? grid.rows[r][t] : kEmpty;
  };
  std::uint32_t g = 0;
  for (std::uint32_t t = 0; t < n; ++t) {
    const std::string& c = cell(0, t);
    g += c.empty() || (c[0] != 'P' && c[0] != 'Q');
  }
  if (g == 0) return fail("the first grid row has no data block");

  for (std::size_t k = 0; k < grid.rows.size(); ++k) {
    RaidRow row;
    unsigned flags = 0;
    for (std::uint32_t t = 0; t < n; ++t) {
      const RaidMember& member = form.members[t];
      const std::string& c = cell(k, t);
      RaidBlock block;
      block.member = t;
      block.memberPath = member.path;
      block.memberSize = member.size;
      block.missing = member.missing ? 1 : 0;
      std::uint32_t key;
      if (c == "P") {
        block.blockKind = kRaidParityP;
        key = n - 1;
        if (member.missing) flags |= 4;
      } else if (c == "Q") {
        block.blockKind = kRaidParityQ;
        key = n;
        if (member.missing) flags |= 8;
      } else {
        block.blockKind = kRaidData;
        key = static_cast<std::uint32_t>(LeadingUnsigned(c) % g);
        if (member.missing) flags |= (flags & 1) ? 2 : 1;
      }
      row.blocks.emplace(static_cast<std::uint16_t>(key), std::move(block));
    }
    const auto p = row.blocks.find(static_cast<std::uint16_t>(n - 1));
    row.reconstruction = ReconstructionFor(flags, p != row.blocks.end() && p->second.blockKind == kRaidParityP);
    device.raidLayout.emplace(static_cast<std::uint16_t>(k), std::move(row));
  }

  if (!ComputeRaidSizes(form.parameters, device, reason)) {
    device.raidLayout.clear();
    return false;
  }
  device.sizeBytes = 0;
  if (smallest > device.raidStart) {
    const std::uint64_t rowsFit = static_cast<std::uint64_t>(smallest - device.raidStart) / device.raidBlockSize;
    device.sizeBytes = rowsFit * device.raidRowBytes;
  }
  return true;
}

void ReleaseRaidSet(DiskDevice& device) {
  device.scanState.Clear();
  device.partitions.clear();
  device.raidLayout.clear();
  device.raidCycleBytes = 0;
  device.raidRowBytes = 0;
  device.raidBlockSize = 0;
  device.raidStart = 0;
  device.sizeBytes = 0;
}

bool RaidMembers::Open(const DiskDevice& set, int* error, std::string* failedPath) {
  Close();
  if (set.raidLayout.empty()) {
    if (error) *error = EINVAL;
    return false;
  }
  auto fail = [&](int code, const std::string& path) {
    if (error) *error = code;
    if (failedPath) *failedPath = path;
    Close();
    return false;
  };
  std::map<std::string, RaidMemberFile*> byPath;
  for (const auto& [key, block] : set.raidLayout.begin()->second.blocks) {
    if (block.missing || byPath.count(block.memberPath)) continue;
    auto member = std::make_unique<RaidMemberFile>();
    int fd;
    do {
      fd = ::open(block.memberPath.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(errno, block.memberPath);
    member->fd = fd;
    if (const ImageFormat format = RecogniseImage(fd, block.memberPath); format != ImageFormat::Raw) {
      ::close(fd);
      member->fd = -1;
      ImageOpenResult image = OpenImage(format, block.memberPath);
      if (!image.source) return fail(EIO, block.memberPath);
      member->image = std::move(image.source);
    }
    byPath.emplace(block.memberPath, member.get());
    opened_.push_back(std::move(member));
  }
  if (byPath.empty()) return fail(ENOENT, {});
  for (const auto& [key, row] : set.raidLayout) {
    for (const auto& [bkey, block] : row.blocks) {
      if (block.missing) continue;
      const auto it = byPath.find(block.memberPath);
      if (it == byPath.end()) return fail(ENOENT, block.memberPath);
      if (block.member >= byColumn_.size()) byColumn_.resize(block.member + 1, nullptr);
      byColumn_[block.member] = it->second;
    }
  }
  return true;
}

void RaidMembers::Close() {
  for (const auto& member : opened_)
    if (member->fd >= 0) ::close(member->fd);
  opened_.clear();
  byColumn_.clear();
}

bool ReconstructBlock(const RaidRow& row, const RaidMembers& members, void* buffer, std::uint64_t memberOffset,
                      std::uint32_t blockSize, int* error) {
  if (!buffer || blockSize == 0) return false;
  std::unique_ptr<std::uint8_t[]> scratch(new std::uint8_t[blockSize]);
  return Reconstruct(row, members, static_cast<std::uint8_t*>(buffer), memberOffset, blockSize, scratch.get(), error);
}

std::uint32_t ReadRaid(const DiskDevice& device, const RaidMembers& members, void* buffer, std::uint32_t length,
                       std::uint64_t offset, int* error) {
  const std::uint32_t bs = device.raidBlockSize;
  const std::uint32_t rowBytes = device.raidRowBytes;
  const std::uint32_t cycle = device.raidCycleBytes;
  const auto& layout = device.raidLayout;
  if (!buffer || length == 0 || bs == 0 || rowBytes == 0 || cycle == 0 || layout.empty() ||
      device.raidStart < 0)
    return 0;

  const std::uint64_t r = offset % cycle;
  const std::uint64_t rowNumber = offset / rowBytes;
  if (rowNumber > static_cast<std::uint64_t>(INT64_MAX - device.raidStart) / bs) return 0;
  std::uint64_t memberOffset = rowNumber * bs + static_cast<std::uint64_t>(device.raidStart);
  std::uint32_t inBlock = static_cast<std::uint32_t>(r % bs);

  auto rowIt = layout.find(static_cast<std::uint16_t>(r / rowBytes));
  if (rowIt == layout.end()) return 0;
  const std::uint64_t dataIndex = (r % rowBytes) / bs;
  if (dataIndex > UINT16_MAX) return 0;
  auto blockIt = rowIt->second.blocks.find(static_cast<std::uint16_t>(dataIndex));
  if (blockIt == rowIt->second.blocks.end()) return 0;

  auto* out = static_cast<std::uint8_t*>(buffer);
  std::unique_ptr<std::uint8_t[]> blockBuffer;  // for blocks copied in part
  std::unique_ptr<std::uint8_t[]> scratch;      // for rebuilds
  std::uint32_t copied = 0;
  std::size_t rowsWithoutData = 0;
  for (;;) {
    const RaidRow& row = rowIt->second;
    bool anyData = false;
    for (; blockIt != row.blocks.end(); ++blockIt) {
      const RaidBlock& block = blockIt->second;
      if (block.blockKind != kRaidData) continue;
      anyData = true;
      const std::uint32_t take = std::min(bs - inBlock, length - copied);
      std::uint8_t* target = out + copied;
      if (take != bs) {
        if (!blockBuffer) blockBuffer.reset(new std::uint8_t[bs]);
        target = blockBuffer.get();
      }
      if (!block.missing) {
        if (!ReadMemberBlock(members.Of(block), target, bs, memberOffset, error)) return copied;
      } else if (row.reconstruction == kRaidRebuildFromP) {
        if (!scratch) scratch.reset(new std::uint8_t[bs]);
        if (!Reconstruct(row, members, target, memberOffset, bs, scratch.get(), error)) return copied;
      } else {
        if (error) *error = ENXIO;  // the member is missing and the row cannot rebuild its block
        return copied;
      }
      if (target != out + copied) std::memcpy(out + copied, target + inBlock, take);
      copied += take;
      inBlock = 0;
      if (copied == length) return length;
    }
    rowsWithoutData = anyData ? 0 : rowsWithoutData + 1;
    if (rowsWithoutData >= layout.size()) return copied;
    if (++rowIt == layout.end()) rowIt = layout.begin();
    blockIt = rowIt->second.blocks.begin();
    if (memberOffset > static_cast<std::uint64_t>(INT64_MAX) - bs) return copied;
    memberOffset += bs;
  }
}

DiskDevice& AddRaidDevice(DeviceList& devices) {
  const std::string number = std::to_string(devices.size());
  DiskDevice device;
  device.kind = static_cast<std::uint8_t>(MediumKind::VirtualRaid);
  device.path = "Virtual Raid";
  device.idText = number;
  device.displayName = "Virtual Raid " + number;
  device.sectorSize = 512;
  devices.push_back(std::move(device));
  return devices.back();
}

bool CreateRaidSet(const RaidForm& form, DiskDevice* device, Reporter* messages) {
  if (!device || !device->IsKind(MediumKind::VirtualRaid)) {
    SendLog(messages, "error", LanguageText(kTextNoRaidDevice), kLogError);
    return false;
  }
  // Released, the set has lost its partitions and results; built, it has its own.
  ReleaseRaidSet(*device);
  std::string reason;
  if (!BuildRaidLayout(form, *device, &reason)) {
    SendLog(messages, "error", std::string(LanguageText(kTextRaidBuildFailed)) + ": " + reason, kLogError);
    SendDeviceChanged(messages, *device);
    return false;
  }
  SectorReader reader{-1, device};
  std::string failedPath;
  if (!reader.Open(&failedPath)) {
    SendOpenError(messages, "error", device->displayName, kLogError);
    if (!failedPath.empty())
      SendLog(messages, "error", "member " + failedPath + ": " + std::strerror(reader.lastError), kLogError);
    SendDeviceChanged(messages, *device);
    return false;
  }
  // A set of no bytes is not analysed: a medium's size of 0 is taken for unknown there, and
  // a partition map in the members' first sectors would size it.
  if (device->sizeBytes == 0)
    SendLog(messages, "error",
            device->displayName + ": the set holds no bytes: its smallest member holds no whole block after the offset",
            kLogError);
  else if (const int readError = AnalyseDeviceReadError(reader, *device); readError != 0)
    SendLog(messages, "error", device->displayName + ": " + FirstSectorsReadError(readError), kLogError);
  reader.Close();
  SendDeviceChanged(messages, *device);
  return true;
}

}  // namespace mendora
