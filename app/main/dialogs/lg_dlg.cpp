#include "app/main/dialogs/lg_dlg.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <optional>
#include <vector>

#include "app/bridge/report_bridge.h"
#include "app/language/images.h"
#include "app/language/language_pack.h"
#include "app/language/resource_ids.h"
#include "app/main/dialogs/dialog_support.h"
#include "app/main/main_frame.h"
#include "device/logical_volume.h"
#include "app/widgets/tree_list_ctrl.h"
#include "device/operation/operation.h"
#include "hfsplus/display_text.h"

namespace mendora::app {

namespace {

constexpr const char* kLogicVolumeKind = "Logic Volume";
constexpr const char* kParameterErrorText = "Paramer error";
constexpr int kMediaColumns = 5;
const QColor kMediumColor(0, 0, 60);  // as the device tree shows media

// A whole decimal number of bytes, not negative; an empty text is 0 when allowed.
std::optional<std::int64_t> ByteCount(const QString& text, bool emptyIsZero) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return emptyIsZero ? std::optional<std::int64_t>(0) : std::nullopt;
  bool ok = false;
  const qlonglong value = trimmed.toLongLong(&ok, 10);
  if (!ok || value < 0) return std::nullopt;
  return value;
}

}  // namespace

CLgDlg::CLgDlg(CMainFrame& frame, QWidget* parent) : QDialog(parent), frame_(frame) {
  const DialogTexts texts(res::kDlgLogicalVolumes);
  setWindowTitle(texts.Title("Logical volume"));
  auto* layout = new QVBoxLayout(this);

  // The media, with the device tree's columns, texts and image.
  media_ = NamedControl(new widgets::CMendoraCtrlCtrl(this), res::kCtlLvDevices);
  media_->SetImageList(lang::TreeImages());
  for (int column = 0; column < kMediaColumns; ++column)
    media_->InsertColumn(lang::Tr(res::kStrDeviceColumn0 + static_cast<std::uint32_t>(column)), 80);
  for (const DiskDevice& d : frame_.devices()) {
    widgets::CMendoraCtrlItem* item = media_->InsertItem(QString::fromStdString(d.displayName));
    if (item == nullptr) break;
    media_->SetItemTextColor(item, kMediumColor);
    media_->SetItemImage(item, res::kImageMedium);
    media_->SetItemText(item, 1, QString::fromStdString(d.idText));
    media_->SetItemText(item, 2, QString::fromStdString(d.path));
    media_->SetItemText(item, 3, QStringLiteral("0"));
    media_->SetItemText(item, 4, QString::fromStdString(FormatSize(static_cast<std::int64_t>(d.sizeBytes))));
  }
  layout->addWidget(new QLabel(texts.Label(res::kCtlLvMediaLabel, "Media"), this));
  layout->addWidget(media_, 1);

  auto* grid = new QGridLayout;
  start_ = NamedControl(new QLineEdit(QStringLiteral("0"), this), res::kCtlLvStart);
  size_ = NamedControl(new QLineEdit(QStringLiteral("0"), this), res::kCtlLvSize);
  grid->addWidget(new QLabel(texts.Label(res::kCtlLvStartLabel, "Start (bytes)"), this), 0, 0);
  grid->addWidget(start_, 0, 1);
  grid->addWidget(new QLabel(texts.Label(res::kCtlLvSizeLabel, "Size (bytes)"), this), 1, 0);
  grid->addWidget(size_, 1, 1);
  auto* add = NamedControl(new QPushButton(texts.Label(res::kCtlLvAdd, "Add"), this), res::kCtlLvAdd);
  auto* remove =
      NamedControl(new QPushButton(texts.Label(res::kCtlLvRemove, "Remove"), this), res::kCtlLvRemove);
  grid->addWidget(add, 0, 2);
  grid->addWidget(remove, 1, 2);
  layout->addLayout(grid);
  connect(add, &QPushButton::clicked, this, &CLgDlg::AddRow);
  connect(remove, &QPushButton::clicked, this, &CLgDlg::RemoveRow);

  layout->addWidget(new QLabel(texts.Label(res::kCtlLvRangesLabel, "Ranges, in order"), this));
  rows_ = NamedControl(new QTableWidget(0, 3, this), res::kCtlLvRows);
  rows_->setHorizontalHeaderLabels(
      {QStringLiteral("Device"), QStringLiteral("Start"), QStringLiteral("size")});
  rows_->setSelectionBehavior(QAbstractItemView::SelectRows);
  rows_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  rows_->setShowGrid(true);
  rows_->verticalHeader()->hide();
  layout->addWidget(rows_, 1);

  const OkCancelButtons buttons = AddOkCancel(*this, *layout, texts, res::kCtlLvOk, res::kCtlLvCancel);
  buttons.ok->setDefault(false);
  connect(buttons.ok, &QPushButton::clicked, this, &CLgDlg::Accept);
  resize(640, 520);
}

