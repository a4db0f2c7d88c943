#include "app/main/dialogs/scan_para_dlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/language/resource_ids.h"
#include "app/main/dialogs/dialog_support.h"
#include "app/main/dialogs/file_type_dlg.h"
#include "hfsplus/display_text.h"

namespace mendora::app {

CScanParaDlg::CScanParaDlg(const PartitionEntry& partition, const ScanParaChoice& last,
                           QWidget* parent)
    : QDialog(parent), choice_(last) {
  const DialogTexts texts(res::kDlgScanParameters);
  setWindowTitle(texts.Title("Scan partition"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(
      NamedControl(new QLabel(QStringLiteral("Scanning from %1")
                                  .arg(QString::fromStdString(FormatSize(partition.start))),
                              this),
                   res::kCtlScanFrom));
  layout->addWidget(
      NamedControl(new QLabel(QStringLiteral("Scanning size %1")
                                  .arg(QString::fromStdString(FormatSize(partition.size))),
                              this),
                   res::kCtlScanSize));

  auto* grid = new QGridLayout;
  signatures_ = NamedControl(
      new QCheckBox(texts.Label(res::kCtlScanSignatures, "Also search file contents"), this),
      res::kCtlScanSignatures);
  types_ = NamedControl(new QPushButton(texts.Label(res::kCtlScanFileTypes, "File types..."), this),
                        res::kCtlScanFileTypes);
  save_ =
      NamedControl(new QCheckBox(texts.Label(res::kCtlScanSave, "Save the scan information"), this),
                   res::kCtlScanSave);
  savePath_ = NamedControl(new QLineEdit(this), res::kCtlScanSavePath);
  savePath_->setMinimumWidth(320);
  browse_ = NamedControl(new QPushButton(texts.Label(res::kCtlScanBrowse, "..."), this),
                         res::kCtlScanBrowse);
  grid->addWidget(signatures_, 0, 0);
  grid->addWidget(types_, 0, 2);
  grid->addWidget(save_, 1, 0);
  grid->addWidget(new QLabel(texts.Label(res::kCtlScanPathLabel, "Scan information file"), this), 2,
                  0);
  grid->addWidget(savePath_, 2, 1);
  grid->addWidget(browse_, 2, 2);
  layout->addLayout(grid);

  signatures_->setChecked(last.signatures);
  types_->setEnabled(last.signatures);
  savePath_->setEnabled(false);
  browse_->setEnabled(false);
  connect(signatures_, &QCheckBox::toggled, types_, &QPushButton::setEnabled);
  connect(save_, &QCheckBox::toggled, this, [this](bool on) {
    if (!on) savePath_->clear();
    savePath_->setEnabled(on);
    browse_->setEnabled(on);
  });
  connect(types_, &QPushButton::clicked, this, [this] {
    CFileTypeDlg types(this);
    if (types.exec() == QDialog::Accepted) choice_.selection = types.selection();
  });
  connect(browse_, &QPushButton::clicked, this, [this] {
    BrowseSavePath(this, *savePath_, QStringLiteral("mndscn files (*.mndscn);;All files (*)"),
                   QStringLiteral("mndscn"), &confirmed_);
  });

  const OkCancelButtons buttons =
      AddOkCancel(*this, *layout, texts, res::kCtlScanStart, res::kCtlScanCancel, "Start");
  buttons.ok->setText(lang::Tr(res::kStrScanStart));
  connect(buttons.ok, &QPushButton::clicked, this, &CScanParaDlg::Start);
}

void CScanParaDlg::Start() {
  const QString path = save_->isChecked() ? savePath_->text() : QString();
  if (save_->isChecked() && path.isEmpty()) {
    ShowMessage(this, QString::fromLatin1(kNoPathText));
    return;
  }
  choice_.signatures = signatures_->isChecked();
  choice_.savePath = path;
  choice_.replaceConfirmed = !path.isEmpty() && path == confirmed_;
  accept();
}

}  // namespace mendora::app
