#include "hfsplus/recover_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "device/write_all.h"
#include "hfsplus/display_text.h"
#include "hfsplus/recover.h"

namespace mendora {

std::int64_t RecoverOutput::CopyFrom(SectorReader&, std::uint64_t, Handle, std::size_t, int* error) {
  *error = ENOSYS;
  return -1;
}

// --- FolderOutput ---

FolderOutput::FolderOutput(std::string destination, const DiskDevice* medium)
    : destination_(std::move(destination)), medium_(medium) {}

FolderOutput::~FolderOutput() {
  if (root_ >= 0) ::close(root_);
}

RecoverOutput::Handle FolderOutput::OpenRoot(std::string* why) {
  if (root_ >= 0) return root_;
  const int fd = ::open(destination_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::string("it cannot be opened as a folder: ") + std::strerror(errno);
    return kNone;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *why = std::strerror(errno);
    ::close(fd);
    return kNone;
  }
  if (medium_ && !IsRecoverDestinationAllowed(destination_, *medium_, why)) {
    ::close(fd);
    return kNone;
  }
  dev_ = st.st_dev;
  root_ = fd;
  return root_;
}

RecoverOutput::Folder FolderOutput::EnterFolder(Handle parent, const std::string& name) {
  Folder f;
  f.made = ::mkdirat(parent, name.c_str(), 0777) == 0;
  if (!f.made && errno != EEXIST) {
    f.error = errno;
    return f;
  }
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {  // a file or a link of that name
    f.error = EEXIST;
    return f;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_dev != dev_) {  // a mount point: not ours to enter
    ::close(fd);
    f.made = false;
    f.error = EEXIST;
    return f;
  }
  const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
  if (f.made) made_.insert(id);
  f.ours = made_.count(id) > 0;
  f.handle = fd;
  return f;
}

RecoverOutput::Handle FolderOutput::CreateFile(Handle parent, const std::string& name, int* error) {
  const int fd =
      ::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) *error = errno;
  return fd < 0 ? kNone : fd;
}

bool FolderOutput::Write(Handle file, const std::uint8_t* data, std::size_t length, int* error) {
  if (WriteAll(file, data, length)) return true;
  *error = errno;
  return false;
}

std::int64_t FolderOutput::CopyFrom(SectorReader& source, std::uint64_t offset, Handle file, std::size_t length,
                                   int* error) {
  const std::int64_t k = source.CopyRange(offset, length, file);
  if (k < 0) *error = source.lastError;
  return k;
}

bool FolderOutput::Empty(Handle file) { return ::ftruncate(file, 0) == 0 && ::lseek(file, 0, SEEK_SET) == 0; }

void FolderOutput::SetModifyTime(Handle handle, std::uint32_t hfsSeconds) {
  if (hfsSeconds == 0) return;
  timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(static_cast<std::int64_t>(hfsSeconds) - kHfsEpochToUnix);
  ::futimens(handle, times);
}

int FolderOutput::Close(Handle handle) {
  if (handle < 0 || handle == root_) return 0;
  return ::close(handle) == 0 ? 0 : errno;
}

// --- MemoryOutput ---

bool MemoryOutput::Valid(Handle handle, bool folder) const {
  return handle >= 0 && static_cast<std::size_t>(handle) < entries_.size() &&
         entries_[static_cast<std::size_t>(handle)].folder == folder;
}

RecoverOutput::Handle MemoryOutput::OpenRoot(std::string*) {
  if (entries_.empty()) entries_.push_back(Entry{kNone, "", true, {}, 0, {}});
  return 0;
}

RecoverOutput::Handle MemoryOutput::Add(Handle parent, const std::string& name, bool folder, int* error) {
  if (!Valid(parent, true)) {
    *error = EBADF;
    return kNone;
  }
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    *error = EINVAL;
    return kNone;
  }
  if (name.size() > nameLimit_) {
    *error = ENAMETOOLONG;
    return kNone;
  }
  auto& children = entries_[static_cast<std::size_t>(parent)].children;
  if (children.count(name)) {
    *error = EEXIST;
    return kNone;
  }
  const auto handle = static_cast<Handle>(entries_.size());
  entries_.push_back(Entry{parent, name, folder, {}, 0, {}});
  entries_[static_cast<std::size_t>(parent)].children.emplace(name, handle);
  return handle;
}

RecoverOutput::Folder MemoryOutput::EnterFolder(Handle parent, const std::string& name) {
  Folder f;
  if (Valid(parent, true)) {
    const auto& children = entries_[static_cast<std::size_t>(parent)].children;
    const auto it = children.find(name);
    if (it != children.end()) {
      if (entries_[static_cast<std::size_t>(it->second)].folder) f.handle = it->second;
      else f.error = EEXIST;
      f.ours = f.handle != kNone;
      return f;
    }
  }
  f.handle = Add(parent, name, true, &f.error);
  f.made = f.ours = f.handle != kNone;
  return f;
}

RecoverOutput::Handle MemoryOutput::CreateFile(Handle parent, const std::string& name, int* error) {
  return Add(parent, name, false, error);
}

bool MemoryOutput::Write(Handle file, const std::uint8_t* data, std::size_t length, int* error) {
  if (!Valid(file, false)) {
    *error = EBADF;
    return false;
  }
  if (length > byteLimit_ - bytes_) {
    *error = ENOSPC;
    return false;
  }
  auto& bytes = entries_[static_cast<std::size_t>(file)].bytes;
  bytes.insert(bytes.end(), data, data + length);
  bytes_ += length;
  return true;
}

bool MemoryOutput::Empty(Handle file) {
  if (!Valid(file, false)) return false;
  auto& bytes = entries_[static_cast<std::size_t>(file)].bytes;
  bytes_ -= bytes.size();
  bytes.clear();
  return true;
}

void MemoryOutput::SetModifyTime(Handle handle, std::uint32_t hfsSeconds) {
  if (hfsSeconds != 0 && handle >= 0 && static_cast<std::size_t>(handle) < entries_.size())
    entries_[static_cast<std::size_t>(handle)].modifyTime = hfsSeconds;
}

int MemoryOutput::Close(Handle handle) {
  return handle >= 0 && static_cast<std::size_t>(handle) < entries_.size() ? 0 : EBADF;
}

std::string MemoryOutput::PathOf(Handle handle) const {
  std::string path;
  while (handle > 0 && static_cast<std::size_t>(handle) < entries_.size()) {
    const Entry& e = entries_[static_cast<std::size_t>(handle)];
    path = path.empty() ? e.name : e.name + "/" + path;
    handle = e.parent;
  }
  return path;
}

std::map<std::string, std::vector<std::uint8_t>> MemoryOutput::Files() const {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (!entries_[i].folder) files[PathOf(static_cast<Handle>(i))] = entries_[i].bytes;
  return files;
}

}  // namespace mendora
