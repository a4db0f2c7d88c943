#include "app/main/dialogs/file_type_dlg.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/language/resource_ids.h"
#include "app/main/dialogs/dialog_support.h"

namespace mendora::app {

CFileTypeDlg::CFileTypeDlg(QWidget* parent) : QDialog(parent) {
  const DialogTexts texts(res::kDlgFileTypes);
  setWindowTitle(texts.Title("File types"));
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  for (const FileType& type : kFileTypes) {
    auto* item =
        new QListWidgetItem(QString::fromLatin1(type.name.data(), type.name.size()), list_);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
  }
  layout->addWidget(list_);
  auto* commands = new QHBoxLayout;
  auto* all =
      NamedControl(new QPushButton(texts.Label(res::kCtlFileTypesSelectAll, "Select all"), this),
                   res::kCtlFileTypesSelectAll);
  auto* none =
      NamedControl(new QPushButton(texts.Label(res::kCtlFileTypesClearAll, "Clear all"), this),
                   res::kCtlFileTypesClearAll);
  commands->addWidget(all);
  commands->addWidget(none);
  commands->addStretch();
  layout->addLayout(commands);
  const OkCancelButtons buttons =
      AddOkCancel(*this, *layout, texts, res::kCtlFileTypesOk, res::kCtlFileTypesCancel);
  connect(all, &QPushButton::clicked, this, [this] { SetAll(true); });
  connect(none, &QPushButton::clicked, this, [this] { SetAll(false); });
  connect(buttons.ok, &QPushButton::clicked, this, [this] {
    for (int row = 0; row < list_->count(); ++row)
      selection_[static_cast<std::size_t>(row)] = list_->item(row)->checkState() == Qt::Checked;
    accept();
  });
  SetAll(true);
}

void CFileTypeDlg::SetAll(bool checked) {
  for (int row = 0; row < list_->count(); ++row)
    list_->item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

}  // namespace mendora::app
