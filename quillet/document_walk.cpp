#include "quillet/document_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <vector>

#include "quillet/document_rename.h"
#include "quillet/document_type.h"

namespace mendora::quillet {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

enum class EntryKind : std::uint8_t { Folder, File, Other };

struct Entry {
  std::string name;
  EntryKind kind = EntryKind::Other;
};

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

EntryKind KindOf(int dirFd, const dirent& d) {
  switch (d.d_type) {
    case DT_DIR: return EntryKind::Folder;
    case DT_REG: return EntryKind::File;
    case DT_UNKNOWN: break;
    default: return EntryKind::Other;
  }
  struct stat st {};
  if (::fstatat(dirFd, d.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::File;
  if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
  return S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Other;
}

// The folder's entries without "." and "..", in byte order; errno of a failed listing in error.
std::vector<Entry> ReadEntries(int dirFd, int& error) {
  std::vector<Entry> entries;
  error = 0;
  const int listFd = ::dup(dirFd);
  DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (dir == nullptr) {
    error = errno;
    if (listFd >= 0) ::close(listFd);
    return entries;
  }
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (d == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), KindOf(dirFd, *d)});
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

class Walker {
 public:
  Walker(WalkMode mode, const std::atomic<int>& stop, RowSink& sink)
      : mode_(mode), stop_(stop), sink_(sink) {}

  bool WalkFolder(int dirFd, const std::string& path, int depth) {
    int error = 0;
    const std::vector<Entry> entries = ReadEntries(dirFd, error);
    if (error != 0) ReportFolder(path, error);
    std::set<std::string> plannedNames;  // dry run: the new names planned in this folder
    for (const Entry& entry : entries) {
      if (stop_.load(std::memory_order_relaxed) != 0) return false;
      const std::string entryPath = JoinPath(path, entry.name);
      switch (entry.kind) {
        case EntryKind::Folder:
          if (!EnterFolder(dirFd, entry.name, entryPath, depth + 1)) return false;
          break;
        case EntryKind::File:
          sink_.Row(HandleFile(dirFd, entry.name, entryPath, path, plannedNames));
          break;
        case EntryKind::Other:
          sink_.Row({entryPath, {}, {}, RowOutcome::NotRegularFile, 0});
          break;
      }
    }
    return true;
  }

  void ReportFolder(const std::string& path, int error) {
    sink_.Row({path, {}, {}, RowOutcome::FolderUnreadable, error});
  }

 private:
  bool EnterFolder(int parentFd, const std::string& name, const std::string& path, int depth) {
    if (depth > kMaxFolderDepth) {
      ReportFolder(path, ELOOP);
      return true;
    }
    Descriptor sub(::openat(parentFd, name.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.get() < 0) {
      ReportFolder(path, errno);
      return true;
    }
    return WalkFolder(sub.get(), path, depth);
  }

  DocumentRow HandleFile(int dirFd, const std::string& name, const std::string& path,
                         const std::string& folderPath, std::set<std::string>& plannedNames) {
    DocumentRow row{path, {}, {}, RowOutcome::NotRecognised, 0};
    {
      Descriptor file(::openat(dirFd, name.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (file.get() < 0) {
        const int openError = errno;
        if (openError == ELOOP) {  // a symbolic link put there since the folder was listed
          row.outcome = RowOutcome::NotRegularFile;
        } else {
          row.outcome = RowOutcome::Unreadable;
          row.error = openError;
        }
        return row;
      }
      struct stat st {};
      if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        row.outcome = RowOutcome::NotRegularFile;
        return row;
      }
      int readError = 0;
      row.extension = ClassifyDocument(
          [&](std::uint64_t offset, std::span<std::uint8_t> buffer) -> std::size_t {
            std::size_t done = 0;
            while (done < buffer.size()) {
              const ssize_t n = ::pread(file.get(), buffer.data() + done, buffer.size() - done,
                                        static_cast<off_t>(offset + done));
              if (n < 0 && errno == EINTR) continue;
              if (n < 0) readError = errno;
              if (n <= 0) break;
              done += static_cast<std::size_t>(n);
            }
            return done;
          });
      if (row.extension.empty()) {
        if (readError != 0) {
          row.outcome = RowOutcome::Unreadable;
          row.error = readError;
        }
        return row;
      }
    }

    const std::string newName = RenamedFileName(name, row.extension);
    row.newPath = JoinPath(folderPath, newName);
    if (newName == name) {
      row.outcome = RowOutcome::AlreadyNamed;
      return row;
    }
    if (mode_ == WalkMode::DryRun) {
      struct stat st {};
      const bool taken = ::fstatat(dirFd, newName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
                         !plannedNames.insert(newName).second;
      row.outcome = taken ? RowOutcome::NameTaken : RowOutcome::Planned;
      return row;
    }
    const int error = RenameNoReplace(dirFd, name, newName);
    if (error == 0) {
      row.outcome = RowOutcome::Renamed;
    } else if (error == EEXIST || error == ENOTEMPTY) {
      row.outcome = RowOutcome::NameTaken;
    } else {
      row.outcome = RowOutcome::RenameFailed;
      row.error = error;
    }
    return row;
  }

  WalkMode mode_;
  const std::atomic<int>& stop_;
  RowSink& sink_;
};

}  // namespace

bool Succeeded(RowOutcome outcome) {
  switch (outcome) {
    case RowOutcome::Renamed:
    case RowOutcome::AlreadyNamed:
    case RowOutcome::Planned:
      return true;
    case RowOutcome::NotRecognised:
    case RowOutcome::NotRegularFile:
    case RowOutcome::Unreadable:
    case RowOutcome::NameTaken:
    case RowOutcome::RenameFailed:
    case RowOutcome::FolderUnreadable:
      return false;
  }
  return false;
}

std::string_view ResultText(RowOutcome outcome) {
  return Succeeded(outcome) ? kSuccessText : kFailureText;
}

bool WalkDocuments(const std::string& folder, WalkMode mode, const std::atomic<int>& stop,
                   RowSink& sink) {
  Walker walker(mode, stop, sink);
  Descriptor top(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (top.get() < 0) {
    walker.ReportFolder(folder, errno);
    return true;
  }
  return walker.WalkFolder(top.get(), folder, 0);
}

}  // namespace mendora::quillet
