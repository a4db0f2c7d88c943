// The sector view: the raw bytes of a medium, or of a partition counted from its start, 2 MiB
// at a time from the sector typed, in the hex control. The bytes are read on a worker.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/widgets/hex_edit.h"
#include "device/disk_device.h"
#include "device/operation/report.h"

class QLineEdit;
class QWidget;

namespace mendora::app {

class CDeviceViewDlg : public QDialog {
  Q_OBJECT
 public:
  // Bytes shown from the chosen sector on; sectors here are always 512 bytes.
  static constexpr std::uint32_t kViewBytes = 2097152;
  static constexpr std::uint32_t kViewSectorSize = 512;
  static constexpr int kBytesPerRow = 16;

  // Runs a read on a worker; false when it was refused (another operation is running).
  using Runner = std::function<bool(std::function<void()>)>;

  // messages: where the open and read errors go; it must outlive the reads.
  CDeviceViewDlg(Runner runner, Reporter* messages, QWidget* parent = nullptr);
  ~CDeviceViewDlg() override;

  // Set by the caller before the dialog is shown.
  DiskDevice* device = nullptr;
  const PartitionEntry* partition = nullptr;

  // The sector typed (0 for a text that is not a number), and where go reads it from.
  std::int64_t sector() const;
  std::uint64_t GoOffset() const;
  // Reads the 2 MiB at offset of the medium on the worker and shows them.
  void Load(std::uint64_t offset);
  void Go();

  int panelWidth() const { return panelWidth_; }
  bool loading() const { return loading_; }
  // Where the last load that reached the view read from.
  std::uint64_t shownOffset() const { return shownOffset_; }
  const std::vector<std::uint8_t>& buffer() const { return buffer_; }
  widgets::CHexEdit* hexEdit() const { return hex_; }

 signals:
  // A load has ended: its bytes are on show, or the medium did not open.
  void loadEnded();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Read;
  void Initialise();
  void PlaceHexControl();
  void Show(const Read& read);

  Runner runner_;
  Reporter* messages_ = nullptr;
  std::vector<std::uint8_t> buffer_;
  widgets::MemoryHexSource source_;
  // Reached from the GUI thread only: the dialog while it lives, null after.
  std::shared_ptr<CDeviceViewDlg*> alive_;
  bool initialised_ = false;
  bool loading_ = false;
  std::uint64_t shownOffset_ = 0;
  int panelWidth_ = 0;
  QWidget* panel_ = nullptr;
  QLineEdit* sector_ = nullptr;
  widgets::CHexEdit* hex_ = nullptr;
};

}  // namespace mendora::app
