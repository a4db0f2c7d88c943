#include "device/sector_reader.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

bool SectorReader::Open() {
  if (!device) return false;
  lastError = 0;
  switch (static_cast<MediumKind>(device->kind)) {
    case MediumKind::PhysicalDisk:
    case MediumKind::ImageFile:
      handle = OpenReadOnly(device->path, &lastError);
      return handle >= 0;
    case MediumKind::LogicalVolume:
      for (VolumeExtent& e : device->volumeExtents) {
        if (IsDirectKind(e.device)) {
          CloseFd(e.handle);
          e.handle = OpenReadOnly(e.device->path, &lastError);
          if (e.handle < 0) return false;  // members opened before stay open until Close
        } else if (e.device && e.device->IsKind(MediumKind::VirtualRaid)) {
          SectorReader member{-1, e.device};
          member.Open();
        }
      }
      return true;
    case MediumKind::VirtualRaid:
      return OpenRaidMembers(*device, &lastError);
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
      for (VolumeExtent& e : device->volumeExtents) {
        if (IsDirectKind(e.device)) {
          CloseFd(e.handle);
        } else if (e.device && e.device->IsKind(MediumKind::VirtualRaid)) {
          SectorReader member{-1, e.device};
          member.Close();
        }
      }
      return true;
    case MediumKind::VirtualRaid:
      return CloseRaidMembers(*device);
  }
  return false;
}

namespace {

// Reads from one logical-volume member. A member that is itself a logical volume is never
// read (it was never opened, and it could contain the volume being read).
// A member that delivers less than asked (it ends before its range does, or a read fails) is a
// read error of the volume: ENODATA when the member itself reported none.
std::uint32_t ReadMember(const VolumeExtent& e, void* buffer, std::uint32_t length,
                         std::uint64_t offset, int* err) {
  std::uint32_t n = 0;
  int error = 0;
  if (e.device && !e.device->IsKind(MediumKind::LogicalVolume)) {
    SectorReader member{IsDirectKind(e.device) ? e.handle : -1, e.device};
    n = member.Read(buffer, length, offset);
    error = member.lastError;
  }
  if (n < length) *err = error != 0 ? error : ENODATA;
  return n;
}

// The volume is its extents one after another. A read stops at the first byte a member does
// not deliver: the rest of the buffer becomes zeros and the count ends there, with the error
// in *err. A read that runs past the last extent returns the bytes before the volume's end and
// leaves the rest of the buffer as it was, with no error, as near the end of a file.
std::uint32_t ReadLogicalVolume(const DiskDevice& volume, void* buffer, std::uint32_t length,
                                std::uint64_t offset, int* err) {
  const auto& extents = volume.volumeExtents;
  auto lengthOf = [](const VolumeExtent& e) { return static_cast<std::uint64_t>(e.length < 0 ? 0 : e.length); };
  std::uint64_t begin = 0;
  auto it = extents.begin();
  for (; it != extents.end(); ++it) {
    if (offset >= begin && offset - begin < lengthOf(*it)) break;
    begin += lengthOf(*it);
  }
  if (it == extents.end()) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint64_t in = offset - begin;  // into the current extent
  std::uint32_t filled = 0;
  for (; it != extents.end() && filled < length; ++it, in = 0) {
    const std::uint64_t available = lengthOf(*it) - in;
    if (available == 0) continue;
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(available, length - filled));
    const std::uint32_t got = ReadMember(*it, out + filled, want, static_cast<std::uint64_t>(it->start) + in, err);
    filled += got;
    if (got < want) {
      std::memset(out + filled, 0, length - filled);
      return filled;
    }
  }
  return filled;
}

}  // namespace

std::uint32_t SectorReader::Read(void* buffer, std::uint32_t length, std::uint64_t offset) {
  if (!device || !buffer || length == 0) return 0;
  lastError = 0;
  switch (static_cast<MediumKind>(device->kind)) {
    case MediumKind::PhysicalDisk:
    case MediumKind::ImageFile:
      return ReadFd(handle, buffer, length, offset, &lastError);
    case MediumKind::LogicalVolume:
      return ReadLogicalVolume(*device, buffer, length, offset, &lastError);
    case MediumKind::VirtualRaid:
      return ReadRaid(*device, buffer, length, offset, &lastError);
  }
  return 0;
}

}  // namespace mendora
