// Small readers of the kernel's text attributes (sysfs) shared by the disk enumeration units.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mendora {

// The attribute's text without its trailing newline; nullopt when the file cannot be read.
std::optional<std::string> ReadSysfsText(const std::string& path);

// The text without leading and trailing white space (C-locale isspace).
std::string_view TrimBlanks(std::string_view text);

// Serial attribute of disk NAME: NAME/serial (virtio) or NAME/device/serial (NVMe) under the
// block folder, trimmed; empty when neither exists.
std::string SysfsDiskSerial(const std::string& sysRoot, const std::string& name);

// Kernel name of the block device with this device number ("sda", "sda1"), from the dev/block
// links; empty when there is none.
std::string BlockDeviceName(const std::string& sysRoot, unsigned major, unsigned minor);

}  // namespace mendora
