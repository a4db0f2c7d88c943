// mendora-cli: the command-line face of the device layer. Results go to stdout, errors and
// warnings to stderr; the exit statuses are in exit_status.h.
#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include <csignal>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/media.h"
#include "cli/media_output.h"
#include "device/device_enum.h"
#include "device/operation.h"
#include "device/partition_select.h"

namespace {

using namespace mendora;
using namespace mendora::cli;

void OnCancelSignal(int) { g_cancelRequest.store(1); }

// SIGINT and SIGTERM ask for a cancel; a second one ends the process at once.
void InstallCancelSignals() {
  struct sigaction action {};
  action.sa_handler = OnCancelSignal;
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void PrintMedia(const DeviceList& media, bool json) {
  fmt::print("{}", json ? MediaJson(media) : MediaTable(media));
}

int Finish(bool ok, const std::string& cancelLine) {
  if (g_cancelRequest.load() != 0) {
    fmt::print(stderr, "{}\n", cancelLine);
    return kExitCanceled;
  }
  return ok ? kExitOk : kExitFailure;
}

int RunDevices(bool json) {
  DeviceList devices;
  EnumerateDevices(devices, PrintDeviceError);
  if (devices.empty()) {
    fmt::print(stderr, "mendora-cli: no disk could be opened for reading (reading disks needs root)\n");
  }
  PrintMedia(devices, json);
  return Finish(true, "devices is canceled");
}

// Keeps only the selected partition of a medium; false (with a message) when there is none.
bool KeepSelectedPartition(DiskDevice& medium, const std::string& selector) {
  bool notUnique = false;
  const PartitionEntry* chosen = SelectPartition(medium, selector, &notUnique);
  if (!chosen) {
    fmt::print(stderr, "mendora-cli: {}: no partition {}\n", medium.displayName, selector);
    return false;
  }
  if (notUnique) {
    fmt::print(stderr, "mendora-cli: warning: {}: more than one partition is named {}; using the first\n",
               medium.displayName, selector);
  }
  const PartitionEntry keep = *chosen;
  medium.partitions.assign(1, keep);
  return true;
}

int RunPartitions(const std::vector<std::string>& arguments, const std::string& selector,
                  bool json) {
  DeviceList media;
  bool ok = true;
  std::string cancelLine = "partitions is canceled";
  for (const std::string& argument : arguments) {
    if (g_cancelRequest.load() != 0) {
      cancelLine = "partitions: " + argument + " is canceled";
      break;
    }
    if (!OpenMedium(argument, media)) {
      ok = false;
      continue;
    }
    if (!selector.empty() && !KeepSelectedPartition(media.back(), selector)) {
      media.pop_back();
      ok = false;
    }
  }
  PrintMedia(media, json);
  return Finish(ok, cancelLine);
}

}  // namespace

int main(int argc, char** argv) {
  InstallCancelSignals();

  CLI::App app{"mendora-cli: find and recover data on HFS-family disks (media are only read)"};
  app.require_subcommand(1);

  bool devicesJson = false;
  CLI::App* devices = app.add_subcommand("devices", "List this machine's disks with their partitions");
  devices->add_flag("--json", devicesJson, "Print JSON instead of a table");

  std::vector<std::string> media;
  std::string selector;
  bool partitionsJson = false;
  CLI::App* partitions =
      app.add_subcommand("partitions", "Open image files or block devices and list their partitions");
  partitions->add_option("MEDIUM", media, "Image file or block device")->required();
  partitions->add_option("--partition", selector,
                         "Show only the partition of this name (the first of that name), or '#N' "
                         "for the N-th entry counting from 0");
  partitions->add_flag("--json", partitionsJson, "Print JSON instead of a table");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? kExitOk : kExitUsage;
  }

  if (*devices) return RunDevices(devicesJson);
  return RunPartitions(media, selector, partitionsJson);
}
