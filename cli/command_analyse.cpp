// mendora-cli analyse: analyse and mount one partition and print its folder tree.
#include <fmt/core.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/media_output.h"
#include "cli/stderr_reporter.h"
#include "cli/stdout_stream.h"
#include "cli/volume_target.h"
#include "device/text_codec.h"
#include "hfsplus/display_text.h"
#include "hfsplus/record_paths.h"
#include "ops/volume_actions.h"
#include "scan/file_type_scan.h"

namespace mendora::cli {

namespace {

using Json = nlohmann::ordered_json;

struct AnalyseOptions {
  VolumeTargetOptions target;
  bool json = false;
  bool noSlack = false;
};

// Ends a line of a tree: a file's size and what details(text) adds, the newline.
template <typename Details>
void EndLine(StdoutStream& out, bool folder, std::uint64_t size, Details details) {
  std::string& text = out.text();
  if (!folder) {
    text += "  ";
    AppendNumber(text, size);
    text += " bytes (";
    text += FormatSize(static_cast<std::int64_t>(size));
    text += ')';
    details(text);
  }
  text += '\n';
  out.Flush();
}

// The folder tree, one line per record, each indented by its depth.
void WriteTreeText(const HfsVolume& v, StdoutStream& out) {
  WalkRecords(v, [&out](const CatalogNode& n, std::size_t depth) {
    std::string& text = out.text();
    const bool folder = IsFolderKind(n.kind);
    text.append(2 * depth, ' ');
    AppendUtf16AsUtf8(text, n.name);
    if (folder) text += '/';
    if (n.kind == kKindFolderMarked || n.kind == kKindFileMarked) text += "  [marked]";
    EndLine(out, folder, n.size, [&n](std::string& line) {
      line += "  created ";
      line += FormatHfsTime(n.createTime);
      line += "  modified ";
      line += FormatHfsTime(n.modifyTime);
    });
  });
}

// The same for the file-type folders of a "FILETYPE" partition: files with size and offset.
void WriteFileTypeText(const HfsVolume& v, StdoutStream& out) {
  WalkFileTypeNodes(v, [&out](const FileTypeNode& n, std::size_t depth, const std::string&) {
    std::string& text = out.text();
    text.append(2 * depth, ' ');
    text += n.name;
    if (n.IsFolder()) text += '/';
    EndLine(out, n.IsFolder(), n.size, [&n](std::string& line) {
      line += "  at offset ";
      AppendNumber(line, n.offset);
    });
  });
}

// {"partition": {...}, "records": [...]} as nlohmann::json dumps it with an indent of 2,
// written record by record: forEachRecord calls record(writeFields) for each, and writeFields
// calls field(name) for each field, which starts it and gives the text to append its value to.
template <typename ForEachRecord>
void WriteRecordsJson(const PartitionEntry& partition, StdoutStream& out, ForEachRecord forEachRecord) {
  std::string head = Json{{"partition", PartitionJson(partition)}}.dump(2, ' ', false, Json::error_handler_t::replace);
  head.resize(head.size() - 2);  // the closing "\n}"
  std::string& text = out.text();
  text += head;
  text += ",\n  \"records\": [";
  bool any = false;
  forEachRecord([&](auto writeFields) {
    text += any ? ",\n    {" : "\n    {";
    any = true;
    bool firstField = true;
    writeFields([&](std::string_view name) -> std::string& {
      text += firstField ? "\n      \"" : ",\n      \"";
      firstField = false;
      text += name;
      text += "\": ";
      return text;
    });
    text += "\n    }";
    out.Flush();
  });
  text += any ? "\n  ]\n}\n" : "]\n}\n";
}

void WriteTreeJson(const HfsVolume& v, StdoutStream& out) {
  RecordPathFinder paths(v);
  std::string name;
  WriteRecordsJson(*v.partition, out, [&](auto record) {
    std::uint32_t key = 0;
    std::uint32_t version = 0;
    bool first = true;
    for (const auto& entry : v.records) {
      const CatalogNode& n = entry.second;
      version = !first && entry.first == key ? version + 1 : 0;
      key = entry.first;
      first = false;
      record([&](auto field) {
        AppendNumber(field("cnid"), key);
        AppendNumber(field("version"), version);
        AppendNumber(field("parentId"), n.parentId);
        AppendNumber(field("kind"), n.kind);
        name.clear();
        AppendUtf16AsUtf8(name, n.name);
        AppendJsonString(field("name"), name);
        AppendNumber(field("size"), n.size);
        AppendNumber(field("createTime"), n.createTime);
        AppendNumber(field("modifyTime"), n.modifyTime);
        std::string& text = field("extents");
        if (n.extents.empty()) {
          text += "[]";
        } else {
          text += '[';
          for (std::size_t i = 0; i < n.extents.size(); ++i) {
            text += i == 0 ? "\n        {\n          \"startBlock\": " : ",\n        {\n          \"startBlock\": ";
            AppendNumber(text, n.extents[i].startBlock);
            text += ",\n          \"blockCount\": ";
            AppendNumber(text, n.extents[i].blockCount);
            text += "\n        }";
          }
          text += "\n      ]";
        }
        AppendJsonString(field("path"), paths.PathOf(n));
      });
    }
  });
}

void WriteFileTypeJson(const HfsVolume& v, StdoutStream& out) {
  WriteRecordsJson(*v.partition, out, [&](auto record) {
    WalkFileTypeNodes(v, [&](const FileTypeNode& n, std::size_t, const std::string& path) {
      record([&](auto field) {
        AppendNumber(field("kind"), n.Kind());
        AppendJsonString(field("name"), n.name);
        AppendNumber(field("offset"), n.offset);
        AppendNumber(field("size"), n.size);
        AppendJsonString(field("path"), path);
      });
    });
  });
}

int RunAnalyse(const AnalyseOptions& o) {
  DeviceList media;
  VolumeTarget target;
  if (!OpenVolumeTarget(o.target, media, target)) return target.failureStatus;
  StderrReporter reporter("analyse");
  HfsVolume volume;
  const ops::AnalyseResult r = ops::AnalyseAndMount(
      volume, {{target.device, target.partition, &reporter, &reporter}, !o.noSlack});
  if (r.status == ops::ActionStatus::WrongFileSystem) {
    const std::string& fs = target.partition->fileSystem;
    fmt::print(stderr, "mendora-cli: {}: partition {} holds {}, not a volume of the HFS family\n",
               target.device->displayName, target.partition->name, fs.empty() ? "no known file system" : fs);
    return kExitFailure;
  }
  if (r.status != ops::ActionStatus::Done) return kExitFailure;
  StdoutStream out;
  if (r.fileType)
    o.json ? WriteFileTypeJson(volume, out) : WriteFileTypeText(volume, out);
  else
    o.json ? WriteTreeJson(volume, out) : WriteTreeText(volume, out);
  if (!out.Finish()) {
    fmt::print(stderr, "mendora-cli: cannot write to standard output: {}\n", std::strerror(out.error()));
    return kExitFailure;
  }
  if (r.canceled) return kExitCanceled;
  return reporter.worstLevel() >= kLogError ? kExitFailure : kExitOk;
}

}  // namespace

void AddAnalyseCommand(CLI::App& app, CommandRunner& runner) {
  auto o = std::make_shared<AnalyseOptions>();
  CLI::App* sub = app.add_subcommand(
      "analyse", "Analyse and mount an HFS-family partition (or list a file-type one) and print its folder tree");
  AddVolumeTargetOptions(sub, o->target);
  sub->add_flag("--json", o->json, "Print JSON instead of the tree");
  sub->add_flag("--no-slack", o->noSlack, "Read only the records the nodes list, not those left in their unused bytes");
  sub->callback([&runner, o] { runner = [o] { return RunAnalyse(*o); }; });
}

}  // namespace mendora::cli
