// Where a recovery writes: a tree of folders and files below one destination, where nothing
// that exists is ever replaced. FolderOutput is a folder of the file system; MemoryOutput
// keeps the tree in memory, for checks that must not touch the file system.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "device/disk_device.h"
#include "device/sector_reader.h"

namespace mendora {

class RecoverOutput {
 public:
  // A folder or file of the output; kNone is none.
  using Handle = int;
  static constexpr Handle kNone = -1;

  virtual ~RecoverOutput() = default;

  // The destination folder, or kNone with the reason when nothing may be written to it.
  virtual Handle OpenRoot(std::string* why) = 0;

  struct Folder {
    Handle handle = kNone;
    bool made = false;     // made by this call
    bool ours = false;     // made by this output, now or earlier: its time is set on leaving it
    int error = 0;         // with kNone: EEXIST when the name is taken by no folder of ours
  };
  // Makes folder name below parent, or enters the folder of that name already there.
  virtual Folder EnterFolder(Handle parent, const std::string& name) = 0;

  // A new, empty file name below parent; kNone with *error (EEXIST when the name is taken).
  virtual Handle CreateFile(Handle parent, const std::string& name, int* error) = 0;
  // Appends to a file; false with *error.
  virtual bool Write(Handle file, const std::uint8_t* data, std::size_t length, int* error) = 0;
  // Appends up to length bytes of the medium from offset, copied inside the kernel by
  // SectorReader::CopyRange; the count, or -1 with *error (ENOSYS: not offered here).
  virtual std::int64_t CopyFrom(SectorReader& source, std::uint64_t offset, Handle file, std::size_t length,
                                int* error);
  // True when CopyFrom may run for different files on several threads at once.
  virtual bool ConcurrentCopies() const { return false; }
  // Empties a file again; false when it cannot be.
  virtual bool Empty(Handle file) = 0;
  // Sets the modification time from seconds since 1904 in UTC; 0 leaves it.
  virtual void SetModifyTime(Handle handle, std::uint32_t hfsSeconds) = 0;
  // Done with handle; 0 or the error of the last writes.
  virtual int Close(Handle handle) = 0;
};

// A folder of the file system. Everything is created relative to its parent's descriptor,
// never following a link and never crossing into another file system, so no name reaches
// outside the destination. Refused when destination is no folder or its file system lies on
// medium (when given).
class FolderOutput : public RecoverOutput {
 public:
  FolderOutput(std::string destination, const DiskDevice* medium);
  ~FolderOutput() override;
  FolderOutput(const FolderOutput&) = delete;
  FolderOutput& operator=(const FolderOutput&) = delete;

  Handle OpenRoot(std::string* why) override;
  Folder EnterFolder(Handle parent, const std::string& name) override;
  Handle CreateFile(Handle parent, const std::string& name, int* error) override;
  bool Write(Handle file, const std::uint8_t* data, std::size_t length, int* error) override;
  std::int64_t CopyFrom(SectorReader& source, std::uint64_t offset, Handle file, std::size_t length,
                        int* error) override;
  bool ConcurrentCopies() const override { return true; }  // CopyFrom keeps no state of its own
  bool Empty(Handle file) override;
  void SetModifyTime(Handle handle, std::uint32_t hfsSeconds) override;
  int Close(Handle handle) override;

 private:
  std::string destination_;
  const DiskDevice* medium_;
  int root_ = -1;
  dev_t dev_ = 0;
  std::set<std::pair<dev_t, ino_t>> made_;
};

// A tree in memory. Names are checked as a file system would: not empty, "." or "..", no "/"
// or NUL, at most nameLimit bytes; anything else fails with EINVAL or ENAMETOOLONG. Writes
// past byteLimit bytes in all fail with ENOSPC, like a full disk.
class MemoryOutput : public RecoverOutput {
 public:
  explicit MemoryOutput(std::uint64_t byteLimit = UINT64_MAX, std::size_t nameLimit = 255)
      : byteLimit_(byteLimit), nameLimit_(nameLimit) {}

  Handle OpenRoot(std::string* why) override;
  Folder EnterFolder(Handle parent, const std::string& name) override;
  Handle CreateFile(Handle parent, const std::string& name, int* error) override;
  bool Write(Handle file, const std::uint8_t* data, std::size_t length, int* error) override;
  bool Empty(Handle file) override;
  void SetModifyTime(Handle handle, std::uint32_t hfsSeconds) override;
  int Close(Handle handle) override;

  struct Entry {
    Handle parent = kNone;
    std::string name;
    bool folder = false;
    std::vector<std::uint8_t> bytes;
    std::uint32_t modifyTime = 0;  // seconds since 1904, 0 when never set
    std::map<std::string, Handle> children;
  };
  const std::vector<Entry>& entries() const { return entries_; }
  // Each file's content by its path below the root, names joined by "/".
  std::map<std::string, std::vector<std::uint8_t>> Files() const;
  std::string PathOf(Handle handle) const;
  std::uint64_t bytes() const { return bytes_; }

 private:
  bool Valid(Handle handle, bool folder) const;
  Handle Add(Handle parent, const std::string& name, bool folder, int* error);

  std::vector<Entry> entries_;
  std::uint64_t byteLimit_;
  std::size_t nameLimit_;
  std::uint64_t bytes_ = 0;
};

}  // namespace mendora
