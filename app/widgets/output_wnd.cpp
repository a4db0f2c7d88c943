#include "app/widgets/output_wnd.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QtEndian>

#include "app/language/language_pack.h"
#include "app/language/resource_ids.h"
#include "app/widgets/color_list_ctrl.h"

namespace mendora::widgets {

namespace {

constexpr int kColumns = 3;

void SetColumnWidths(TFColorListCtrl* list, int cx) {
  list->SetColumnWidth(0, cx / 4);
  list->SetColumnWidth(1, cx / 4);
  list->SetColumnWidth(2, cx / 2);
}

}  // namespace

COutputWnd::COutputWnd(QWidget* parent) : QWidget(parent), list_(new TFColorListCtrl(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);
  for (int column = 0; column < kColumns; ++column) {
    list_->InsertColumn(lang::Tr(res::kStrOutputColumn0 + column), 0);
  }
  SetColumnWidths(list_, width());
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this, &COutputWnd::ShowContextMenu);
}

QColor COutputWnd::LevelColor(std::uint8_t level) {
  switch (level) {
    case 0:
      return {0, 0, 0};
    case 1:
      return {0, 255, 0};
    case 2:
      return {200, 65, 20};
    case 3:
      return {255, 0, 0};
    default:
      return {};
  }
}

void COutputWnd::AddRecord(const LogRecord& record) {
  AddRecord(record.level, QString::fromStdString(record.kind), QString::fromStdString(record.text));
}

void COutputWnd::AddRecord(std::uint8_t level, const QString& kind, const QString& message) {
  const int row = list_->InsertItem(list_->GetItemCount(), kind);
  list_->SetItemText(row, 1,
                     QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
  list_->SetItemText(row, 2, message);
  const QColor color = LevelColor(level);
  if (color.isValid()) {
    for (int column = 0; column < kColumns; ++column) list_->SetItemTextColor(row, column, color);
  }
  list_->EnsureVisible(row);
}

int COutputWnd::RowCount() const { return list_->GetItemCount(); }

QString COutputWnd::CellText(int row, int column) const { return list_->GetItemText(row, column); }

QColor COutputWnd::CellTextColor(int row, int column) const {
  return list_->GetItemTextColor(row, column);
}

void COutputWnd::Clear() { list_->DeleteAllItems(); }

bool COutputWnd::SaveLog(const QString& path) const {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QByteArray bytes("\xFF\xFE", 2);
  const int rows = list_->GetItemCount();
  for (int row = 0; row < rows; ++row) {
    const QString line = list_->GetItemText(row, 0) + QLatin1Char('\t') +
                         list_->GetItemText(row, 1) + QLatin1Char('\t') +
                         list_->GetItemText(row, 2) + QStringLiteral("\r\n");
    const qsizetype at = bytes.size();
    bytes.resize(at + line.size() * 2);
    qToLittleEndian<char16_t>(line.utf16(), line.size(), bytes.data() + at);
  }
  return file.write(bytes) == bytes.size() && file.flush();
}

void COutputWnd::SaveLogAs() {
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters({QStringLiteral("Log Files (*.log)"), QStringLiteral("All Files (*)")});
  dialog.setDefaultSuffix(QStringLiteral("log"));
  dialog.selectFile(QStringLiteral("mendora.log"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  SaveLog(dialog.selectedFiles().constFirst());
}

QMenu* COutputWnd::CreateContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  const auto add = [this, menu](std::uint32_t id, const QString& text) {
    QAction* action = menu->addAction(text);
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
  };
  const QVector<lang::MenuEntry> menus = lang::LanguagePack::Current().Menu(res::kMenuOutput);
  if (menus.isEmpty()) {
    add(res::kCmdClearLog, lang::Tr(res::kCmdClearLog));
    add(res::kCmdSaveLog, lang::Tr(res::kCmdSaveLog));
    return menu;
  }
  for (const lang::MenuEntry& entry : menus.constFirst().children) {
    if (entry.IsSeparator()) {
      menu->addSeparator();
    } else if (entry.children.isEmpty()) {
      add(entry.id, entry.text);
    }
  }
  return menu;
}

void COutputWnd::RunCommand(std::uint32_t id) {
  if (id == res::kCmdClearLog) {
    Clear();
  } else if (id == res::kCmdSaveLog) {
    SaveLogAs();
  }
}

void COutputWnd::ShowContextMenu(const QPoint& listViewportPoint) {
  if (list_->GetSelectedRows().empty()) return;
  QMenu* menu = CreateContextMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(list_->viewport()->mapToGlobal(listViewportPoint));
}

void COutputWnd::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  SetColumnWidths(list_, event->size().width());
}

void COutputWnd::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

}  // namespace mendora::widgets
