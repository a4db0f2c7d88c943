// The file types a content-signature search looks for: one check box per type, all checked
// when the dialog opens.
#pragma once

#include <QDialog>

#include "scan/file_types.h"

class QListWidget;

namespace mendora::app {

class CFileTypeDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CFileTypeDlg(QWidget* parent = nullptr);

  // The checked types, by type number; set when the dialog ends with OK.
  const FileTypeSelection& selection() const { return selection_; }
  void SetAll(bool checked);

 private:
  QListWidget* list_ = nullptr;
  FileTypeSelection selection_{};
};

}  // namespace mendora::app
