// The logical volume dialog: byte ranges of media of the device list, in order, joined into one
// new medium. OK builds it (and appends it to the device list) or leaves the dialog open with
// the reason in the output pane.
#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QTableWidget;

namespace mendora {
struct DiskDevice;
}

namespace mendora::app {

class CMainFrame;

class CLgDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CLgDlg(CMainFrame& frame, QWidget* parent = nullptr);

  // The medium built when the dialog ended with OK, else null.
  DiskDevice* built() const { return built_; }

  // Cancel and the close box ask a running operation to stop, as the other operation dialogs do.
  void reject() override;

 private:
  void AddRow();
  void RemoveRow();
  void Accept();

  CMainFrame& frame_;
  QComboBox* media_ = nullptr;
  QLineEdit* start_ = nullptr;
  QLineEdit* size_ = nullptr;
  QTableWidget* rows_ = nullptr;
  DiskDevice* built_ = nullptr;
};

}  // namespace mendora::app
