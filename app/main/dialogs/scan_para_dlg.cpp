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
#include "scan/deep_scan.h"

namespace mendora::app {

namespace {

void SetBit(std::uint8_t& options, std::uint8_t bit, bool on) {
  options = static_cast<std::uint8_t>(on ? options | bit : options & ~bit);
}

}  // namespace

bool ScanParaChoice::signatures() const { return (options & kScanSignatures) != 0; }

CScanParaDlg::CScanParaDlg(DiskDevice& device, const PartitionEntry& partition,
                           const ScanParaChoice& last, QWidget* parent)
    : QDialog(parent), device_(device), partition_(partition), choice_(last) {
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

  // The save box starts cleared, so the save bit does too; the signature choice is kept.
  SetBit(choice_.options, kScanSave, false);
  choice_.savePath.clear();
  signatures_->setChecked(choice_.signatures());
  types_->setEnabled(choice_.signatures());
  savePath_->setEnabled(false);
  browse_->setEnabled(false);
  connect(signatures_, &QCheckBox::toggled, this, [this](bool on) {
    SetBit(choice_.options, kScanSignatures, on);
    types_->setEnabled(on);
  });
  connect(save_, &QCheckBox::toggled, this, [this](bool on) {
    SetBit(choice_.options, kScanSave, on);
    if (!on) savePath_->clear();
    savePath_->setEnabled(on);
    browse_->setEnabled(on);
  });
  connect(types_, &QPushButton::clicked, this, [this] {
    CFileTypeDlg types(this);
    if (types.exec() == QDialog::Accepted) {
      choice_.selection = types.selection();
      choice_.ends = types.ends();
    }
  });
  connect(browse_, &QPushButton::clicked, this, [this] {
    BrowseSavePath(this, *savePath_, QStringLiteral("mndscn files (*.mndscn);;All files (*)"),
                   QStringLiteral("mndscn"), &confirmed_);
  });

  const OkCancelButtons buttons =
      AddOkCancel(*this, *layout, texts, res::kCtlScanStart, res::kCtlScanCancel, "Start");
  buttons.ok->setText(lang::Tr(res::kStrScanStart));
  connect(buttons.ok, &QPushButton::clicked, this, [this] { Start(false); });
  secondStart_ = NamedControl(
      new QPushButton(texts.Label(res::kCtlScanStartSecond, "Start again"), this),
      res::kCtlScanStartSecond);
  secondStart_->setEnabled(false);
  secondStart_->setAutoDefault(false);
  // Between the first start button and Cancel, in the row AddOkCancel added last.
  if (auto* row = qobject_cast<QBoxLayout*>(layout->itemAt(layout->count() - 1)->layout()))
    row->insertWidget(row->indexOf(buttons.ok) + 1, secondStart_);
  connect(secondStart_, &QPushButton::clicked, this, [this] { Start(true); });
}

void CScanParaDlg::Start(bool second) {
  const QString path = savePath_->text();
  if ((choice_.options & kScanSave) != 0 && path.isEmpty()) {
    ShowMessage(this, QString::fromLatin1(kNoPathText));
    return;
  }
  choice_.savePath = (choice_.options & kScanSave) != 0 ? path : QString();
  choice_.replaceConfirmed = !choice_.savePath.isEmpty() && choice_.savePath == confirmed_;
  SetBit(choice_.options, kScanSecondStart, second);
  removed_ = RemoveEarlierRebuiltCopy(device_, partition_, choice_.signatures());
  accept();
}

}  // namespace mendora::app
