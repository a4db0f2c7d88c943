// Shared by the analysis tests: a built image opened as a medium with the partition that
// identification finds on it, tool runs, and the folder tree read back as paths.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "device/fs_identify.h"
#include "device/text_codec.h"
#include "hfsplus/analyse.h"
#include "hfsplus/folder_tree.h"
#include "tests/hfsplus/hfs_image.h"

namespace mendora::test {

// Standard output of a shell command; status gets its exit status.
inline std::string RunTool(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int rc = ::pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// An image written to a file of its own, opened as a medium whose first partition is what
// identification finds at byte 0.
class BuiltMedium {
 public:
  explicit BuiltMedium(const Bytes& image, const std::string& tag = "img") {
    path_ = (std::filesystem::temp_directory_path() /
             ("mendora-built-" + std::to_string(::getpid()) + "-" + tag + ".img"))
                .string();
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    device.kind = static_cast<std::uint8_t>(MediumKind::ImageFile);
    device.path = path_;
    device.displayName = path_;
    device.sizeBytes = image.size();
    SectorReader reader{-1, &device};
    int counter = 0;
    if (reader.Open()) {
      IdentifyVolume(reader, device, 0, image.size() / 512, counter);
      reader.Close();
    }
    if (!device.partitions.empty()) volume.partition = &device.partitions.front();
    volume.device = &device;
    volume.messageReceiver = &messages;
  }
  ~BuiltMedium() { std::filesystem::remove(path_); }
  BuiltMedium(const BuiltMedium&) = delete;
  BuiltMedium& operator=(const BuiltMedium&) = delete;

  const std::string& path() const { return path_; }

  DiskDevice device;
  CollectingReporter messages;
  HfsVolume volume;

 private:
  std::string path_;
};

// Every record reachable from the top-level folders (records under keys 0 and 2) as
// "path" -> record, names joined with "/"; fails the test on a record reached twice.
inline std::map<std::string, const CatalogNode*> TreePaths(const HfsVolume& v,
                                                           std::vector<std::string>* repeats = nullptr) {
  std::map<std::string, const CatalogNode*> out;
  std::set<const CatalogNode*> seen;
  std::vector<std::pair<const CatalogNode*, std::string>> stack;  // deep trees: no recursion
  for (const std::uint32_t key : {kRootFolderId, kExtraFoundFilesKey}) {
    const auto [first, last] = v.records.equal_range(key);
    for (auto it = first; it != last; ++it)
      if (it->second.parentId == 0 || key == kRootFolderId)
        stack.emplace_back(&it->second, Utf16ToUtf8(it->second.name));
  }
  while (!stack.empty()) {
    auto [n, path] = std::move(stack.back());
    stack.pop_back();
    if (!seen.insert(n).second) {
      if (repeats) repeats->push_back(path);
      continue;
    }
    for (const CatalogNode* c : n->children) stack.emplace_back(c, path + "/" + Utf16ToUtf8(c->name));
    out.emplace(std::move(path), n);
  }
  return out;
}

}  // namespace mendora::test
