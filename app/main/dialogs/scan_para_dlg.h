// The parameters of a partition scan: whether file contents are searched as well, for which
// types, and where the scan information is saved afterwards.
#pragma once

#include <QDialog>
#include <QString>

#include "device/disk_device.h"
#include "scan/file_types.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace mendora::app {

struct ScanParaChoice {
  bool signatures = false;        // also search content signatures
  FileTypeSelection selection{};  // the types searched for then
  QString savePath;               // empty: no save
  bool replaceConfirmed = false;  // the save path was chosen where replacing it was asked
};

class CScanParaDlg : public QDialog {
  Q_OBJECT
 public:
  // last: the choice of the previous scan, shown again (the save box starts cleared).
  CScanParaDlg(const PartitionEntry& partition, const ScanParaChoice& last,
               QWidget* parent = nullptr);

  const ScanParaChoice& choice() const { return choice_; }

 private:
  void Start();

  QCheckBox* signatures_ = nullptr;
  QPushButton* types_ = nullptr;
  QCheckBox* save_ = nullptr;
  QLineEdit* savePath_ = nullptr;
  QPushButton* browse_ = nullptr;
  QString confirmed_;
  ScanParaChoice choice_;
};

}  // namespace mendora::app
