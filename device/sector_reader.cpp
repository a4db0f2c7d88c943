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

#include "device/images/image_formats.h"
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

// The same through an image's container: its disk ends where the image says.
std::uint32_t ReadImage(ImageSource& image, void* buffer, std::uint32_t length, std::uint64_t offset, int* err) {
  int error = 0;
  const std::int64_t n = image.ReadAt(buffer, length, offset, &error);
  if (n < 0 || static_cast<std::uint64_t>(n) < length) {
    if (err && error != 0) *err = error;
    return n < 0 ? 0 : static_cast<std::uint32_t>(n);
  }
  return length;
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
  // Needs none of the member devices: a member set's own members close with it.
  ~MemberReaders() {
    for (SectorReader& r : extents) {
      CloseFd(r.handle);
      r.image.reset();
    }
  }
};

bool SectorReader::Open(std::string* failedMember) {
  if (!device) return false;
  lastError = 0;
  switch (static_cast<MediumKind>(device->kind)) {
    case MediumKind::ImageFile:
      if (device->imageFormat != ImageFormat::Raw) {
        ImageOpenResult opened = OpenImage(device->imageFormat, device->path);
        if (!opened.source) {
          struct stat st {};
          lastError = ::stat(device->path.c_str(), &st) != 0 ? errno : EIO;
          return false;
        }
        image = std::move(opened.source);
        return true;
      }
      [[fallthrough]];
    case MediumKind::PhysicalDisk:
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
      image.reset();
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
    case MediumKind::ImageFile:
      if (reader.image) return ReadImage(*reader.image, buffer, length, offset, err);
      return ReadFd(reader.handle, buffer, length, offset, err);
    case MediumKind::PhysicalDisk:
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

// The policy of SectorReader::Fill over one request: the buffer, what was not read, the first
// error and the failed reads left.
class Filler {
 public:
  Filler(std::uint8_t* out, std::uint64_t offset, FillResult& result) : out_(out), offset_(offset), result_(result) {}

  // Reads buffer bytes [from, to) from reader at medium offset `at`. Returns where the medium
  // ended (to when it did not); a read that already failed at `from` with knownError skips the
  // first read.
  std::uint32_t Piece(const SectorReader& reader, std::uint32_t from, std::uint32_t to, std::uint64_t at,
                      int knownError = 0) {
    std::uint32_t pos = from;
    int err = knownError;
    if (err == 0) {
      const std::uint32_t got = ReadFrom(reader, out_ + from, to - from, at, &err);
      if (got == to - from) return to;
      if (err == 0) return from + got;  // the medium ends there
      pos += got;
    }
    Failed(err);
    if (err == EBADF) {  // not open: nothing to retry
      Unread(pos, to);
      return to;
    }
    if (reader.device->IsKind(MediumKind::LogicalVolume)) return Volume(reader, pos, to, at + (pos - from), err);
    return Probe(reader, pos, to, at + (pos - from));
  }

  // Bytes [from, to) are not read: zeros, merged with a stretch that ends at from.
  void Unread(std::uint32_t from, std::uint32_t to) {
    if (from >= to) return;
    std::memset(out_ + from, 0, to - from);
    const ByteRun run{offset_ + from, offset_ + to};
    if (!result_.unread.empty() && result_.unread.back().end == run.begin)
      result_.unread.back().end = run.end;
    else
      result_.unread.push_back(run);
  }

 private:
  static constexpr int kMaxFailedReads = 64;
  static constexpr std::uint32_t kSingleSkips = 4;
  static constexpr std::uint32_t kMaxPiece = 1u << 30;

  void Failed(int err) {
    if (result_.error == 0) result_.error = err;
  }

  // The unit reads are retried in: a RAID set's block, else the medium's sector.
  static std::uint32_t UnitOf(const DiskDevice& d) {
    if (d.IsKind(MediumKind::VirtualRaid) && d.raidBlockSize != 0) return d.raidBlockSize;
    return d.sectorSize != 0 && d.sectorSize <= 0x10000 ? d.sectorSize : 512;
  }

  // Reads [pos, to) of a disk, an image or a RAID set after a failure at pos.
  std::uint32_t Probe(const SectorReader& reader, std::uint32_t pos, std::uint32_t to, std::uint64_t at) {
    const std::uint64_t unit = UnitOf(*reader.device);
    const std::uint64_t base = at - pos;  // medium offset of buffer byte 0
    std::uint64_t step = 0;               // 0: the next read is one unit
    std::uint32_t bad = 0;                // unreadable units in a row
    while (pos < to) {
      if (failuresLeft_ <= 0) {
        Unread(pos, to);
        return to;
      }
      const std::uint64_t toBoundary = unit - (base + pos) % unit;
      const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(to - pos, step == 0 ? toBoundary : step));
      int err = 0;
      const std::uint32_t got = ReadFrom(reader, out_ + pos, want, base + pos, &err);
      pos += got;
      if (got == want) {
        step = std::min<std::uint64_t>(step == 0 ? 2 * unit : 2 * step, kMaxPiece);
        bad = 0;
        continue;
      }
      if (err == 0) return pos;  // the medium ends there
      Failed(err);
      if (err != ENXIO) --failuresLeft_;
      step = 0;
      if (got > 0) {
        bad = 0;
      } else if (want > toBoundary) {
        // nothing of a longer piece: one unit at pos next
      } else {
        ++bad;
        std::uint64_t skip = toBoundary;
        if (bad > kSingleSkips) skip += unit * ((std::uint64_t{1} << std::min<std::uint32_t>(bad - kSingleSkips, 32)) - 1);
        const auto end = static_cast<std::uint32_t>(std::min<std::uint64_t>(to, pos + skip));
        Unread(pos, end);
        pos = end;
      }
    }
    return to;
  }

  // Reads [pos, to) of a logical volume after a failure at pos, extent by extent through the
  // members' own readers. Returns where the volume ends.
  std::uint32_t Volume(const SectorReader& volume, std::uint32_t pos, std::uint32_t to, std::uint64_t at,
                       int knownError) {
    ExtentAt e = FindExtent(*volume.device, at);
    const auto last = volume.device->volumeExtents.end();
    std::uint64_t in = at - e.begin;
    for (; e.it != last && pos < to; ++e.it, ++e.index, in = 0, knownError = 0) {
      const std::uint64_t available = LengthOf(*e.it) - in;
      if (available == 0) continue;
      const auto end = static_cast<std::uint32_t>(std::min<std::uint64_t>(to, pos + available));
      const SectorReader* member = ExtentReader(volume, e.index);
      std::uint32_t ended = pos;
      if (!member || !member->device) {
        Failed(EBADF);
      } else if (member->device->IsKind(MediumKind::LogicalVolume)) {
        Failed(ENODATA);
      } else {
        ended = Piece(*member, pos, end, static_cast<std::uint64_t>(e.it->start) + in, knownError);
        if (ended < end) Failed(ENODATA);  // the member ends inside its extent
      }
      Unread(ended, end);
      pos = end;
    }
    return pos;
  }

  std::uint8_t* out_;
  std::uint64_t offset_;
  FillResult& result_;
  int failuresLeft_ = kMaxFailedReads;
};

}  // namespace

