// The file types a content-signature search looks for: a check tree of four groups (pictures,
// video, audio, documents and archives) with their types below, everything checked when the
// dialog opens; Select all and Clear all set every item. A check box keeps the sizes of the
// old rule (the header's size or up to the next hit) instead of the ends found from each
// file's structure.
#pragma once

#include <QDialog>

#include "scan/file_types.h"
#include "scan/signatures.h"

namespace mendora {
class CMutiTreeCtrl;
}

class QCheckBox;

namespace mendora::app {

class CFileTypeDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CFileTypeDlg(QWidget* parent = nullptr);

  // The checked types, by type number; set when the dialog ends with OK.
  const FileTypeSelection& selection() const { return selection_; }
  // How the hits are sized; set when the dialog ends with OK.
  HitEnds ends() const { return ends_; }
  // Select all (checked) or Clear all: every item, groups and types.
  void SetAll(bool checked);
  CMutiTreeCtrl* tree() const { return tree_; }

 private:
  void Accept();

  CMutiTreeCtrl* tree_ = nullptr;
  QCheckBox* ruleSizes_ = nullptr;
  FileTypeSelection selection_{};
  HitEnds ends_ = HitEnds::Structure;
};

}  // namespace mendora::app
