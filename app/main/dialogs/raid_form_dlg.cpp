#include "app/main/dialogs/raid_form_dlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "app/bridge/report_bridge.h"
#include "app/language/language_pack.h"
#include "app/language/resource_ids.h"
#include "app/main/dialogs/dialog_support.h"
#include "app/main/doc_window.h"
#include "app/main/left_tree_ctrl.h"
#include "app/main/main_frame.h"
#include "device/raid_grid.h"

namespace mendora::app {

namespace {

constexpr int kRaidTypes = 5;
constexpr int kParityLayouts = 4;
constexpr const char* kBlockSizeNames[] = {"512 B", "1 KB",   "2 KB",   "4 KB",  "8 KB",  "16 KB",
                                           "32 KB", "64 KB",  "128 KB", "256 KB", "512 KB", "1 MB",
                                           "2 MB",  "4 MB",   "8 MB",   "16 MB", "32 MB"};
constexpr int kDefaultBlockSizeIndex = 7;

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CRaidFormDlg::CRaidFormDlg(CMainFrame& frame, QWidget* parent) : QWidget(parent), frame_(frame) {
  const DialogTexts texts(res::kDlgRaidForm);
  const DialogTexts parameterTexts(res::kDlgRaidParameters);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* title = new QLabel(texts.Title("Virtual RAID"), this);
  title->setAlignment(Qt::AlignHCenter);
  layout->addWidget(title);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  members_ = NamedControl(new QTreeWidget(splitter), res::kCtlRaidMembers);
  members_->setColumnCount(5);
  members_->setHeaderLabels({lang::Tr(res::kStrRaidMemberColumn0), lang::Tr(res::kStrRaidMemberColumn0 + 1),
                             lang::Tr(res::kStrRaidMemberColumn0 + 2), lang::Tr(res::kStrRaidMemberColumn0 + 3),
                             lang::Tr(res::kStrRaidMemberSize)});
  members_->setRootIsDecorated(false);
  members_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  members_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(members_, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    if (std::unique_ptr<QMenu> menu = MemberMenu())
      menu->exec(members_->viewport()->mapToGlobal(point));
  });

  auto* lower = new QWidget(splitter);
  auto* lowerLayout = new QHBoxLayout(lower);
  lowerLayout->setContentsMargins(0, 0, 0, 0);
  grid_ = NamedControl(new QTableWidget(lower), res::kCtlRaidGrid);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionMode(QAbstractItemView::NoSelection);
  grid_->verticalHeader()->hide();
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  lowerLayout->addWidget(grid_, 1);

  auto* parameters = new QFormLayout;
  type_ = NamedControl(new QComboBox(lower), res::kCtlRaidType);
  for (int i = 0; i < kRaidTypes; ++i) type_->addItem(lang::Tr(res::kStrRaidType0 + i));
  blockSize_ = NamedControl(new QComboBox(lower), res::kCtlRaidBlockSize);
  for (const char* name : kBlockSizeNames) blockSize_->addItem(QString::fromLatin1(name));
  blockSize_->setCurrentIndex(kDefaultBlockSizeIndex);
  parity_ = NamedControl(new QComboBox(lower), res::kCtlRaidParity);
  for (int i = 0; i < kParityLayouts; ++i) parity_->addItem(lang::Tr(res::kStrParityLayout0 + i));
  offset_ = NamedControl(new QLineEdit(QStringLiteral("0"), lower), res::kCtlRaidOffset);
  delay_ = NamedControl(new QLineEdit(QStringLiteral("16"), lower), res::kCtlRaidDelay);
  parameters->addRow(parameterTexts.Label(res::kCtlRaidTypeLabel, "RAID type"), type_);
  parameters->addRow(parameterTexts.Label(res::kCtlRaidBlockSizeLabel, "Block size"), blockSize_);
  parameters->addRow(parameterTexts.Label(res::kCtlRaidParityLabel, "Parity layout"), parity_);
  parameters->addRow(parameterTexts.Label(res::kCtlRaidOffsetLabel, "Offset (bytes)"), offset_);
  parameters->addRow(parameterTexts.Label(res::kCtlRaidDelayLabel, "Parity delay (rows)"), delay_);
  parameters->setRowWrapPolicy(QFormLayout::WrapAllRows);
  lowerLayout->addLayout(parameters, 1);
  splitter->addWidget(members_);
  splitter->addWidget(lower);
  layout->addWidget(splitter, 1);

  create_ = NamedControl(new QPushButton(texts.Label(res::kCtlRaidCreate, "Create"), this),
                         res::kCtlRaidCreate);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(create_);
  buttons->addStretch();
  layout->addLayout(buttons);
  connect(create_, &QPushButton::clicked, this, &CRaidFormDlg::Create);

