/*
 * Lets the user describe a RAID set and has the engine build it. The members come from the frame's
 * raidMembers, the parameters from the panel, and the block order from a grid that is generated
 * from type, parity layout and delay and can then be edited cell by cell. Form() gathers all three
 * for saving and creating; loading a description puts parameters and grid back into the controls.
 * shown_ records which medium stands in which row of the member list, so it must be renewed
 * whenever that list is filled.
 */
#include "app/main/dialogs/raid_form_dlg.h"

#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "app/bridge/report_bridge.h"
#include "app/language/language_pack.h"
#include "app/language/resource_ids.h"
#include "app/main/dialogs/dialog_support.h"
#include "app/main/doc_window.h"
#include "app/main/left_tree_ctrl.h"
#include "app/main/main_frame.h"
#include "device/operation/report.h"
#include "device/raid_description.h"
#include "device/raid_grid.h"

namespace mendora::app {

namespace {

constexpr int kRaidTypes = 5;
constexpr int kParityLayouts = 4;
// The position in this table, not the text, goes to the engine as blockSizeIndex, so the order
// matters. Each size doubles the one before: entry i stands for 512 shifted left by i, and the
// last, 16, is 32 MB.
constexpr const char* kBlockSizeNames[] = {"512 B", "1 KB",   "2 KB",   "4 KB",  "8 KB",  "16 KB",
                                           "32 KB", "64 KB",  "128 KB", "256 KB", "512 KB", "1 MB",
                                           "2 MB",  "4 MB",   "8 MB",   "16 MB", "32 MB"};
// Entry 7 is 64 KB.
constexpr int kDefaultBlockSizeIndex = 7;
constexpr const char* kRaidLogKind = "Virtual Raid";
const QColor kParityColor(228, 175, 103);
// The form's buttons stand on a line this high below the panels.
constexpr int kButtonLine = 40;
constexpr int kPanelMargin = 10;

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The member list: column 0 half the width, the other four an eighth each.
class MemberList : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;

 protected:
  // The viewport's width leaves out the scroll bar. At 800 pixels column 0 gets 400 and the other
  // four 100 each, which fills the row.
  void resizeEvent(QResizeEvent* event) override {
    QTreeWidget::resizeEvent(event);
    const int width = viewport()->width();
    setColumnWidth(0, width / 2);
    for (int column = 1; column < columnCount(); ++column) setColumnWidth(column, width / 8);
  }
};

}  // namespace

// ---- the cell editor ----

void CItemEdit::keyPressEvent(QKeyEvent* event) {
  const QString typed = event->text();
  // Keys without one printable character, such as Backspace, the arrows and Enter, keep their
  // usual meaning in the base class.
  if (typed.size() != 1 || !typed.front().isPrint()) return QLineEdit::keyPressEvent(event);
  const QChar c = typed.front();
  // A cell holds two characters at most, so the next key starts it afresh: 3 typed after 12 leaves
  // 3.
  if (text().size() >= 2) clear();
  if (c >= u'0' && c <= u'9') {
    // A letter is a cell of its own: a digit typed after it starts a number.
    if (text() == QLatin1String("P") || text() == QLatin1String("Q")) clear();
    // insert() replaces a selection. setEditorData() selects the whole text, so in a cell holding
    // 5 the first digit typed replaces the 5 and the second is added to the first.
    insert(QString(c));
  } else if (c == u'P' || c == u'Q') {
    setText(QString(c));
  }
  // Printable characters that are not used are accepted too, so that they do not travel on to the
  // grid.
  event->accept();
}

// ---- the layout grid ----

CEditListCtrl::CEditListCtrl(QWidget* parent) : QTableWidget(parent) {
  setItemDelegate(new CGridCellDelegate(*this));
  // The view starts no editing by itself; mousePressEvent() calls edit() when the selected cell is
  // pressed again.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::NoSelection);
  setShowGrid(true);
  verticalHeader()->hide();
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Keeps the grid's own single selection, which the delegate paints. A position outside the grid is
// turned into -1, -1, meaning no cell. NoUpdate moves the current cell without touching Qt's
// selection, and the repaint is needed because Qt does not know about these two fields.
void CEditListCtrl::SelectCell(int row, int column) {
  if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) row = column = -1;
  selectedRow_ = row;
  selectedColumn_ = column;
  if (row >= 0) setCurrentCell(row, column, QItemSelectionModel::NoUpdate);
  viewport()->update();
}

