#include "cli/file_type_output.h"

#include <fmt/core.h>

#include <iterator>
#include <vector>

#include "scan/file_type_scan.h"

namespace mendora::cli {

namespace {

using Json = nlohmann::ordered_json;

struct FileRow {
  std::string path;
  std::uint64_t offset;
  std::uint64_t size;
};

// The files of a "FILETYPE" partition as its grouping makes them.
std::vector<FileRow> FilesOf(const DiskDevice& device, const PartitionEntry& partition) {
  HfsVolume v;
  v.device = const_cast<DiskDevice*>(&device);  // the grouping reads the device only
  v.partition = const_cast<PartitionEntry*>(&partition);
  BuildFileTypeFolders(v);
  std::vector<FileRow> rows;
  WalkFileTypeNodes(v, [&](const FileTypeNode& n, std::size_t, const std::string& path) {
    if (!n.IsFolder()) rows.push_back({path, n.offset, n.size});
  });
  return rows;
}


}  // namespace

const char* SizeSourceName(HitSizeSource source) {
  switch (source) {
    case HitSizeSource::NextHit: return "nextHit";
    case HitSizeSource::Header: return "header";
    case HitSizeSource::Structure: return "structure";
  }
  return "nextHit";
}

void AddFileTypeJson(Json& document, const DeviceList& media) {
  auto medium = media.begin();
  for (Json& m : document["media"]) {
    if (medium == media.end()) break;
    Json hits = Json::array();
    for (const SignatureHit& h : medium->scanState.signatures)
      hits.push_back(Json{{"offset", h.offset},
                          {"fileTypeId", h.fileType},
                          {"typeName", std::string(FileTypeName(h.fileType))},
                          {"size", h.size},
                          {"sizeSource", SizeSourceName(h.sizeSource)}});
    m["hits"] = std::move(hits);
    auto partition = medium->partitions.begin();
    for (Json& p : m["partitions"]) {
      if (partition == medium->partitions.end()) break;
      if (IsFileTypeResult(*partition)) {
        Json files = Json::array();
        for (const FileRow& f : FilesOf(*medium, *partition))
          files.push_back(Json{{"path", f.path}, {"offset", f.offset}, {"size", f.size}});
        p["files"] = std::move(files);
      }
      ++partition;
    }
    ++medium;
  }
}

std::string FileTypeText(const DiskDevice& device) {
  std::string out = fmt::format("{} signature hits\n", device.scanState.signatures.size());
  for (const SignatureHit& h : device.scanState.signatures) {
    const std::string_view name = FileTypeName(h.fileType);
    out += fmt::format("  {:>14}  {:<14}  {}\n", h.offset,
                       name.empty() ? fmt::format("type {}", h.fileType) : std::string(name), h.size);
  }
  for (const PartitionEntry& p : device.partitions) {
    if (!IsFileTypeResult(p)) continue;
    const auto files = FilesOf(device, p);
    out += fmt::format("{}: {} files\n", p.name, files.size());
    for (const FileRow& f : files) out += fmt::format("  {}  {}  {}\n", f.path, f.offset, f.size);
  }
  return out;
}

}  // namespace mendora::cli
