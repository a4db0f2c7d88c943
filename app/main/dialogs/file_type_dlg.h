// The file types a content-signature search looks for: a check tree of four groups (pictures,
// video, audio, documents and archives) with their types below, everything checked when the
// dialog opens; Select all and Clear all set every item.
#pragma once

#include <QDialog>

#include "scan/file_types.h"

namespace mendora {
class CMutiTreeCtrl;
}

namespace mendora::app {

class CFileTypeDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CFileTypeDlg(QWidget* parent = nullptr);

  // The checked types, by type number; set when the dialog ends with OK.
  const FileTypeSelection& selection() const { return selection_; }
  // Select all (checked) or Clear all: every item, groups and types.
  void SetAll(bool checked);
  CMutiTreeCtrl* tree() const { return tree_; }

 private:
  void Accept();

  CMutiTreeCtrl* tree_ = nullptr;
  FileTypeSelection selection_{};
};

}  // namespace mendora::app
