#include "quillet/document_rename.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mendora::quillet {

std::string RenamedFileName(std::string_view name, std::string_view extension) {
  const std::size_t dot = name.rfind('.');
  std::string renamed(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
  renamed += '.';
  renamed += extension;
  return renamed;
}

int RenameNoReplace(int dirFd, const std::string& name, const std::string& newName) {
  if (::renameat2(dirFd, name.c_str(), dirFd, newName.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;

  // The file system cannot refuse to replace inside rename: a hard link can, and fails on a
  // taken name; the old name goes only once the new one exists.
  if (::linkat(dirFd, name.c_str(), dirFd, newName.c_str(), 0) == 0) {
    if (::unlinkat(dirFd, name.c_str(), 0) == 0) return 0;
    const int unlinkError = errno;
    ::unlinkat(dirFd, newName.c_str(), 0);
    return unlinkError;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return errno;

  // No hard links either (FAT and the like): test the name, then rename. Only another process
  // creating the same name in between could be replaced.
  struct stat st {};
  if (::fstatat(dirFd, newName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::renameat(dirFd, name.c_str(), dirFd, newName.c_str()) == 0 ? 0 : errno;
}

}  // namespace mendora::quillet