// Replaces the whole table, user edits included. The selection is dropped first, since its row and
// column may not exist in the new grid. A row with fewer texts than the grid has columns is filled
// up with empty cells, so each cell gets an item.
void CEditListCtrl::ShowGrid(const RaidGrid& grid) {
  SelectCell(-1, -1);
  clear();
  setColumnCount(static_cast<int>(grid.columns));
  setRowCount(static_cast<int>(grid.rows.size()));
  QStringList titles;
  for (std::uint32_t column = 0; column < grid.columns; ++column) titles << QString::number(column);
  setHorizontalHeaderLabels(titles);
  for (std::size_t row = 0; row < grid.rows.size(); ++row)
    for (std::uint32_t column = 0; column < grid.columns; ++column) {
      const std::vector<std::string>& cells = grid.rows[row];
      setItem(static_cast<int>(row), static_cast<int>(column),
              new QTableWidgetItem(column < cells.size() ? Text(cells[column]) : QString()));
    }
  // Guards the division for a grid without columns. In a viewport of 402 pixels four columns get
  // 100 each.
  if (grid.columns > 0) {
    const int width = (viewport()->width() - 2) / static_cast<int>(grid.columns);
    for (int column = 0; column < columnCount(); ++column) setColumnWidth(column, width);
  }
}

// Reads the cells back from the table, the one place where edits are kept, so saving and creating
// use what is shown. Each row comes out with columnCount() texts; a cell without an item counts as
// empty.
RaidGrid CEditListCtrl::Grid() const {
  RaidGrid grid;
  grid.columns = static_cast<std::uint32_t>(columnCount());
  for (int row = 0; row < rowCount(); ++row) {
    std::vector<std::string>& cells = grid.rows.emplace_back();
    for (int column = 0; column < columnCount(); ++column) {
      const QTableWidgetItem* cell = item(row, column);
      cells.push_back(cell != nullptr ? cell->text().toStdString() : std::string());
    }
  }
  return grid;
}

void CEditListCtrl::EqualColumns() {
  // An empty grid is resized too, and would divide by zero below.
  if (columnCount() == 0) return;
  const int width = viewport()->width() / columnCount();
  for (int column = 0; column < columnCount(); ++column) setColumnWidth(column, width);
}

// The first press on a cell selects it, a second press on the same cell opens its editor. A press
// beside the cells clears the selection, but not while an editor is open. Other buttons keep the
// base class's handling.
void CEditListCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QTableWidget::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid()) {
    if (!editing()) SelectCell(-1, -1);
    return;
  }
  if (index.row() == selectedRow_ && index.column() == selectedColumn_) {
    if (!editing()) edit(index);
    return;
  }
  SelectCell(index.row(), index.column());
}

// Selection and editing are the press's; the base class would start a drag selection.
void CEditListCtrl::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

// A double click is two clicks: select, then edit.
void CEditListCtrl::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void CEditListCtrl::focusOutEvent(QFocusEvent* event) {
  QTableWidget::focusOutEvent(event);
  // The selection goes only when the whole window loses activation with the mouse outside the grid
  // and no editor open. Moving the focus to another control of the window keeps it.
  if (event->reason() == Qt::ActiveWindowFocusReason && !editing() &&
      !rect().contains(mapFromGlobal(QCursor::pos())))
    SelectCell(-1, -1);
  // The highlight depends on hasFocus(), so the cell has to be painted again even when its
  // selection stays.
  viewport()->update();
}

void CEditListCtrl::resizeEvent(QResizeEvent* event) {
  QTableWidget::resizeEvent(event);
  EqualColumns();
}

// Paints the cell completely without the base class, because the selection is the grid's own and
// not Qt's. A cell with the text P gets the parity colour, every other text the normal background.
// The selected cell is marked around its text only: filled and outlined while the grid has the
// focus, just outlined otherwise.
void CGridCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const QString text = index.data(Qt::DisplayRole).toString();
  const QRect cell = option.rect;
  painter->save();
  painter->fillRect(cell, text == QLatin1String("P") ? kParityColor : option.palette.base().color());
  const QRect textRect = cell.adjusted(kTextIndent, 0, 0, 0);
  QColor textColor = option.palette.text().color();
  if (index.row() == grid_.selectedRow() && index.column() == grid_.selectedColumn()) {
    // An empty cell has no text to measure and takes a fixed width, so that its mark can still be
    // seen.
    const int textWidth = text.isEmpty() ? kEmptyTextWidth : option.fontMetrics.horizontalAdvance(text);
    const QRect focus(cell.left() + kTextIndent - kFocusPadding / 2, cell.top() + 1,
                      std::min(textWidth + kFocusPadding, cell.width() - 1), cell.height() - 2);
    if (grid_.hasFocus()) {
      painter->fillRect(focus, option.palette.highlight());
      textColor = option.palette.highlightedText().color();
    }
    painter->setPen(QPen(option.palette.text().color(), 1, Qt::DotLine));
    painter->drawRect(focus.adjusted(0, 0, -1, -1));
  }
  painter->setPen(textColor);
  painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    option.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
  painter->restore();
}