// The media list: a third of its width for the name, a sixth for each other column; the
// extent list: half for the medium, a quarter each for start and size.
void CLgDlg::FitColumns() {
  // The lists' own widths: their viewports are laid out only once they are shown.
  const int media = media_->contentsRect().width();
  media_->SetColumnWidth(0, std::max(1, media / 3));
  for (int column = 1; column < kMediaColumns; ++column) media_->SetColumnWidth(column, std::max(1, media / 6));
  const int rows = rows_->contentsRect().width();
  rows_->setColumnWidth(0, rows / 2);
  rows_->setColumnWidth(1, rows / 4);
  rows_->setColumnWidth(2, rows / 4);
}

void CLgDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FitColumns();
}

void CLgDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FitColumns();
}

void CLgDlg::AddRow() {
  // The view has a current item as soon as it has the focus; only a selected one counts.
  const std::vector<widgets::CMendoraCtrlItem*> chosen = media_->GetSelectedItems();
  if (chosen.empty()) return;
  widgets::CMendoraCtrlItem* selected = chosen.front();
  // The size is needed; the start may be left empty (it counts as 0). Both are whole byte
  // counts, so that OK never meets a range it cannot read as one.
  if (!ByteCount(size_->text(), false) || !ByteCount(start_->text(), true)) {
    SendLog(frame_.messages(), kLogicVolumeKind, kParameterErrorText, kLogWarning);
    return;
  }
  const int row = rows_->rowCount();
  rows_->insertRow(row);
  rows_->setItem(row, 0, new QTableWidgetItem(media_->GetItemText(selected, 0)));
  rows_->setItem(row, 1, new QTableWidgetItem(start_->text().trimmed()));
  rows_->setItem(row, 2, new QTableWidgetItem(size_->text().trimmed()));
}

void CLgDlg::RemoveRow() {
  const int row = rows_->currentRow();
  if (row >= 0) rows_->removeRow(row);
}

void CLgDlg::Accept() {
  g_cancelRequest.store(0);
  std::vector<LogicalVolumeRow> rows;
  for (int r = 0; r < rows_->rowCount(); ++r) {
    LogicalVolumeRow row;
    row.device = FindDeviceByName(frame_.devices(), rows_->item(r, 0)->text().toStdString());
    row.start = ByteCount(rows_->item(r, 1)->text(), true).value_or(-1);
    row.size = ByteCount(rows_->item(r, 2)->text(), false).value_or(-1);
    rows.push_back(row);
  }
  // No rows, a medium gone from the list meanwhile, or a member that does not open: the
  // engine says which, and the rows stay for the user to correct.
  built_ = BuildLogicalVolume(rows, frame_.devices(), frame_.messages());
  if (built_ != nullptr) accept();
}

void CLgDlg::reject() {
  g_cancelRequest.store(1);
  QDialog::reject();
}

}  // namespace mendora::app
