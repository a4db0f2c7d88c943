#include "cli/media_output.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <vector>

#include "device/text_codec.h"

namespace mendora::cli {

using Json = nlohmann::ordered_json;

Json PartitionJson(const PartitionEntry& p) {
  return Json{
      {"name", p.name},
      {"label", p.label},
      {"fileSystem", p.fileSystem},
      {"kind", static_cast<unsigned>(p.kind)},
      {"start", p.start},
      {"size", p.size},
      {"blockSize", p.blockSize},
      {"sectorSize", p.sectorSize},
      {"dataOffset", p.dataOffset},
      {"auxSize", p.auxSize},
      {"auxCount", p.auxCount},
      {"rootLocation", p.rootLocation},
      {"metaOffset", p.metaOffset},
      {"altOffset", p.altOffset},
      {"devicePath", p.devicePath},
  };
}

namespace {

Json MediumJson(const DiskDevice& d) {
  Json partitions = Json::array();
  for (const PartitionEntry& p : d.partitions) partitions.push_back(PartitionJson(p));
  Json leafNodes = Json::array();
  for (const LeafNodeHit& n : d.scanState.leafNodes)
    leafNodes.push_back(Json{{"offset", n.offset}, {"nodeSize", n.nodeSize}});
  return Json{
      {"displayName", d.displayName},
      {"path", d.path},
      {"idText", d.idText},
      {"kind", static_cast<unsigned>(d.kind)},
      {"imageFormat", std::string(ImageFormatName(d.imageFormat))},
      {"vendorId", d.vendorId},
      {"productId", d.productId},
      {"productRevision", d.productRevision},
      {"sizeBytes", d.sizeBytes},
      {"cylinders", d.cylinders},
      {"tracksPerCylinder", d.tracksPerCylinder},
      {"sectorsPerTrack", d.sectorsPerTrack},
      {"sectorSize", d.sectorSize},
      {"mapScheme", d.mapScheme},
      {"partitions", std::move(partitions)},
      {"leafNodes", std::move(leafNodes)},
  };
}

const char* SchemeName(std::uint32_t scheme) {
  switch (scheme) {
    case kMapMbrOrNone: return "MBR or none";
    case kMapApple: return "Apple partition map";
    case kMapGpt: return "GPT";
  }
  return "unknown map";
}

// Characters of a UTF-8 text, which is what the table pads by.
std::size_t TextWidth(const std::string& s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::string MediaJson(const DeviceList& media) {
  Json list = Json::array();
  for (const DiskDevice& d : media) list.push_back(MediumJson(d));
  const Json doc{{"media", std::move(list)}};
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string MediaTable(const DeviceList& media) {
  std::string out;
  for (const DiskDevice& d : media) {
    out += fmt::format("{}  [{}, {} bytes, {}-byte sectors, {}]\n", SanitizeUtf8(d.displayName),
                       SanitizeUtf8(d.path), d.sizeBytes, d.sectorSize, SchemeName(d.mapScheme));
    if (d.partitions.empty()) {
      out += "  (no partitions)\n";
      continue;
    }
    std::vector<std::array<std::string, 5>> rows{{"Name", "Label", "File system", "Start", "Size"}};
    for (const PartitionEntry& p : d.partitions) {
      rows.push_back({SanitizeUtf8(p.name), SanitizeUtf8(p.label), SanitizeUtf8(p.fileSystem),
                      std::to_string(p.start), std::to_string(p.size)});
    }
    std::array<std::size_t, 5> width{};
    for (const auto& row : rows) {
      for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], TextWidth(row[c]));
    }
    for (const auto& row : rows) {
      // Texts left-aligned, numbers right-aligned.
      std::string line = fmt::format("  {:<{}}  {:<{}}  {:<{}}  {:>{}}  {:>{}}", row[0], width[0],
                                     row[1], width[1], row[2], width[2], row[3], width[3], row[4],
                                     width[4]);
      line.erase(line.find_last_not_of(' ') + 1);
      out += line + "\n";
    }
  }
  return out;
}

}  // namespace mendora::cli
