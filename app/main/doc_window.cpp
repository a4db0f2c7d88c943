#include "app/main/doc_window.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QSplitter>
#include <QStyle>
#include <QSysInfo>
#include <QTabWidget>

#include <algorithm>

#include "app/language/language_pack.h"
#include "app/language/resource_ids.h"
#include "app/main/dialogs/scan_dlg.h"
#include "app/main/left_tree_ctrl.h"
#include "app/main/right_list_ctrl.h"
#include "app/widgets/tree_list_ctrl.h"

namespace mendora::app {

namespace {

constexpr int kLeftPaneWidth = 400;
constexpr int kRightPaneWidth = 500;
constexpr int kPaneHeight = 400;

// The file list's two hidden columns.
constexpr const char* kHiddenColumnTitle = "VALIDVAL";

// Keeps a list's columns in proportion to the width it shows: the file list's five visible
// columns take 1/4, 1/6, 1/5, 1/5 and 1/5 of it (the last one what is left, as those add up to
// a little more than the whole) and the hidden ones stay at 0; a list of fewer columns (the
// information list) gives each of its first two half the width. The two time columns are never
// narrower than a whole time: a narrow pane scrolls sideways instead of cutting the times off.
class ColumnResizer : public QObject {
 public:
  explicit ColumnResizer(widgets::CMendoraCtrlCtrl* list)
      : QObject(list), list_(list), viewport_(list->viewport()) {
    viewport_->installEventFilter(this);
  }

  // The viewport's events also come while the list is being destroyed, so the list itself is
  // asked nothing until its viewport is resized.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == viewport_ && event->type() == QEvent::Resize) Apply();
    return false;
  }

 private:
  void Apply() {
    const int width = list_->viewport()->width();
    const int columns = list_->GetColumnCount();
    if (columns >= 3) {
      static constexpr int kDivisors[] = {4, 6, 5, 5, 5};
      const int timeWidth =
          list_->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) +
          2 * list_->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, list_) + 8;
      int used = 0;
      for (int column = 0; column < columns; ++column) {
        int columnWidth = column < 5 ? width / kDivisors[column] : 0;
        if (column == 2 || column == 3) columnWidth = std::max(columnWidth, timeWidth);
        if (column == 4) columnWidth = std::clamp(width - used, 0, columnWidth);
        used += columnWidth;
        list_->SetColumnWidth(column, columnWidth);
      }
    } else {
      for (int column = 0; column < columns && column < 2; ++column)
        list_->SetColumnWidth(column, width / 2);
    }
  }

  widgets::CMendoraCtrlCtrl* list_;
  QWidget* viewport_;
};

}  // namespace

CMendoraDocWnd::CMendoraDocWnd(CMainFrame& frame, bool deviceWindow, QWidget* parent)
    : QWidget(parent), deviceWindow_(deviceWindow) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setChildrenCollapsible(false);
  layout->addWidget(splitter_);

  // The right pane first: the tree's creation may already show something in it.
  QWidget* right = nullptr;
  if (deviceWindow_) {
    rightTabs_ = new QTabWidget(splitter_);
    rightTabs_->setTabPosition(QTabWidget::South);
    rightTabs_->setDocumentMode(true);
    rightTabs_->setTabsClosable(false);
    infoList_ = new widgets::CMendoraCtrlCtrl(rightTabs_);
    infoList_->InsertColumn(lang::Tr(res::kStrInfoColumn0), 200);
    infoList_->InsertColumn(lang::Tr(res::kStrInfoColumn1), 500);
    widgets::CMendoraCtrlItem* row = infoList_->InsertItem(lang::Tr(res::kStrInfoRow0Label));
    infoList_->SetItemText(row, 1, lang::Tr(res::kStrInfoRow0Value));
    row = infoList_->InsertItem(lang::Tr(res::kStrInfoRow1Label));
    infoList_->SetItemText(row, 1, QSysInfo::prettyProductName());
    new ColumnResizer(infoList_);
    rightTabs_->addTab(infoList_, lang::Tr(res::kStrInformationPage));
    scanMap_ = new CScanDlg(rightTabs_);
    rightTabs_->addTab(scanMap_, lang::Tr(res::kStrScanMapPage));
    right = rightTabs_;
  } else {
    fileList_ = new CMendoraRightListCtrl(frame, splitter_);
    fileList_->InsertColumn(lang::Tr(res::kStrFileColumn0), 200);
    for (std::uint32_t id = res::kStrFileColumn0 + 1; id <= res::kStrFileColumn0 + 4; ++id)
      fileList_->InsertColumn(lang::Tr(id), 100);
    fileList_->InsertColumn(QString::fromLatin1(kHiddenColumnTitle), 0);
    fileList_->InsertColumn(QString::fromLatin1(kHiddenColumnTitle), 0);
    new ColumnResizer(fileList_);
    right = fileList_;
  }

  tree_ = new CMendoraLeftTreeCtrl(frame, *this, deviceWindow_, splitter_);
  splitter_->insertWidget(0, tree_);
  splitter_->addWidget(right);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({kLeftPaneWidth, kRightPaneWidth});
  resize(kLeftPaneWidth + kRightPaneWidth, kPaneHeight);
}

void CMendoraDocWnd::ShowScanMapPage() {
  if (rightTabs_ != nullptr) rightTabs_->setCurrentIndex(1);
}

}  // namespace mendora::app