QWidget* CGridCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                         const QModelIndex&) const {
  auto* editor = new CItemEdit(parent);
  editor->setFrame(false);
  return editor;
}

void CGridCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  // The cast relies on createEditor(), which makes nothing but CItemEdit.
  auto* edit = static_cast<CItemEdit*>(editor);
  edit->setText(index.data(Qt::DisplayRole).toString());
  edit->selectAll();
}

void CGridCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const {
  const QString text = static_cast<CItemEdit*>(editor)->text();
  // An editor left empty changes nothing: the cell keeps its old text.
  if (!text.isEmpty()) model->setData(index, text, Qt::EditRole);
}

void CGridCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex&) const {
  editor->setGeometry(option.rect.adjusted(kEditorIndent, 0, 0, 0));
}

// ---- the frame ----

CMyFrameWnd::CMyFrameWnd(QWidget* upper, QWidget* lowerLeft, QWidget* lowerRight, QWidget* parent)
    : QSplitter(Qt::Vertical, parent) {
  lower_ = new QSplitter(Qt::Horizontal, this);
  upper->setParent(this);
  // A widget already in the splitter is moved to the end by addWidget(), so the order of these two
  // calls puts upper on top and the lower pair beneath it.
  addWidget(upper);
  addWidget(lower_);
  lower_->addWidget(lowerLeft);
  lower_->addWidget(lowerRight);
  // Keeps the user from dragging a panel down to nothing.
  setChildrenCollapsible(false);
  lower_->setChildrenCollapsible(false);
}

void CMyFrameWnd::resizeEvent(QResizeEvent* event) {
  QSplitter::resizeEvent(event);
  // Each resize goes back to halves and drops what the user dragged. The second part takes the odd
  // pixel: 401 becomes 200 and 201.
  setSizes({height() / 2, height() - height() / 2});
  lower_->setSizes({width() / 2, width() - width() / 2});
}

// ---- the form ----

