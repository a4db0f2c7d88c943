/*
 * Collects the output path and the packing choice for a free-space extraction and keeps both as
 * plain members once OK is pressed. The browse button fills the same line edit the user can type
 * in, and Accept() reads just that edit, so both ways end in one place.
 */
#include "app/main/dialogs/free_space_dlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/language/resource_ids.h"
#include "app/main/dialogs/dialog_support.h"

namespace mendora::app {

CFreeSpaceDlg::CFreeSpaceDlg(const QString& deviceName, const QString& partitionName,
                             QWidget* parent)
    : QDialog(parent) {
  const DialogTexts texts(res::kDlgFreeSpace);
  setWindowTitle(texts.Title("Extract free space"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(partitionName + QStringLiteral(" on ") + deviceName, this));
  layout->addWidget(new QLabel(texts.Label(res::kCtlFreeSpacePathLabel, "Output file"), this));
  auto* row = new QHBoxLayout;
  pathEdit_ = NamedControl(new QLineEdit(this), res::kCtlFreeSpacePath);
  pathEdit_->setMinimumWidth(360);
  auto* browse = NamedControl(new QPushButton(texts.Label(res::kCtlFreeSpaceBrowse, "..."), this),
                              res::kCtlFreeSpaceBrowse);
  row->addWidget(pathEdit_);
  row->addWidget(browse);
  layout->addLayout(row);
  compact_ = NamedControl(
      new QCheckBox(
          texts.Label(res::kCtlFreeSpacePacked, "Write the free blocks one after another"), this),
      res::kCtlFreeSpacePacked);
  compact_->setChecked(true);
  layout->addWidget(compact_);
  const OkCancelButtons buttons =
      AddOkCancel(*this, *layout, texts, res::kCtlFreeSpaceOk, res::kCtlFreeSpaceCancel);
  // confirmed_ is handed over next to the edit so that replaceConfirmed() can compare it with the
  // path accepted; a path changed by hand after browsing no longer equals it.
  connect(browse, &QPushButton::clicked, this, [this] {
    BrowseSavePath(this, *pathEdit_, QStringLiteral("vmdk files(*.vmdk);;All files(*.*)"),
                   QStringLiteral("vmdk"), &confirmed_);
  });
  connect(buttons.ok, &QPushButton::clicked, this, &CFreeSpaceDlg::Accept);
}

void CFreeSpaceDlg::Accept() {
  path_ = pathEdit_->text();
  // The box and the member have opposite senses: checked, as at the start, gives false.
  keepOffsets_ = !compact_->isChecked();
  // An empty path keeps the dialog open, because accept() is not reached; the next press reads
  // both controls again.
  if (path_.isEmpty()) {
    ShowMessage(this, QString::fromLatin1(kNoPathText));
    return;
  }
  accept();
}

}  // namespace mendora::app
