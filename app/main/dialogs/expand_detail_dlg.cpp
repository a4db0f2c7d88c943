#include "app/main/dialogs/expand_detail_dlg.h"

#include <QCheckBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/language/resource_ids.h"
#include "app/main/dialogs/dialog_support.h"

namespace mendora::app {

CExpandDetailDlg::CExpandDetailDlg(QWidget* parent) : QDialog(parent) {
  const DialogTexts texts(res::kDlgExpandDetail);
  setWindowTitle(texts.Title("Expand"));
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  auto* layout = new QVBoxLayout(this);
  check_ = NamedControl(
      new QCheckBox(texts.Label(res::kCtlExpandDetailCheck, "Expand the details"), this),
      res::kCtlExpandDetailCheck);
  check_->setChecked(true);
  layout->addWidget(check_);
  const OkCancelButtons buttons = AddOkCancel(*this, *layout, texts, res::kCtlExpandDetailOk,
                                              res::kCtlExpandDetailCancel);
  connect(buttons.ok, &QPushButton::clicked, this, [this] {
    flag_ = check_->isChecked() ? 0 : 1;
    accept();
  });
}

}  // namespace mendora::app
