// mendora-cli devices: this machine's disks with their partitions.
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/media.h"
#include "cli/media_output.h"
#include "device/device_enum.h"

namespace mendora::cli {

namespace {

int RunDevices(bool json) {
  DeviceList devices;
  std::vector<UnopenedDisk> unopened;
  EnumerateDevices(devices, PrintDeviceError, &unopened);
  // The system's reason; the hint about root only where being root would change it.
  const bool root = ::geteuid() == 0;
  for (const UnopenedDisk& disk : unopened) {
    std::string why = std::strerror(disk.error);
    if (!root && (disk.error == EACCES || disk.error == EPERM)) why += " (reading disks needs root)";
    fmt::print(stderr, "mendora-cli: cannot open {}: {}\n", disk.path, why);
  }
  if (devices.empty() && unopened.empty()) fmt::print(stderr, "mendora-cli: /sys/block lists no disk\n");
  fmt::print("{}", json ? MediaJson(devices) : MediaTable(devices));
  return FinishCommand(true, "devices is canceled");
}

}  // namespace

void AddDevicesCommand(CLI::App& app, CommandRunner& runner) {
  auto json = std::make_shared<bool>(false);
  CLI::App* sub = app.add_subcommand("devices", "List this machine's disks with their partitions");
  sub->add_flag("--json", *json, "Print JSON instead of a table");
  sub->callback([&runner, json] { runner = [json] { return RunDevices(*json); }; });
}

}  // namespace mendora::cli