CRaidFormDlg::CRaidFormDlg(CMainFrame& frame, QWidget* parent) : QWidget(parent), frame_(frame) {
  const DialogTexts texts(res::kDlgRaidForm);
  const DialogTexts parameterTexts(res::kDlgRaidParameters);

  // The member list.
  members_ = NamedControl(new MemberList, res::kCtlRaidMembers);
  members_->setColumnCount(5);
  members_->setHeaderLabels({lang::Tr(res::kStrRaidMemberColumn0), lang::Tr(res::kStrRaidMemberColumn0 + 1),
                             lang::Tr(res::kStrRaidMemberColumn0 + 2), lang::Tr(res::kStrRaidMemberColumn0 + 3),
                             lang::Tr(res::kStrRaidMemberSize)});
  members_->setRootIsDecorated(false);
  members_->setAllColumnsShowFocus(true);
  members_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  members_->setContextMenuPolicy(Qt::CustomContextMenu);
  // exec() returns when the menu has closed, after the chosen action has run OnMemberCommand();
  // only then does the pointer free the menu. Without a menu to offer, nothing opens.
  connect(members_, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    if (std::unique_ptr<QMenu> menu = MemberMenu())
      menu->exec(members_->viewport()->mapToGlobal(point));
  });

  // The layout grid.
  grid_ = NamedControl(new CEditListCtrl, res::kCtlRaidGrid);

  // The parameter panel: its controls as wide as the panel less 20 pixels.
  auto* parameters = new QWidget;
  auto* column = new QVBoxLayout(parameters);
  column->setContentsMargins(kPanelMargin, 4, kPanelMargin, 4);
  column->setSpacing(2);
  type_ = NamedControl(new QComboBox(parameters), res::kCtlRaidType);
  // The types are consecutive strings of the language pack, and the parity layouts below likewise;
  // their positions become type and layout in Parameters().
  for (int i = 0; i < kRaidTypes; ++i) type_->addItem(lang::Tr(res::kStrRaidType0 + i));
  blockSize_ = NamedControl(new QComboBox(parameters), res::kCtlRaidBlockSize);
  for (const char* name : kBlockSizeNames) blockSize_->addItem(QString::fromLatin1(name));
  blockSize_->setCurrentIndex(kDefaultBlockSizeIndex);
  parity_ = NamedControl(new QComboBox(parameters), res::kCtlRaidParity);
  for (int i = 0; i < kParityLayouts; ++i) parity_->addItem(lang::Tr(res::kStrParityLayout0 + i));
  offset_ = NamedControl(new QLineEdit(QStringLiteral("0"), parameters), res::kCtlRaidOffset);
  delay_ = NamedControl(new QLineEdit(QStringLiteral("16"), parameters), res::kCtlRaidDelay);
  const int controlHeight = type_->sizeHint().height();
  const std::pair<std::uint32_t, const char*> labels[] = {
      {res::kCtlRaidTypeLabel, "RAID type"},        {res::kCtlRaidBlockSizeLabel, "Block size"},
      {res::kCtlRaidParityLabel, "Parity layout"},  {res::kCtlRaidOffsetLabel, "Offset (bytes)"},
      {res::kCtlRaidDelayLabel, "Parity delay (rows)"}};
  // Paired with labels by position, so both lists must keep the same order.
  QWidget* controls[] = {type_, blockSize_, parity_, offset_, delay_};
  // The panel gets half the frame's width however narrow: its texts wrap or are cut.
  for (QComboBox* combo : {type_, blockSize_, parity_}) {
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(4);
  }
  for (std::size_t i = 0; i < std::size(controls); ++i) {
    auto* label = new QLabel(parameterTexts.Label(labels[i].first, labels[i].second), parameters);
    label->setWordWrap(true);
    column->addWidget(label);
    controls[i]->setMinimumWidth(0);
    controls[i]->setFixedHeight(controlHeight);
    column->addWidget(controls[i]);
  }
  column->addStretch(1);

  // The list, the grid and the panel were made without a parent; they get one when the frame adds
  // them to its splitters.
  panels_ = new CMyFrameWnd(members_, grid_, parameters, this);

  create_ = NamedControl(new QPushButton(texts.Label(res::kCtlRaidCreate, "Create"), this),
                         res::kCtlRaidCreate);
  save_ = NamedControl(new QPushButton(texts.Label(res::kCtlRaidSave, "Save"), this), res::kCtlRaidSave);
  open_ = NamedControl(new QPushButton(texts.Label(res::kCtlRaidOpen, "Open"), this), res::kCtlRaidOpen);
  connect(create_, &QPushButton::clicked, this, &CRaidFormDlg::Create);
  connect(save_, &QPushButton::clicked, this, &CRaidFormDlg::SaveDescription);
  connect(open_, &QPushButton::clicked, this, &CRaidFormDlg::OpenDescription);

  // The type, the parity layout and the delay shape the grid.
  connect(type_, &QComboBox::currentIndexChanged, this, &CRaidFormDlg::RegenerateGrid);
  connect(parity_, &QComboBox::currentIndexChanged, this, &CRaidFormDlg::RegenerateGrid);
  connect(delay_, &QLineEdit::textChanged, this, &CRaidFormDlg::RegenerateGrid);
  // Fills the list from the frame. The grid is not shaped here, as a change of the member list
  // does not regenerate it.
  MembersChanged();
}

void CRaidFormDlg::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  panels_->setGeometry(0, 0, width(), std::max(0, height() - kButtonLine));
  // One width for the three buttons, that of the widest text.
  const int w = std::max({create_->sizeHint().width(), save_->sizeHint().width(), open_->sizeHint().width()});
  const int h = create_->sizeHint().height();
  // The space left over is split into four equal gaps. At a width of 400 with buttons of 80 the
  // gap is 40, and the buttons start at 40, 160 and 280.
  const int gap = (width() - 3 * w) / 4;
  const int y = height() - h;
  create_->setGeometry(gap, y, w, h);
  save_->setGeometry(w + 2 * gap, y, w, h);
  open_->setGeometry(2 * w + 3 * gap, y, w, h);
}