  // The type, the parity layout and the delay shape the grid; so does the member count.
  connect(type_, &QComboBox::currentIndexChanged, this, &CRaidFormDlg::ShowGrid);
  connect(parity_, &QComboBox::currentIndexChanged, this, &CRaidFormDlg::ShowGrid);
  connect(delay_, &QLineEdit::textChanged, this, &CRaidFormDlg::ShowGrid);
  MembersChanged();
}

std::vector<bool> CRaidFormDlg::MissingMarks() const {
  std::vector<bool> missing;
  for (int row = 0; row < members_->topLevelItemCount(); ++row)
    missing.push_back(members_->topLevelItem(row)->checkState(0) == Qt::Checked);
  return missing;
}

void CRaidFormDlg::MembersChanged() {
  // Each medium listed takes the mark of the first row that showed it and has not been taken.
  const std::vector<bool> before = MissingMarks();
  std::vector<bool> taken(shown_.size(), false);
  std::vector<bool> missing;
  for (DiskDevice* member : frame_.raidMembers) {
    bool mark = false;
    for (std::size_t row = 0; row < shown_.size(); ++row) {
      if (taken[row] || shown_[row] != member) continue;
      taken[row] = true;
      mark = before[row];
      break;
    }
    missing.push_back(mark);
  }
  ShowMembers(missing);
}

void CRaidFormDlg::ShowMembers(const std::vector<bool>& missing) {
  members_->clear();
  shown_ = frame_.raidMembers;
  for (std::size_t row = 0; row < shown_.size(); ++row) {
    const DiskDevice& d = *shown_[row];
    auto* item = new QTreeWidgetItem(
        {Text(d.displayName), Text(d.path), Text(d.idText), QStringLiteral("0"),
         QString::number(static_cast<qint64>(d.sizeBytes))});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, row < missing.size() && missing[row] ? Qt::Checked : Qt::Unchecked);
    members_->addTopLevelItem(item);
  }
  ShowGrid();
}

void CRaidFormDlg::OnMemberCommand(std::uint32_t id) {
  std::vector<int> selected;
  for (int row = 0; row < members_->topLevelItemCount(); ++row)
    if (members_->topLevelItem(row)->isSelected()) selected.push_back(row);
  if (selected.empty()) return;
  std::vector<DiskDevice*>& list = frame_.raidMembers;
  std::vector<bool> missing = MissingMarks();
  // The list shows the frame's members; a list out of step with them is shown again first.
  if (shown_ != list) return MembersChanged();
  int select = -1;
  if (id == res::kCmdRaidMemberDelete) {
    for (auto row = selected.rbegin(); row != selected.rend(); ++row) {
      list.erase(list.begin() + *row);
      missing.erase(missing.begin() + *row);
    }
  } else if (id == res::kCmdRaidMemberUp || id == res::kCmdRaidMemberDown) {
    const int row = selected.front();
    const int other = id == res::kCmdRaidMemberUp ? row - 1 : row + 1;
    if (other < 0 || other >= static_cast<int>(list.size())) return;
    std::swap(list[row], list[other]);
    std::vector<bool>::swap(missing[row], missing[other]);
    select = other;
  } else {
    return;
  }
  ShowMembers(missing);
  if (select >= 0) members_->topLevelItem(select)->setSelected(true);
}

std::unique_ptr<QMenu> CRaidFormDlg::MemberMenu() {
  if (members_->selectedItems().isEmpty()) return nullptr;
  const QVector<lang::MenuEntry> menu = lang::LanguagePack::Current().Menu(res::kMenuRaidMembers);
  if (menu.isEmpty()) return nullptr;
  auto popup = std::make_unique<QMenu>(this);
  for (const lang::MenuEntry& entry : menu.front().children) {
    if (entry.IsSeparator()) {
      popup->addSeparator();
      continue;
    }
    const std::uint32_t id = entry.id;
    QAction* action = popup->addAction(entry.text.isEmpty() ? lang::Tr(id) : entry.text);
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { OnMemberCommand(id); });
  }
  return popup;
}

RaidForm CRaidFormDlg::Form() const {
  RaidForm form;
  const std::vector<bool> missing = MissingMarks();
  for (std::size_t row = 0; row < shown_.size(); ++row) {
    const DiskDevice& d = *shown_[row];
    form.members.push_back(
        {d.path, missing[row] ? 0 : static_cast<std::int64_t>(d.sizeBytes), missing[row]});
  }
  form.parameters.type = type_->currentIndex();
  form.parameters.layout = parity_->currentIndex();
  form.parameters.blockSizeIndex = blockSize_->currentIndex();
  form.parameters.offsetText = offset_->text().toStdString();
  form.parameters.delayText = delay_->text().toStdString();
  // No grid (no members, or one too large) leaves the build to fail with its reason.
  RegenerateRaidGrid(form);
  return form;
}

void CRaidFormDlg::ShowGrid() {
  const RaidGrid grid = Form().grid;
  grid_->clear();
  grid_->setColumnCount(static_cast<int>(grid.columns));
  grid_->setRowCount(static_cast<int>(grid.rows.size()));
  QStringList titles;
  for (std::uint32_t column = 0; column < grid.columns; ++column) titles << QString::number(column);
  grid_->setHorizontalHeaderLabels(titles);
  for (std::size_t row = 0; row < grid.rows.size(); ++row)
    for (std::size_t column = 0; column < grid.rows[row].size(); ++column) {
      auto* cell = new QTableWidgetItem(Text(grid.rows[row][column]));
      if (grid.rows[row][column] == "P") cell->setBackground(QColor(228, 175, 103));
      grid_->setItem(static_cast<int>(row), static_cast<int>(column), cell);
    }
}

void CRaidFormDlg::Create() {
  CMendoraDocWnd* window = frame_.DeviceWindow();
  if (window == nullptr || !window->tree()->NotBusy()) return;
  DiskDevice* set = frame_.currentRaid;
  // Building releases the set's partitions: none of them may be shown in a volume window.
  if (set != nullptr) {
    const std::vector<std::uint64_t>& open = frame_.openVolumes();
    for (const PartitionEntry& p : set->partitions)
      if (std::find(open.begin(), open.end(), CMainFrame::KeyOf(p)) != open.end()) {
        ShowMessage(this, lang::Tr(res::kStrAlreadyOpen));
        return;
      }
  }
  create_->setEnabled(false);
  const bool built = CreateRaidSet(Form(), set, frame_.messages());
  create_->setEnabled(true);
  if (built) window->tree()->RefreshDeviceItem(*set);
}

}  // namespace mendora::app
