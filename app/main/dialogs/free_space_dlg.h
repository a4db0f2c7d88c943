// The target of a free-space extraction: the output file and whether the free blocks are
// written one after another (the check box, on at start) or each at its offset in the volume.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;

namespace mendora::app {

class CFreeSpaceDlg : public QDialog {
  Q_OBJECT
 public:
  // deviceName and partitionName say what is extracted.
  CFreeSpaceDlg(const QString& deviceName, const QString& partitionName, QWidget* parent = nullptr);

  QString path() const { return path_; }
  // 1 when the check box was cleared: each free block at its offset in the volume.
  bool keepOffsets() const { return keepOffsets_; }
  // The path was chosen in the browse dialog, which asked before replacing the file.
  bool replaceConfirmed() const { return path_ == confirmed_; }

 private:
  void Accept();

  QLineEdit* pathEdit_ = nullptr;
  QCheckBox* compact_ = nullptr;
  QString path_;
  QString confirmed_;
  bool keepOffsets_ = false;
};

}  // namespace mendora::app