// The check box in column 0 marks a member as missing; the result has one entry per row of the
// list.
std::vector<bool> CRaidFormDlg::MissingMarks() const {
  std::vector<bool> missing;
  for (int row = 0; row < members_->topLevelItemCount(); ++row)
    missing.push_back(members_->topLevelItem(row)->checkState(0) == Qt::Checked);
  return missing;
}

void CRaidFormDlg::MembersChanged() {
  // Each medium listed takes the mark of the first row that showed it and has not been taken.
  const std::vector<bool> before = MissingMarks();
  // Needed because a medium may be listed twice. With rows A, B, A marked no, yes, yes and a new
  // list A, A, the first A takes row 0 and the second row 2, giving no, yes.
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

// Rebuilds the list and renews shown_ with it, so that row numbers and media match again. clear()
// also discards the check marks and the selection, which is why callers collect the marks
// beforehand.
void CRaidFormDlg::ShowMembers(const std::vector<bool>& missing) {
  members_->clear();
  shown_ = frame_.raidMembers;
  for (std::size_t row = 0; row < shown_.size(); ++row) {
    const DiskDevice& d = *shown_[row];
    auto* item = new QTreeWidgetItem(
        {Text(d.displayName), Text(d.path), Text(d.idText), QStringLiteral("0"),
         QString::number(static_cast<qint64>(d.sizeBytes))});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Rows beyond the end of the marks are left unchecked.
    item->setCheckState(0, row < missing.size() && missing[row] ? Qt::Checked : Qt::Unchecked);
    members_->addTopLevelItem(item);
  }
}

// Changes the frame's member list and the marks in step, then shows both again. Nothing happens
// without a selected row or for an id not handled here.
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
    // Deleting from the last row upwards keeps the remaining numbers valid: with rows 1 and 3
    // selected, 3 goes first and 1 still means the same medium.
    for (auto row = selected.rbegin(); row != selected.rend(); ++row) {
      list.erase(list.begin() + *row);
      missing.erase(missing.begin() + *row);
    }
  } else if (id == res::kCmdRaidMemberUp || id == res::kCmdRaidMemberDown) {
    // Up and down move one medium, the topmost selected, and do nothing at the end of the list.
    const int row = selected.front();
    const int other = id == res::kCmdRaidMemberUp ? row - 1 : row + 1;
    if (other < 0 || other >= static_cast<int>(list.size())) return;
    std::swap(list[row], list[other]);
    // The elements of vector<bool> are temporary proxies that std::swap does not take; the class's
    // own swap does.
    std::vector<bool>::swap(missing[row], missing[other]);
    select = other;
  } else {
    return;
  }
  ShowMembers(missing);
  // The rebuilt list has no selection, so the moved medium is selected again and the command can
  // be repeated on it.
  if (select >= 0) members_->topLevelItem(select)->setSelected(true);
}

// Builds the popup from the language pack, or returns null when no row is selected or the pack has
// no such menu.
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
    // Copied so that the lambda keeps the id after the loop has moved on; an entry without text is
    // named by the string with the same id.
    const std::uint32_t id = entry.id;
    QAction* action = popup->addAction(entry.text.isEmpty() ? lang::Tr(id) : entry.text);
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { OnMemberCommand(id); });
  }
  return popup;
}

// Lists are passed as positions, the offset and the delay as typed; no check of the two texts is
// made here.
RaidParameters CRaidFormDlg::Parameters() const {
  RaidParameters parameters;
  parameters.type = type_->currentIndex();
  parameters.layout = parity_->currentIndex();
  parameters.blockSizeIndex = blockSize_->currentIndex();
  parameters.offsetText = offset_->text().toStdString();
  parameters.delayText = delay_->text().toStdString();
  return parameters;
}

// Walks shown_ and not the frame's list, so that each medium meets the mark of its own row. A
// member marked missing is passed with size 0.
RaidForm CRaidFormDlg::Form() const {
  RaidForm form;
  const std::vector<bool> missing = MissingMarks();
  for (std::size_t row = 0; row < shown_.size(); ++row) {
    const DiskDevice& d = *shown_[row];
    form.members.push_back(
        {d.path, missing[row] ? 0 : static_cast<std::int64_t>(d.sizeBytes), missing[row]});
  }
  form.parameters = Parameters();
  form.grid = grid_->Grid();
  return form;
}

// Only the number of members and the parameters are filled in, as the layout is generated from
// these. A successful run replaces the grid and with it the cells edited by hand.
void CRaidFormDlg::RegenerateGrid() {
  RaidForm form;
  form.members.resize(static_cast<std::size_t>(members_->topLevelItemCount()));
  form.parameters = Parameters();
  // Without members (or for a grid beyond the limits) the grid keeps what it shows.
  if (RegenerateRaidGrid(form)) grid_->ShowGrid(form.grid);
}

