#include "app/main/dialogs/setting_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/language/resource_ids.h"
#include "app/main/dialogs/dialog_support.h"
#include "app/main/doc_window.h"
#include "app/main/left_tree_ctrl.h"
#include "app/main/main_frame.h"
#include "scan/region.h"

namespace mendora::app {

namespace {

constexpr const char* kUnits[] = {"Bytes", "KB", "MB", "GB", "TB"};
// From the epoch of the records' times (1904-01-01) to 1970-01-01.
constexpr std::int64_t kHfsEpochOffset = 2082844800;

QComboBox* UnitBox(QWidget* parent, std::uint32_t id) {
  auto* box = NamedControl(new QComboBox(parent), id);
  for (const char* unit : kUnits) box->addItem(QString::fromLatin1(unit));
  box->setCurrentIndex(0);
  return box;
}

QDateTimeEdit* DatePicker(QWidget* parent, std::uint32_t id, const QDateTime& value) {
  auto* picker = NamedControl(new QDateTimeEdit(parent), id);
  picker->setCalendarPopup(true);
  picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  picker->setDateTimeRange(QDateTime(QDate(1904, 1, 1), QTime(0, 0)),
                           QDateTime(QDate(2040, 2, 6), QTime(0, 0)));
  picker->setDateTime(value);
  return picker;
}

std::uint64_t FieldBytes(const QLineEdit& edit, const QComboBox& unit) {
  const std::int64_t value = RegionFieldNumber(edit.text().trimmed().toStdString());
  // Wraps like the 64-bit product it is.
  return static_cast<std::uint64_t>(value) * CSettingDlg::UnitBytes(unit.currentIndex());
}

}  // namespace

std::uint64_t CSettingDlg::UnitBytes(int index) {
  return index >= 0 && index < static_cast<int>(std::size(kUnits))
             ? std::uint64_t{1} << (10 * index)
             : 1;
}

std::uint32_t CSettingDlg::HfsTimeOf(std::int64_t secondsSince1970) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(secondsSince1970 + kHfsEpochOffset));
}

CSettingDlg::CSettingDlg(CMainFrame* frame, QWidget* parent) : QWidget(parent), frame_(frame) {
  const DialogTexts texts(res::kDlgSettings);
  auto* layout = new QVBoxLayout(this);

  sizeFilter_ =
      NamedControl(new QCheckBox(texts.Label(res::kCtlSettingsSizeFilter, "Filter by size"), this),
                   res::kCtlSettingsSizeFilter);
  layout->addWidget(sizeFilter_);
  auto* sizes = new QGridLayout;
  minimum_ = NamedControl(new QLineEdit(this), res::kCtlSettingsMinimum);
  minimumUnit_ = UnitBox(this, res::kCtlSettingsMinimumUnit);
  maximum_ = NamedControl(new QLineEdit(this), res::kCtlSettingsMaximum);
  maximumUnit_ = UnitBox(this, res::kCtlSettingsMaximumUnit);
  sizes->addWidget(new QLabel(texts.Label(res::kCtlSettingsMinimumLabel, "Smallest size"), this), 0,
                   0);
  sizes->addWidget(minimum_, 0, 1);
  sizes->addWidget(minimumUnit_, 0, 2);
  sizes->addWidget(new QLabel(texts.Label(res::kCtlSettingsMaximumLabel, "Largest size"), this), 1,
                   0);
  sizes->addWidget(maximum_, 1, 1);
  sizes->addWidget(maximumUnit_, 1, 2);
  sizes->setColumnStretch(1, 1);
  layout->addLayout(sizes);

  dateFilter_ =
      NamedControl(new QCheckBox(texts.Label(res::kCtlSettingsDateFilter, "Filter by date"), this),
                   res::kCtlSettingsDateFilter);
  layout->addWidget(dateFilter_);
  auto* dates = new QGridLayout;
  const QDate today = QDate::currentDate();
  earliest_ = DatePicker(this, res::kCtlSettingsEarliest, QDateTime(today, QTime(0, 0)));
  latest_ = DatePicker(this, res::kCtlSettingsLatest, QDateTime(today, QTime(23, 59, 59)));
  dates->addWidget(new QLabel(texts.Label(res::kCtlSettingsEarliestLabel, "From"), this), 0, 0);
  dates->addWidget(earliest_, 0, 1);
  dates->addWidget(new QLabel(texts.Label(res::kCtlSettingsLatestLabel, "To"), this), 1, 0);
  dates->addWidget(latest_, 1, 1);
  dates->setColumnStretch(1, 1);
  layout->addLayout(dates);

  auto* names = new QGridLayout;
  nameMode_ = NamedControl(new QComboBox(this), res::kCtlSettingsNameMode);
  for (std::uint32_t mode = 0; mode < 4; ++mode)
    nameMode_->addItem(lang::Tr(res::kStrNameMode0 + mode));
  nameMode_->setCurrentIndex(0);
  pattern_ = NamedControl(new QLineEdit(this), res::kCtlSettingsNamePattern);
  pattern_->setEnabled(false);
  names->addWidget(new QLabel(texts.Label(res::kCtlSettingsNameLabel, "Name"), this), 0, 0);
  names->addWidget(nameMode_, 0, 1);
  names->addWidget(pattern_, 1, 1);
  names->setColumnStretch(1, 1);
  layout->addLayout(names);

  const auto check = [&](std::uint32_t id, const char* fallback) {
    auto* box = NamedControl(new QCheckBox(texts.Label(id, fallback), this), id);
    box->setChecked(true);
    layout->addWidget(box);
    return box;
  };
  deleted_ = check(res::kCtlSettingsDeleted, "Deleted files and folders");
  existing_ = check(res::kCtlSettingsExisting, "Existing files and folders");
  structure_ = check(res::kCtlSettingsStructure, "Keep the folder structure");
  refresh_ = check(res::kCtlSettingsRefresh, "Refresh the file list");
  slack_ = check(res::kCtlSettingsExamineSlack, "Examine the slack of catalog nodes (at Reload)");

  auto* row = new QHBoxLayout;
  row->addStretch();
  apply_ = NamedControl(new QPushButton(texts.Label(res::kCtlSettingsApply, "Apply"), this),
                        res::kCtlSettingsApply);
  row->addWidget(apply_);
  layout->addLayout(row);
  layout->addStretch(1);

  connect(sizeFilter_, &QCheckBox::clicked, this, &CSettingDlg::EnableControls);
  connect(dateFilter_, &QCheckBox::clicked, this, &CSettingDlg::EnableControls);
  connect(nameMode_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index < 0) return;
    pattern_->clear();
    pattern_->setEnabled(index > 0);
  });
  connect(apply_, &QPushButton::clicked, this, &CSettingDlg::Apply);
  EnableControls();
}

