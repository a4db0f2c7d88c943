// The only read path to a medium. Media are always opened read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/disk_device.h"
#include "device/images/image_source.h"
#include "device/operation/report.h"

namespace mendora {

// What a reader of a logical volume or a RAID set opened for the members: shared by the copies
// of that reader and closed when the last of them lets go.
struct MemberReaders;

// A stretch [begin, end) of byte offsets of a medium.
struct ByteRun {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  bool operator==(const ByteRun&) const = default;
};

// What SectorReader::Fill made of a request.
struct FillResult {
  std::uint32_t inMedium = 0;   // leading bytes of the request before the medium's end
  std::uint32_t delivered = 0;  // bytes read
  int error = 0;                // errno of the first read that failed, 0 when none did
  std::vector<ByteRun> unread;  // the stretches not read, in order, the part past the end included

  // True when no byte of [from, to) is unread.
  bool Covers(std::uint64_t from, std::uint64_t to) const;
};

// A small value made by the caller. A reader built around a descriptor that its creator
// opened itself is read without Open and Close; the creator closes the descriptor.
//
// Every reader opens what it reads: its own descriptor of a physical disk or image file, and
// for a logical volume or a RAID set its own descriptors of every member. Any number of readers
// may be open on one medium at once, each on its own thread; the device record is only read.
struct SectorReader {
  int handle = -1;                 // descriptor of a physical disk or image file while open
  DiskDevice* device = nullptr;    // the medium read; not owned
  int lastError = 0;               // errno of the last Open or Read that failed, 0 when it did not
  std::shared_ptr<const MemberReaders> members = nullptr;  // a logical volume's or RAID set's, while open
  // An image file in a container format (its imageFormat is not Raw), while open: read through
  // instead of handle, which stays -1. Shared by the copies of this reader.
  std::shared_ptr<ImageSource> image = nullptr;

  // True when the medium can be read. A logical volume opens each extent's member (a member
  // RAID set may fail to open: reads there then fail) and a RAID set the member paths of its
  // layout; when one does not open, nothing stays open, lastError says why and *failedMember
  // (when given) names the member. An image file in a container format opens its image
  // afresh; when that fails, lastError is EIO (ENOENT when the file is gone).
  bool Open(std::string* failedMember = nullptr);
  // False for an invalid medium kind.
  bool Close();
  // Reads up to length bytes at a byte offset from the start of the medium; returns the
  // number of bytes delivered, 0 on failure. Fewer bytes than asked come back in two cases,
  // told apart by lastError:
  // - the read runs past the end of the medium (a logical volume's last extent included): the
  //   bytes before the end count, the rest of the buffer is left as it was, lastError is 0;
  // - a read error: the count stops before the first byte that could not be read and lastError
  //   names the error. A logical volume then fills the rest of the buffer with zeros; a member
  //   that ends before its declared range is such an error (ENODATA), as is a RAID block that
  //   is missing and cannot be rebuilt (ENXIO).
  std::uint32_t Read(void* buffer, std::uint32_t length, std::uint64_t offset);

  // The read every part of the program makes: fills all length bytes of buffer with the bytes
  // at offset, zeros for every byte that could not be read and for the part past the medium's
  // end (its sizeBytes when known, else where a read first meets the end), and says which
  // stretches those are. A read that fails part-way goes on past the failure:
  // - nothing failing costs one Read of the whole request;
  // - after a read that falls short at p, the next one is one unit from p (a RAID set's block,
  //   else the medium's sector), and each piece read whole doubles the next; a unit that
  //   delivers nothing is unreadable;
  // - a logical volume goes on extent by extent, each read through its member's units, and a
  //   member that ends before its extent leaves the rest of that extent unread;
  // - bounded when everything fails: after four unreadable units in a row each further one is
  //   skipped with a stretch twice as long as the one before (so a wholly unreadable 2 MiB of
  //   512-byte sectors costs about sixteen failed reads, not 4,096), and after 64 failed reads
  //   of one request the rest of it is left unread. Blocks of a missing RAID member cost no disk
  //   access and are not counted. Skipped stretches may hold bytes a slower search would get.
  // lastError becomes the result's error.
  FillResult Fill(void* buffer, std::uint32_t length, std::uint64_t offset);

  // True when CopyRange can copy: the medium is an image file that is a plain file read byte
  // for byte and this reader has it open.
  bool CanCopyRange() const;
  // Appends up to length bytes of the medium from offset to the file toFd inside the kernel,
  // without passing them through the program. Returns the count (0 at the end of the file), or
  // -1 with lastError (EOPNOTSUPP when CanCopyRange is false; EXDEV, EINVAL or ENOSYS when
  // the two files cannot be copied between).
  std::int64_t CopyRange(std::uint64_t offset, std::size_t length, int toFd);
};

// Sends one read error ("Read error on NAME,OFFSET", kind "error", level 3) for each unread
// stretch of read that reaches into [from, to), at its first byte inside that range. Returns
// how many were sent.
std::size_t ReportUnread(const FillResult& read, std::uint64_t from, std::uint64_t to,
                         Reporter* messages, std::string_view deviceName);

// Size in bytes of an open file or block device, 0 when it cannot be queried.
std::uint64_t QueryMediumSize(int fd);

}  // namespace mendora
