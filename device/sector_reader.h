// The only read path to a medium. Media are always opened read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/disk_device.h"

namespace mendora {

// What a reader of a logical volume or a RAID set opened for the members: shared by the copies
// of that reader and closed when the last of them lets go.
struct MemberReaders;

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

  // True when the medium can be read. A logical volume opens each extent's member (a member
  // RAID set may fail to open: reads there then fail) and a RAID set the member paths of its
  // layout; when one does not open, nothing stays open, lastError says why and *failedMember
  // (when given) names the member.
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
};

// Size in bytes of an open file or block device, 0 when it cannot be queried.
std::uint64_t QueryMediumSize(int fd);

}  // namespace mendora
