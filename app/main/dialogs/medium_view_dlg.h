// The medium view: asks for a sector of the medium (or of the partition, counted from its
// start) and reads the 2 MiB that begin there, for the viewer to show.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>
#include <vector>

#include "device/disk_device.h"
#include "device/operation/report.h"

class QLineEdit;

namespace mendora::app {

class CMediumViewDlg : public QDialog {
  Q_OBJECT
 public:
  // Bytes shown from the chosen sector on; sectors here are always 512 bytes.
  static constexpr std::uint32_t kViewBytes = 2097152;
  static constexpr std::uint32_t kViewSectorSize = 512;

  // what: the medium's or partition's name, shown in the title.
  explicit CMediumViewDlg(const QString& what, QWidget* parent = nullptr);

  // The sector typed (0 for a text that is not a number).
  std::int64_t sector() const;
  // Its byte offset on the medium: from the partition's start when there is one.
  std::uint64_t Offset(const PartitionEntry* partition) const;

 private:
  QLineEdit* sector_ = nullptr;
};

// Reads kViewBytes at offset of the medium; bytes that cannot be read are zeros, each unread
// stretch before the medium's end reported as a read error with the medium's name. Nothing
// (after the open error) when the medium does not open.
std::optional<std::vector<std::uint8_t>> ReadMediumView(DiskDevice& device, std::uint64_t offset,
                                                        Reporter* messages);

}  // namespace mendora::app
