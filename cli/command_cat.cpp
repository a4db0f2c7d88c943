// mendora-cli cat: writes the whole data fork of one found record, or the bytes of one
// carved file, to stdout.
#include <fmt/core.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/stderr_reporter.h"
#include "cli/volume_target.h"
#include "device/write_all.h"
#include "hfsplus/file_content.h"
#include "ops/record_actions.h"
#include "ops/volume_actions.h"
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

int RunCat(const CatOptions& o) {
  DeviceList media;
  VolumeTarget target;
  if (!OpenVolumeTarget(o.target, media, target)) return target.failureStatus;
  const std::string where = target.device->displayName + ": " + target.partition->name;
  StderrReporter reporter("cat");
  HfsVolume volume;
  const ops::AnalyseResult opened = ops::OpenVolume(
      volume, {{target.device, target.partition, &reporter, &reporter}, !o.noSlack});
  if (opened.status == ops::ActionStatus::Busy) return kExitFailure;
  if (opened.canceled) return kExitCanceled;  // the analysis wrote its cancel line
  if (opened.status == ops::ActionStatus::WrongFileSystem) {
    fmt::print(stderr, "mendora-cli: {}: not an HFS-family volume ({})\n", where,
               target.partition->fileSystem.empty() ? "no file system" : target.partition->fileSystem);
    return kExitFailure;
  }

  const ops::FoundRecord found = ops::FindRecord(volume, {o.cnid, o.path, o.version});
  const std::string what = o.path.empty() ? fmt::format("record {}", o.cnid) : o.path;
  if (found.askedById) {
    fmt::print(stderr, "mendora-cli: {}: carved files have no catalog node ID; use --path\n", where);
    return kExitFailure;
  }
  if (!found.Found()) {
    if (o.path.empty())
      fmt::print(stderr, "mendora-cli: {}: no record {} with version {} ({} under that ID)\n", where,
                 o.cnid, o.version, found.matches);
    else
      fmt::print(stderr, "mendora-cli: {}: no file {} with version {} ({} of that path)\n", where,
                 o.path, o.version, found.matches);
    return kExitFailure;
  }
  if (found.IsFolder()) {
    if (found.fileTypeNode)
      fmt::print(stderr, "mendora-cli: {}: {} is a folder\n", where, what);
    else
      fmt::print(stderr, "mendora-cli: {}: {} version {} is a folder\n", where, what, o.version);
    return kExitFailure;
  }

  int writeError = 0;
  const ContentSink sink = [&](const std::uint8_t* d, std::size_t n) {
    if (WriteOut(d, n)) return true;
    writeError = errno;
    return false;
  };
  const ContentStreamResult r = found.fileTypeNode ? StreamFileTypeContent(volume, *found.fileTypeNode, sink)
                                                   : StreamFileContent(volume, *found.record, sink);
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
