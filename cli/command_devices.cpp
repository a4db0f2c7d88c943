// mendora-cli devices: this machine's disks with their partitions.
#include <fmt/core.h>

#include <memory>

#include "cli/commands.h"
#include "cli/media.h"
#include "cli/media_output.h"
#include "device/device_enum.h"

namespace mendora::cli {

namespace {

int RunDevices(bool json) {
  DeviceList devices;
  EnumerateDevices(devices, PrintDeviceError);
  if (devices.empty()) {
    fmt::print(stderr, "mendora-cli: no disk could be opened for reading (reading disks needs root)\n");
  }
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
