#include "app/main/dialogs/expand_detail_dlg.h"

#include <QCheckBox>
#include <QLabel>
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
  auto* text = new QLabel(texts.Label(res::kCtlExpandText, ""), this);
  text->setWordWrap(true);
  layout->addWidget(text);
  check_ =
      NamedControl(new QCheckBox(texts.Label(res::kCtlExpandQuick, "Expand the details"), this),
                   res::kCtlExpandQuick);
  check_->setChecked(true);
  layout->addWidget(check_);
  const OkCancelButtons buttons =
      AddOkCancel(*this, *layout, texts, res::kCtlExpandOk, res::kCtlExpandCancel);
  connect(buttons.ok, &QPushButton::clicked, this, [this] {
    flag_ = check_->isChecked() ? 0 : 1;
    accept();
  });
}

}  // namespace mendora::app
