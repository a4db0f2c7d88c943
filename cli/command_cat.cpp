// mendora-cli cat: writes the whole data fork of one found record, or the bytes of one
// carved file, to stdout.
#include <fmt/core.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/stderr_reporter.h"
#include "cli/volume_target.h"
#include "device/operation.h"
#include "device/write_all.h"
#include "hfsplus/analyse.h"
#include "hfsplus/file_content.h"
#include "hfsplus/record_paths.h"
#include "scan/file_type_scan.h"

namespace mendora::cli {

namespace {

struct CatOptions {
  VolumeTargetOptions target;
  std::uint32_t cnid = 0;
  std::string path;  // instead of cnid: a path as analyse prints it
  std::uint32_t version = 0;
  bool noSlack = false;
};

bool WriteOut(const std::uint8_t* data, std::size_t length) { return WriteAll(STDOUT_FILENO, data, length); }

// The file at o.path, the o.version-th of that path in tree order; null (reported) when none.
template <typename Node, typename Walk>
const Node* FindByPath(const CatOptions& o, const std::string& where, Walk walk) {
  std::vector<const Node*> found;
  walk([&](const Node& n, std::size_t, const std::string& path) {
    if (path == o.path) found.push_back(&n);
  });
  if (o.version >= found.size()) {
    fmt::print(stderr, "mendora-cli: {}: no file {} with version {} ({} of that path)\n", where,
               o.path, o.version, found.size());
    return nullptr;
  }
  return found[o.version];
}

int RunCat(const CatOptions& o) {
  DeviceList media;
  VolumeTarget target;
  if (!OpenVolumeTarget(o.target, media, target)) return target.failureStatus;
  const std::string where = target.device->displayName + ": " + target.partition->name;
  StderrReporter reporter("cat");
  HfsVolume volume;
  volume.examineSlack = !o.noSlack;
  volume.device = target.device;
  volume.partition = target.partition;
  volume.messageReceiver = &reporter;
  volume.progressReceiver = &reporter;

  bool known = true;
  const OperationLines lines =
      LinesFor(OperationKind::Analyse, target.device->displayName, target.partition->name);
  const bool fileType = target.partition->fileSystem == kFileTypeFileSystem;
  RunOperation(lines, &reporter, &reporter, [&](OperationRun&) {
    if (fileType)
      BuildFileTypeFolders(volume);
    else
      known = AnalyseByFileSystem(volume);
  });
  if (CancelRequested()) return kExitCanceled;  // the analysis wrote its cancel line
  if (!known) {
    fmt::print(stderr, "mendora-cli: {}: not an HFS-family volume ({})\n", where,
               target.partition->fileSystem.empty() ? "no file system" : target.partition->fileSystem);
    return kExitFailure;
  }

  const std::string what = o.path.empty() ? fmt::format("record {}", o.cnid) : o.path;
  int writeError = 0;
  const ContentSink sink = [&](const std::uint8_t* d, std::size_t n) {
    if (WriteOut(d, n)) return true;
    writeError = errno;
    return false;
  };
  ContentStreamResult r;
  if (fileType) {
    const FileTypeNode* node = o.path.empty() ? nullptr
        : FindByPath<FileTypeNode>(o, where, [&](auto visit) { WalkFileTypeNodes(volume, visit); });
    if (o.path.empty())
      fmt::print(stderr, "mendora-cli: {}: carved files have no catalog node ID; use --path\n", where);
    if (node == nullptr) return kExitFailure;
    if (node->IsFolder()) {
      fmt::print(stderr, "mendora-cli: {}: {} is a folder\n", where, what);
      return kExitFailure;
    }
    r = StreamFileTypeContent(volume, *node, sink);
  } else {
    const CatalogNode* item = nullptr;
    if (o.path.empty()) {
      const auto [first, last] = volume.records.equal_range(o.cnid);
      const auto count = static_cast<std::uint64_t>(std::distance(first, last));
      if (o.version >= count) {
        fmt::print(stderr, "mendora-cli: {}: no record {} with version {} ({} under that ID)\n", where,
                   o.cnid, o.version, count);
        return kExitFailure;
      }
      item = &std::next(first, o.version)->second;
    } else {
      item = FindByPath<CatalogNode>(o, where, [&](auto visit) { WalkTree(volume, visit); });
      if (item == nullptr) return kExitFailure;
    }
    if (IsFolderKind(item->kind)) {
      fmt::print(stderr, "mendora-cli: {}: {} version {} is a folder\n", where, what, o.version);
      return kExitFailure;
    }
    r = StreamFileContent(volume, *item, sink);
  }
  reporter.ProgressClose();
  if (writeError != 0) {
    fmt::print(stderr, "mendora-cli: cannot write to standard output: {}\n", std::strerror(writeError));
    return kExitFailure;
  }
  if (r.canceled) {
    fmt::print(stderr, "cat: {} is canceled\n", where);
    return kExitCanceled;
  }
  if (r.readErrors > 0)
    fmt::print(stderr, "mendora-cli: {}: {}: {} bytes written, some of them zeros for what could not be read\n",
               where, what, r.bytes);
  if (r.unmappedBytes > 0)
    fmt::print(stderr, "mendora-cli: {}: {}: {} bytes written; the last {} bytes of its size are mapped by no extent\n",
               where, what, r.bytes, r.unmappedBytes);
  return r.opened && reporter.worstLevel() < kLogError ? kExitOk : kExitFailure;
}

}  // namespace

void AddCatCommand(CLI::App& app, CommandRunner& runner) {
  auto o = std::make_shared<CatOptions>();
  CLI::App* sub = app.add_subcommand(
      "cat", "Analyse an HFS-family volume and write one record's data fork to standard output");
  AddVolumeTargetOptions(sub, o->target);
  CLI::Option* cnid = sub->add_option("--cnid", o->cnid, "Catalog node ID of the file");
  CLI::Option* path = sub->add_option(
      "--path", o->path, "Path of the file as analyse prints it (Root/JPG0/0.JPG for a carved file)");
  cnid->excludes(path);
  sub->add_option("--version", o->version,
                  "Which of the records under that ID or path, counting from 0 in found order")
      ->default_val(0);
  sub->add_flag("--no-slack", o->noSlack, "Read only the records the nodes list, not those left in their unused bytes");
  sub->callback([&runner, o, cnid, path] {
    if (cnid->count() + path->count() != 1) throw CLI::RequiredError("--cnid or --path");
    runner = [o] { return RunCat(*o); };
  });
}

}  // namespace mendora::cli
