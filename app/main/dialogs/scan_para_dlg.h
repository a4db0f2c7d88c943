// The parameters of a partition scan: whether file contents are searched as well, for which
// types, and where the scan information is saved afterwards. Its start buttons remove the
// earlier rebuilt copy of the partition before the scan begins.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

#include "device/disk_device.h"
#include "scan/file_types.h"
#include "scan/signatures.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace mendora::app {

struct ScanParaChoice {
  std::uint8_t options = 0;       // kScanSecondStart, kScanSave, kScanSignatures (scan/deep_scan.h)
  FileTypeSelection selection{};  // the types searched for with kScanSignatures
  QString savePath;               // empty: no save
  bool replaceConfirmed = false;  // the save path was chosen where replacing it was asked
  HitEnds ends = HitEnds::Structure;  // how the signature hits are sized

  bool signatures() const;
};

class CScanParaDlg : public QDialog {
  Q_OBJECT
 public:
  // last: the choice of the previous scan, shown again (the save box starts cleared). Starting
  // removes the earlier rebuilt copy of partition (and, with signatures, its file types) from
  // device.
  CScanParaDlg(DiskDevice& device, const PartitionEntry& partition, const ScanParaChoice& last,
               QWidget* parent = nullptr);

  const ScanParaChoice& choice() const { return choice_; }
  // Whether a start button removed an earlier copy.
  bool removedEarlierCopy() const { return removed_; }

 private:
  void Start(bool second);

  DiskDevice& device_;
  const PartitionEntry& partition_;
  QCheckBox* signatures_ = nullptr;
  QPushButton* types_ = nullptr;
  QCheckBox* save_ = nullptr;
  QLineEdit* savePath_ = nullptr;
  QPushButton* browse_ = nullptr;
  QPushButton* secondStart_ = nullptr;
  QString confirmed_;
  ScanParaChoice choice_;
  bool removed_ = false;
};

}  // namespace mendora::app