void CRaidFormDlg::Report(const std::string& text, std::uint8_t level) const {
  // Errors are logged under the kind "error", other messages under the RAID kind.
  SendLog(frame_.messages(), level == kLogError ? "error" : kRaidLogKind, text, level);
}

void CRaidFormDlg::SaveDescription() {
  // Without a grid there is no layout to save.
  if (grid_->columnCount() == 0) return;
  // The suggested name is the current time to the second, written with hyphens because Windows
  // allows no colon in a file name.
  const QString name = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
  const QStringList chosen =
      AskForFiles(this, FileDialogMode::Save, QStringLiteral("MNDD files (*.mndd);;All files (*)"),
                  QStringLiteral("mndd"), name + QStringLiteral(".mndd"));
  if (!chosen.isEmpty()) SaveDescriptionTo(chosen.front());
}

bool CRaidFormDlg::SaveDescriptionTo(const QString& path) {
  std::string error;
  // The file dialog has asked before replacing an existing file.
  if (!SaveRaidDescription(Form(), path.toStdString(), true, &error)) {
    Report("The RAID description was not saved: " + error, kLogError);
    return false;
  }
  Report("RAID description saved to " + path.toStdString(), kLogInfo);
  return true;
}

void CRaidFormDlg::OpenDescription() {
  const QStringList chosen =
      AskForFiles(this, FileDialogMode::OpenOne, QStringLiteral("MNDD files (*.mndd);;All files (*)"),
                  QStringLiteral("mndd"));
  if (!chosen.isEmpty()) LoadDescriptionFrom(chosen.front());
}

bool CRaidFormDlg::LoadDescriptionFrom(const QString& path) {
  RaidForm form;
  // The load starts from the values now in the controls. How many of them to replace is told by
  // headerFields: with 4, type, parity layout and block size are set, while offset and delay stay.
  form.parameters = Parameters();
  const RaidLoadResult result = LoadRaidDescription(path.toStdString(), form);
  const RaidParameters& p = form.parameters;
  // The header's fields in their order, each only when the file held it.
  const int fields = result.headerFields;
  if (fields >= 2) {
    // Without the blockers each list set here would regenerate the grid from parameters that are
    // only half loaded.
    const QSignalBlocker blockType(type_), blockParity(parity_), blockSize(blockSize_);
    if (fields >= 2) type_->setCurrentIndex(p.type);
    if (fields >= 3) parity_->setCurrentIndex(p.layout);
    if (fields >= 4) blockSize_->setCurrentIndex(p.blockSizeIndex);
  }
  if (fields >= 5) offset_->setText(Text(p.offsetText));
  // This edit is not blocked, so a new delay regenerates the grid. The file's own grid therefore
  // has to be shown afterwards.
  if (fields >= 6) delay_->setText(Text(p.delayText));
  if (result.gridRead) grid_->ShowGrid(form.grid);
  // What could be read stays in the controls even when false is returned.
  if (!result.problem.empty()) {
    Report(path.toStdString() + " is not a complete RAID description: " + result.problem, kLogError);
    return false;
  }
  return true;
}

void CRaidFormDlg::Create() {
  CMendoraDocWnd* window = frame_.DeviceWindow();
  // Needs a device window, and one whose tree is not busy, because its item for the set is
  // refreshed at the end.
  if (window == nullptr || !window->tree()->NotBusy()) return;
  DiskDevice* set = frame_.currentRaid;
  // Building releases the set's partitions: none of them may be shown in a volume window.
  if (set != nullptr) {
    const std::vector<std::uint64_t>& open = frame_.openVolumes();
    // One open partition is enough to stop, before anything of the set has been changed.
    for (const PartitionEntry& p : set->partitions)
      if (std::find(open.begin(), open.end(), CMainFrame::KeyOf(p)) != open.end()) {
        ShowMessage(this, lang::Tr(res::kStrAlreadyOpen));
        return;
      }
  }
  // A click that arrives while the set is being built cannot start a second build.
  create_->setEnabled(false);
  const bool built = CreateRaidSet(Form(), set, frame_.messages());
  create_->setEnabled(true);
  if (built) window->tree()->RefreshDeviceItem(*set);
}

}  // namespace mendora::app
