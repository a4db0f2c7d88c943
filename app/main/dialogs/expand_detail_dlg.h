// The question before a FAT volume is opened in a volume window: OK goes on, Cancel leaves the
// window empty. Its check box is carried for the later detailed listing.
#pragma once

#include <QDialog>

class QCheckBox;

namespace mendora::app {

class CExpandDetailDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CExpandDetailDlg(QWidget* parent = nullptr);

  // 1 when OK was pressed with the check box cleared, else 0.
  int flag() const { return flag_; }

 private:
  QCheckBox* check_ = nullptr;
  int flag_ = 0;
};

}  // namespace mendora::app
