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

// Serial of disk NAME as the kernel publishes it under the block folder: NAME/serial (virtio),
// NAME/device/serial (NVMe) or the unit serial number page NAME/device/vpd_pg80 (SCSI, ATA),
// trimmed; empty when none exists.
std::string SysfsDiskSerial(const std::string& sysRoot, const std::string& name);

// Kernel name of the block device with this device number ("sda", "sda1"), from the dev/block
// links; empty when there is none.
std::string BlockDeviceName(const std::string& sysRoot, unsigned major, unsigned minor);

}  // namespace mendora
