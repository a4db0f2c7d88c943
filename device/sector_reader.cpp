#include "device/sector_reader.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "device/raid.h"

namespace mendora {

namespace {

int OpenReadOnly(const std::string& path, int* err) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && err) *err = errno;
  return fd;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::uint32_t ReadFd(int fd, void* buffer, std::uint32_t length, std::uint64_t offset, int* err) {
  if (fd < 0) {
    if (err) *err = EBADF;
    return 0;
  }
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
    if (err) *err = EINVAL;
    return 0;
  }
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint32_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (err) *err = errno;
      // Bytes already delivered count; a failure before any byte is a failed read.
      return done;
    }
    if (n == 0) break;  // end of file or device
    done += static_cast<std::uint32_t>(n);
  }
  return done;
}

bool IsDirectKind(const DiskDevice* d) {
  return d && (d->IsKind(MediumKind::PhysicalDisk) || d->IsKind(MediumKind::ImageFile));
}

}  // namespace

std::uint64_t QueryMediumSize(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return 0;
  if (S_ISBLK(st.st_mode)) {
    std::uint64_t bytes = 0;
    if (::ioctl(fd, BLKGETSIZE64, &bytes) == 0) return bytes;
    return 0;
  }
  return st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

struct MemberReaders {
  RaidMembers raid;                   // a RAID set's
  std::vector<SectorReader> extents;  // a logical volume's: one per extent, in order

  MemberReaders() = default;
  MemberReaders(const MemberReaders&) = delete;
  MemberReaders& operator=(const MemberReaders&) = delete;
  ~MemberReaders() {
    for (SectorReader& r : extents) r.Close();
  }
};

bool SectorReader::Open(std::string* failedMember) {
  if (!device) return false;
  lastError = 0;
  switch (static_cast<MediumKind>(device->kind)) {
    case MediumKind::PhysicalDisk:
    case MediumKind::ImageFile:
      handle = OpenReadOnly(device->path, &lastError);
      return handle >= 0;
    case MediumKind::LogicalVolume: {
      auto opened = std::make_shared<MemberReaders>();
      for (const VolumeExtent& e : device->volumeExtents) {
        SectorReader& member = opened->extents.emplace_back();
        member.device = e.device;
        if (IsDirectKind(e.device)) {
          if (!member.Open()) {
            lastError = member.lastError;
            if (failedMember) *failedMember = e.device->path;
            return false;  // the members opened before close with `opened`
          }
        } else if (e.device && e.device->IsKind(MediumKind::VirtualRaid)) {
          member.Open();  // a set that does not open fails the reads that reach it
        }
      }
      members = std::move(opened);
      return true;
    }
    case MediumKind::VirtualRaid: {
      auto opened = std::make_shared<MemberReaders>();
      if (!opened->raid.Open(*device, &lastError, failedMember)) return false;
      members = std::move(opened);
      return true;
    }
  }
  return false;
}

bool SectorReader::Close() {
  if (!device) return false;
  switch (static_cast<MediumKind>(device->kind)) {
    case MediumKind::PhysicalDisk:
    case MediumKind::ImageFile:
      CloseFd(handle);
      return true;
    case MediumKind::LogicalVolume:
      members.reset();
      return true;
    case MediumKind::VirtualRaid: {
      const bool laidOut = !device->raidLayout.empty();
      members.reset();
      return laidOut;
    }
  }
  return false;
}

namespace {

std::uint64_t LengthOf(const VolumeExtent& e) { return static_cast<std::uint64_t>(e.length < 0 ? 0 : e.length); }

// The open reader of extent i of an open logical volume, null when there is none.
const SectorReader* ExtentReader(const SectorReader& volume, std::size_t i) {
  const MemberReaders* m = volume.members.get();
  return m && i < m->extents.size() ? &m->extents[i] : nullptr;
}

// The extent holding byte offset of a volume, its index and the volume offset where it begins;
// end() when the offset lies past the last extent.
struct ExtentAt {
  std::list<VolumeExtent>::const_iterator it;
  std::size_t index = 0;
  std::uint64_t begin = 0;
};

ExtentAt FindExtent(const DiskDevice& volume, std::uint64_t offset) {
  ExtentAt at{volume.volumeExtents.begin()};
  for (; at.it != volume.volumeExtents.end(); ++at.it, ++at.index) {
    if (offset >= at.begin && offset - at.begin < LengthOf(*at.it)) break;
    at.begin += LengthOf(*at.it);
  }
  return at;
}

std::uint32_t ReadFrom(const SectorReader& reader, void* buffer, std::uint32_t length, std::uint64_t offset,
                       int* err);

// Reads from one logical-volume member. A member that is itself a logical volume is never
// read (it was never opened, and it could contain the volume being read).
// A member that delivers less than asked (it ends before its range does, or a read fails) is a
// read error of the volume: ENODATA when the member itself reported none.
std::uint32_t ReadMember(const SectorReader* member, void* buffer, std::uint32_t length, std::uint64_t offset,
                         int* err) {
  if (!member) {
    *err = EBADF;
    return 0;
  }
  std::uint32_t n = 0;
  int error = 0;
  if (member->device && !member->device->IsKind(MediumKind::LogicalVolume))
    n = ReadFrom(*member, buffer, length, offset, &error);
  if (n < length) *err = error != 0 ? error : ENODATA;
  return n;
}

// The volume is its extents one after another. A read stops at the first byte a member does
// not deliver: the rest of the buffer becomes zeros and the count ends there, with the error
// in *err. A read that runs past the last extent returns the bytes before the volume's end and
// leaves the rest of the buffer as it was, with no error, as near the end of a file.
std::uint32_t ReadLogicalVolume(const SectorReader& volume, void* buffer, std::uint32_t length,
                                std::uint64_t offset, int* err) {
  ExtentAt at = FindExtent(*volume.device, offset);
  const auto end = volume.device->volumeExtents.end();
  if (at.it == end) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint64_t in = offset - at.begin;  // into the current extent
  std::uint32_t filled = 0;
  for (; at.it != end && filled < length; ++at.it, ++at.index, in = 0) {
    const std::uint64_t available = LengthOf(*at.it) - in;
    if (available == 0) continue;
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(available, length - filled));
    const std::uint32_t got = ReadMember(ExtentReader(volume, at.index), out + filled, want,
                                         static_cast<std::uint64_t>(at.it->start) + in, err);
    filled += got;
    if (got < want) {
      std::memset(out + filled, 0, length - filled);
      return filled;
    }
  }
  return filled;
}

std::uint32_t ReadFrom(const SectorReader& reader, void* buffer, std::uint32_t length, std::uint64_t offset,
                       int* err) {
  const DiskDevice* device = reader.device;
  switch (static_cast<MediumKind>(device->kind)) {
    case MediumKind::PhysicalDisk:
    case MediumKind::ImageFile:
      return ReadFd(reader.handle, buffer, length, offset, err);
    case MediumKind::LogicalVolume:
      return ReadLogicalVolume(reader, buffer, length, offset, err);
    case MediumKind::VirtualRaid:
      if (!reader.members) {
        *err = EBADF;
        return 0;
      }
      return ReadRaid(*device, reader.members->raid, buffer, length, offset, err);
  }
  return 0;
}

}  // namespace

std::uint32_t SectorReader::Read(void* buffer, std::uint32_t length, std::uint64_t offset) {
  if (!device || !buffer || length == 0) return 0;
  lastError = 0;
  return ReadFrom(*this, buffer, length, offset, &lastError);
}

}  // namespace mendora
