// The output pane: one row per log record (kind, local time, message), coloured by level;
// Clear and Save log (UTF-16LE with a byte-order mark, tab-separated, CRLF).
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <cstdint>

#include "device/operation/report.h"

class QMenu;
class QTreeView;

namespace mendora::widgets {

class TFColorListCtrl;

class COutputWnd : public QWidget {
  Q_OBJECT
 public:
  explicit COutputWnd(QWidget* parent = nullptr);

  // Adds a row with the current local time ("%Y-%m-%d %H:%M:%S"); GUI thread only (workers
  // reach it through a report bridge).
  void AddRecord(const LogRecord& record);
  void AddRecord(std::uint8_t level, const QString& kind, const QString& message);
  int RowCount() const;
  QString CellText(int row, int column) const;
  QColor CellTextColor(int row, int column) const;  // the row's text colour in that column

  // Command 32844.
  void Clear();
  // Writes every row to path; false (nothing reported) when the file cannot be created.
  bool SaveLog(const QString& path) const;
  // Command 32846: asks for the file ("mendora.log"), then SaveLog.
  void SaveLogAs();

  // The colour of a level's text; invalid (default colours) for levels above 3.
  static QColor LevelColor(std::uint8_t level);

  TFColorListCtrl* list() const { return list_; }
  // The list's context menu (the first submenu of menu 333: Clear, Save log), its commands
  // connected to this pane.
  QMenu* CreateContextMenu(QWidget* parent);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // The pane's own context menu request (outside the list) is swallowed.
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void ShowContextMenu(const QPoint& listViewportPoint);
  void RunCommand(std::uint32_t id);

  TFColorListCtrl* list_ = nullptr;
};

}  // namespace mendora::widgets
