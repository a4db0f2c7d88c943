// mendora-cli cat: writes the whole data fork of one found record to stdout.
#include <fmt/core.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/step_progress.h"
#include "cli/volume_target.h"
#include "device/operation.h"
#include "hfsplus/analyse.h"
#include "hfsplus/file_content.h"

namespace mendora::cli {

namespace {

struct CatOptions {
  VolumeTargetOptions target;
  std::uint32_t cnid = 0;
  std::uint32_t version = 0;
  bool noSlack = false;
};

bool WriteOut(const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

int RunCat(const CatOptions& o) {
  DeviceList media;
  VolumeTarget target;
  if (!OpenVolumeTarget(o.target, media, target)) return target.failureStatus;
  const std::string where = target.device->displayName + ": " + target.partition->name;
  StepProgress reporter("cat");
  HfsVolume volume;
  volume.examineSlack = !o.noSlack;
  volume.device = target.device;
  volume.partition = target.partition;
  volume.messageReceiver = &reporter;
  volume.progressReceiver = &reporter;

  bool known = true;
  const OperationLines lines =
      LinesFor(OperationKind::Analyse, target.device->displayName, target.partition->name);
  RunOperation(lines, &reporter, &reporter, [&](OperationRun&) { known = AnalyseByFileSystem(volume); });
  if (CancelRequested()) return kExitCanceled;  // the analysis wrote its cancel line
  if (!known) {
    fmt::print(stderr, "mendora-cli: {}: not an HFS-family volume ({})\n", where,
               target.partition->fileSystem.empty() ? "no file system" : target.partition->fileSystem);
    return kExitFailure;
  }

  const auto [first, last] = volume.records.equal_range(o.cnid);
  const auto count = static_cast<std::uint64_t>(std::distance(first, last));
  if (o.version >= count) {
    fmt::print(stderr, "mendora-cli: {}: no record {} with version {} ({} under that ID)\n", where,
               o.cnid, o.version, count);
    return kExitFailure;
  }
  const CatalogNode& item = std::next(first, o.version)->second;
  if (item.kind == kKindFolder || item.kind == kKindFolderMarked) {
    fmt::print(stderr, "mendora-cli: {}: record {} version {} is a folder\n", where, o.cnid,
               o.version);
    return kExitFailure;
  }

  int writeError = 0;
  const ContentStreamResult r = StreamFileContent(volume, item, [&](const std::uint8_t* d, std::size_t n) {
    if (WriteOut(d, n)) return true;
    writeError = errno;
    return false;
  });
  reporter.ProgressClose();
  if (writeError != 0) {
    fmt::print(stderr, "mendora-cli: cannot write to standard output: {}\n", std::strerror(writeError));
    return kExitFailure;
  }
  if (r.canceled) {
    fmt::print(stderr, "cat: {} is canceled\n", where);
    return kExitCanceled;
  }
  if (r.readErrors + r.unmappedBytes > 0)
    fmt::print(stderr, "mendora-cli: {}: record {}: {} bytes written, some of them zeros for what could not be read\n",
               where, o.cnid, r.bytes);
  return r.opened && reporter.worstLevel() < kLogError ? kExitOk : kExitFailure;
}

}  // namespace

void AddCatCommand(CLI::App& app, CommandRunner& runner) {
  auto o = std::make_shared<CatOptions>();
  CLI::App* sub = app.add_subcommand(
      "cat", "Analyse an HFS-family volume and write one record's data fork to standard output");
  AddVolumeTargetOptions(sub, o->target);
  sub->add_option("--cnid", o->cnid, "Catalog node ID of the file")->required();
  sub->add_option("--version", o->version,
                  "Which of the records under that ID, counting from 0 in found order")
      ->default_val(0);
  sub->add_flag("--no-slack", o->noSlack, "Read only the records the nodes list, not those left in their unused bytes");
  sub->callback([&runner, o] { runner = [o] { return RunCat(*o); }; });
}

}  // namespace mendora::cli
