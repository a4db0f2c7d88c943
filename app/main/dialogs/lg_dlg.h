// The logical volume dialog: byte ranges of media of the device list, in order, joined into one
// new medium. The media are listed as the device tree lists them; Add takes the selected one
// with the start and size typed, as an extent row. OK builds the medium (and appends it to the
// device list) or leaves the dialog open with the reason in the output pane.
#pragma once

#include <QDialog>

class QLineEdit;
class QTableWidget;

namespace mendora {
struct DiskDevice;
}

namespace mendora::widgets {
class CMendoraCtrlCtrl;
}

namespace mendora::app {

class CMainFrame;

class CLgDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CLgDlg(CMainFrame& frame, QWidget* parent = nullptr);

  // The medium built when the dialog ended with OK, else null.
  DiskDevice* built() const { return built_; }

  // The media list (control 1115): one item per medium of the device list, in list order.
  widgets::CMendoraCtrlCtrl* mediaList() const { return media_; }

  // Cancel and the close box ask a running operation to stop, as the other operation dialogs do.
  void reject() override;

 private:
  void AddRow();
  void RemoveRow();
  void Accept();
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void FitColumns();

  CMainFrame& frame_;
  widgets::CMendoraCtrlCtrl* media_ = nullptr;
  QLineEdit* start_ = nullptr;
  QLineEdit* size_ = nullptr;
  QTableWidget* rows_ = nullptr;
  DiskDevice* built_ = nullptr;
};

}  // namespace mendora::app
