#include "app/main/dialogs/create_region_dlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/language/resource_ids.h"
#include "app/main/dialogs/dialog_support.h"
#include "hfsplus/display_text.h"
#include "scan/region.h"

namespace mendora::app {

namespace {

QComboBox* UnitBox(QWidget* parent, std::uint32_t id) {
  auto* box = NamedControl(new QComboBox(parent), id);
  for (std::string_view unit : kRegionUnitNames)
    box->addItem(QString::fromLatin1(unit.data(), static_cast<qsizetype>(unit.size())));
  box->setCurrentIndex(static_cast<int>(RegionUnit::Bytes));
  return box;
}

}  // namespace

CCreateRegionDlg::CCreateRegionDlg(std::uint64_t mediumBytes, std::uint32_t sectorSize,
                                   QWidget* parent)
    : QDialog(parent), mediumBytes_(mediumBytes), sectorSize_(sectorSize) {
  const DialogTexts texts(res::kDlgCreateRegion);
  setWindowTitle(texts.Title("Create region"));
  auto* layout = new QVBoxLayout(this);
  const std::uint64_t sectors = sectorSize == 0 ? 0 : mediumBytes / sectorSize;
  layout->addWidget(NamedControl(
      new QLabel(
          QStringLiteral("size: %1(%2 sectors)")
              .arg(QString::fromStdString(FormatSize(static_cast<std::int64_t>(mediumBytes))))
              .arg(sectors),
          this),
      res::kCtlRegionMediumSize));
  auto* grid = new QGridLayout;
  startEdit_ = NamedControl(new QLineEdit(this), res::kCtlRegionStart);
  startUnit_ = UnitBox(this, res::kCtlRegionStartUnit);
  sizeEdit_ = NamedControl(new QLineEdit(this), res::kCtlRegionSize);
  sizeUnit_ = UnitBox(this, res::kCtlRegionSizeUnit);
  grid->addWidget(new QLabel(texts.Label(res::kCtlRegionStartLabel, "Start"), this), 0, 0);
  grid->addWidget(startEdit_, 0, 1);
  grid->addWidget(startUnit_, 0, 2);
  grid->addWidget(new QLabel(texts.Label(res::kCtlRegionSizeLabel, "Size"), this), 1, 0);
  grid->addWidget(sizeEdit_, 1, 1);
  grid->addWidget(sizeUnit_, 1, 2);
  layout->addLayout(grid);
  const OkCancelButtons buttons =
      AddOkCancel(*this, *layout, texts, res::kCtlRegionOk, res::kCtlRegionCancel);
  connect(buttons.ok, &QPushButton::clicked, this, &CCreateRegionDlg::Accept);
}

void CCreateRegionDlg::Accept() {
  const std::optional<RegionRange> range = CheckRegionDialog(
      startEdit_->text().toStdString(), static_cast<RegionUnit>(startUnit_->currentIndex()),
      sizeEdit_->text().toStdString(), static_cast<RegionUnit>(sizeUnit_->currentIndex()),
      mediumBytes_, sectorSize_);
  if (!range) {
    ShowMessage(this, QString::fromLatin1(kRegionParameterError.data(),
                                          static_cast<qsizetype>(kRegionParameterError.size())));
    return;
  }
  start_ = range->start;
  size_ = range->size;
  accept();
}

}  // namespace mendora::app