bool FillResult::Covers(std::uint64_t from, std::uint64_t to) const {
  for (const ByteRun& r : unread)
    if (r.begin < to && r.end > from) return false;
  return true;
}

FillResult SectorReader::Fill(void* buffer, std::uint32_t length, std::uint64_t offset) {
  FillResult result;
  if (!buffer || length == 0) return result;
  auto* out = static_cast<std::uint8_t*>(buffer);
  // Offsets are signed 64-bit on every medium; a size of 0 is not known.
  std::uint64_t size = static_cast<std::uint64_t>(INT64_MAX);
  if (device && device->sizeBytes > 0) size = std::min(size, device->sizeBytes);
  const auto inside = static_cast<std::uint32_t>(offset < size ? std::min<std::uint64_t>(length, size - offset) : 0);
  Filler filler(out, offset, result);
  std::uint32_t ended = 0;
  if (device && inside > 0) ended = filler.Piece(*this, 0, inside, offset);
  result.inMedium = ended;
  filler.Unread(ended, length);
  std::uint64_t missing = 0;
  for (const ByteRun& r : result.unread) missing += r.end - r.begin;
  result.delivered = length - static_cast<std::uint32_t>(missing);
  lastError = result.error;
  return result;
}

std::size_t ReportUnread(const FillResult& read, std::uint64_t from, std::uint64_t to, Reporter* messages,
                         std::string_view deviceName) {
  std::size_t sent = 0;
  for (const ByteRun& r : read.unread) {
    if (r.end <= from || r.begin >= to) continue;
    const std::uint64_t first = std::max(r.begin, from);
    SendReadError(messages, "error", deviceName,
                  static_cast<std::int64_t>(std::min<std::uint64_t>(first, INT64_MAX)), kLogError);
    ++sent;
  }
  return sent;
}

bool SectorReader::CanCopyRange() const {
  struct stat st {};
  return device && device->IsKind(MediumKind::ImageFile) && handle >= 0 && ::fstat(handle, &st) == 0 &&
         S_ISREG(st.st_mode);
}

std::int64_t SectorReader::CopyRange(std::uint64_t offset, std::size_t length, int toFd) {
  lastError = 0;
  if (!CanCopyRange()) {
    lastError = EOPNOTSUPP;
    return -1;
  }
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
    lastError = EINVAL;
    return -1;
  }
  auto from = static_cast<off64_t>(offset);
  for (;;) {
    const ssize_t k = ::copy_file_range(handle, &from, toFd, nullptr, length, 0);
    if (k >= 0) return k;
    if (errno != EINTR) {
      lastError = errno;
      return -1;
    }
  }
}

std::uint32_t SectorReader::Read(void* buffer, std::uint32_t length, std::uint64_t offset) {
  if (!device || !buffer || length == 0) return 0;
  lastError = 0;
  return ReadFrom(*this, buffer, length, offset, &lastError);
}

}  // namespace mendora
