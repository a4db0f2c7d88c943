// The RAID read path over layouts the input describes: a ".mndd" description gives the grid and
// the parameters, in-memory members hold the rest of the input, and the set is built, opened,
// analysed (CreateRaidSet) and read at several offsets, rebuilding what the missing members
// held.
// Input: byte 0 marks members missing (bit t for member t), bytes 1-2 the description's length
// L (little-endian), then L bytes of description, then the members' bytes, split evenly. At
// most 8 members; each is at least 256 KiB long, zeros past its bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/disk_device.h"
#include "device/raid.h"
#include "device/raid_description.h"
#include "device/sector_reader.h"
#include "fuzz/hfs_input.h"

namespace {

using namespace mendora;

constexpr std::size_t kMaxMembers = 8;
constexpr std::uint64_t kMemberBytes = 256 * 1024;

// One in-memory file per member, made once and refilled for each input.
struct Member {
  int fd = -1;
  std::string path;
};

Member& MemberFile(std::size_t index) {
  static std::vector<Member> members(kMaxMembers);
  Member& m = members[index];
  if (m.fd < 0) {
    m.fd = ::memfd_create("mendora-fuzz-member", MFD_CLOEXEC);
    if (m.fd < 0) std::abort();
    m.path = "/proc/self/fd/" + std::to_string(m.fd);
  }
  return m;
}

std::uint64_t Fill(Member& m, const std::uint8_t* data, std::size_t size) {
  const std::uint64_t length = std::max<std::uint64_t>(size, kMemberBytes);
  if (::ftruncate(m.fd, 0) != 0 || ::ftruncate(m.fd, static_cast<off_t>(length)) != 0) std::abort();
  if (size > 0 && ::pwrite(m.fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t missing = data[0];
  const std::size_t length = std::min<std::size_t>(data[1] | (data[2] << 8), size - 3);
  RaidForm form;
  DecodeRaidDescription(data + 3, length, form);
  const std::size_t columns = form.grid.columns;
  if (columns == 0 || columns > kMaxMembers) return 0;

  const std::uint8_t* rest = data + 3 + length;
  const std::size_t restSize = size - 3 - length;
  const std::size_t share = restSize / columns;
  for (std::size_t t = 0; t < columns; ++t) {
    Member& file = MemberFile(t);
    RaidMember member;
    member.path = file.path;
    member.size = static_cast<std::int64_t>(Fill(file, rest + t * share, share));
    member.missing = (missing >> t) & 1;
    form.members.push_back(member);
  }

  DeviceList devices;
  DiskDevice& set = AddRaidDevice(devices);
  fuzz::CountingReporter messages;
  SectorReader reader{-1, &set};
  if (CreateRaidSet(form, &set, &messages) && reader.Open()) {
    std::vector<std::uint8_t> buffer(1 << 20);
    const std::uint64_t end = set.sizeBytes;
    for (const std::uint64_t at : {std::uint64_t{0}, end / 3, end > 4096 ? end - 4096 : 0, end}) {
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(buffer.size(), end - std::min(at, end) + 512));
      reader.Read(buffer.data(), n, at);
    }
  }
  reader.Close();
  ReleaseRaidSet(set);
  ClearDeviceList(devices);
  return 0;
}