void CSettingDlg::EnableControls() {
  const bool size = sizeFilter_->isChecked();
  for (QWidget* control :
       std::initializer_list<QWidget*>{minimum_, minimumUnit_, maximum_, maximumUnit_})
    control->setEnabled(size);
  const bool date = dateFilter_->isChecked();
  earliest_->setEnabled(date);
  latest_->setEnabled(date);
}

bool CSettingDlg::examineSlack() const { return slack_->isChecked(); }

const FileFilter& CSettingDlg::BuildFilter() {
  const auto bit = [this](std::uint8_t mask, const QCheckBox* box) {
    filter_.options = static_cast<std::uint8_t>(box->isChecked() ? filter_.options | mask
                                                                 : filter_.options & ~mask);
  };
  bit(FileFilter::kShowCurrent, existing_);
  bit(FileFilter::kShowMarked, deleted_);
  bit(FileFilter::kOptionUnused, structure_);
  if (sizeFilter_->isChecked()) {
    filter_.minSize = FieldBytes(*minimum_, *minimumUnit_);
    filter_.maxSize = FieldBytes(*maximum_, *maximumUnit_);
  } else {
    filter_.minSize = 0;
    filter_.maxSize = ~std::uint64_t{0};
  }
  if (dateFilter_->isChecked()) {
    if (earliest_->dateTime().isValid())
      filter_.earliestTime = HfsTimeOf(earliest_->dateTime().toSecsSinceEpoch());
    if (latest_->dateTime().isValid())
      filter_.latestTime = HfsTimeOf(latest_->dateTime().toSecsSinceEpoch());
  } else {
    filter_.earliestTime = 0;
    filter_.latestTime = ~std::uint32_t{0};
  }
  const int mode = nameMode_->currentIndex();
  filter_.nameMode = static_cast<std::uint8_t>(mode < 0 ? 0 : mode);
  filter_.namePattern = filter_.nameMode != 0 ? pattern_->text().toStdString() : std::string();
  return filter_;
}

void CSettingDlg::Apply() {
  BuildFilter();
  if (frame_ == nullptr) return;
  CMendoraDocWnd* doc = frame_->ActiveDocument();
  if (doc == nullptr || doc->isDeviceWindow() || doc->tree() == nullptr) return;
  CMendoraLeftTreeCtrl& tree = *doc->tree();
  tree.filter = filter_;
  ++tree.filterGeneration;
  tree.Refilter();
}

}  // namespace mendora::app
