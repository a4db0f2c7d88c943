#include "app/main/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QDockWidget>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <string>

#include "app/bridge/report_bridge.h"
#include "app/language/help_file.h"
#include "app/language/images.h"
#include "app/language/resource_ids.h"
#include "app/main/about_dlg.h"
#include "app/main/dialogs/lg_dlg.h"
#include "app/main/doc_window.h"
#include "app/main/left_tree_ctrl.h"
#include "app/main/properties_pane.h"
#include "app/main/right_list_ctrl.h"
#include "app/widgets/output_wnd.h"
#include "device/operation/operation.h"
#include "device/raid.h"

namespace mendora::app {

namespace {

constexpr const char* kApplicationName = "Mendora";
constexpr const char* kQuilletName = "Quillet";
constexpr const char* kPathErrorText = "Get application path error";
constexpr const char* kQuilletErrorText = "Quillet program error";

// The menus whose commands get an action of the main window: the two window menus, the tab
// menu and the context menus of the trees, the file list and the output pane.
constexpr std::uint32_t kMenusWithActions[] = {
    res::kMenuDeviceWindow, res::kMenuVolumeWindow, res::kMenuTab,   res::kMenuFileList,
    res::kMenuFolderTree,   res::kMenuDeviceTree,   res::kMenuOutput};

// Commands the main window forwards to the tree of the active document window.
bool IsTreeCommand(std::uint32_t id) {
  switch (id) {
    case res::kCmdOpenImage:
    case res::kCmdPartitionScan:
    case res::kCmdQuickScan:
    case res::kCmdScanFileType:
    case res::kCmdExtractFreeSpace:
    case res::kCmdCreateRegion:
    case res::kCmdSaveScanInfo:
    case res::kCmdOpenScanInfo:
    case res::kCmdReload:
    case res::kCmdCheckAll:
    case res::kCmdUncheckAll:
    case res::kCmdTreeStatisticsSelected:
    case res::kCmdTreeStatisticsChecked:
    // the trees' own context-menu commands, when they are sent here
    case res::kCmdClearScanResults:
    case res::kCmdRemove:
    case res::kCmdTreeOpenScanInfo:
    case res::kCmdTreeSaveScanInfo:
    case res::kCmdTreeQuickScan:
    case res::kCmdAddToVirtualRaid:
    case res::kCmdMediumView:
    case res::kCmdTreeScan:
    case res::kCmdTreeCreateRegion:
    case res::kCmdShowHex:
    case res::kCmdRefresh:
      return true;
    default:
      return false;
  }
}

// Commands of the file list of the active volume window.
bool IsFileListCommand(std::uint32_t id) {
  return id == res::kCmdListStatisticsSelected || id == res::kCmdListStatisticsChecked ||
         id == res::kCmdHexView || id == res::kCmdFilePreview;
}

}  // namespace

CMainFrame::CMainFrame(DeviceList devices, QWidget* parent)
    : QMainWindow(parent), devices_(std::move(devices)) {
  modulePath_ = QCoreApplication::applicationFilePath();
  setWindowTitle(QString::fromLatin1(kApplicationName));
  messages_ = new bridge::ReportBridge(this);

  area_ = new QMdiArea(this);
  area_->setViewMode(QMdiArea::TabbedView);
  area_->setTabPosition(QTabWidget::North);
  area_->setTabsClosable(false);
  area_->setTabsMovable(false);
  area_->setDocumentMode(true);
  setCentralWidget(area_);
  tabBar_ = area_->findChild<QTabBar*>();
  if (tabBar_ != nullptr) {
    tabBar_->setExpanding(false);
    tabBar_->setUsesScrollButtons(true);
    tabBar_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tabBar_, &QWidget::customContextMenuRequested, this,
            &CMainFrame::OnTabBarContextMenu);
  }
  // The tab bar does not tell every change (the area removes a closed window's tab quietly):
  // the area's activation of a window follows each.
  connect(area_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) { SyncActiveTab(); });
  if (tabBar_ != nullptr) connect(tabBar_, &QTabBar::currentChanged, this, [this](int) { SyncActiveTab(); });

  BuildActions();
  BuildMenuBar();
  BuildToolbar();
  BuildStatusBar();
  BuildPanes();

  connect(messages_, &bridge::ReportBridge::logRecord, output_,
          [this](const LogRecord& record) { output_->AddRecord(record); });
  connect(messages_, &bridge::ReportBridge::deviceChanged, this, [this](const DiskDevice&) {
    if (CMendoraDocWnd* device = DeviceWindow()) device->tree()->FillDeviceTree();
  });

  AddDocument(new CMendoraDocWnd(*this, true), QString::fromLatin1(kDeviceWindowTitle))
      ->setWindowIcon(lang::TreeImage(res::kImageMedium));
  ShowMenu(res::kMenuDeviceWindow);
  UpdateMenuAndToolbar();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QSize available = screen->availableSize();
    resize(std::min(1280, available.width()), std::min(860, available.height()));
  }
}

CMainFrame::~CMainFrame() {
  StopOperations();
  // The windows go first: their trees refer to the device list and the panes.
  delete area_;
  area_ = nullptr;
}

QString CMainFrame::ProgramDirectory() const {
  const qsizetype slash = modulePath_.lastIndexOf(u'/');
  return slash < 0 ? QString() : modulePath_.left(slash);
}

// ---- documents ----

QMdiSubWindow* CMainFrame::AddDocument(CMendoraDocWnd* doc, const QString& title) {
  ++documentsCreated_;
  auto* sub = new QMdiSubWindow;
  sub->setWidget(doc);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setWindowFlags(Qt::FramelessWindowHint);  // no caption and no system menu: tabs only
  sub->setWindowTitle(title);
  area_->addSubWindow(sub);
  sub->showMaximized();
  area_->setActiveSubWindow(sub);
  return sub;
}

CMendoraDocWnd* CMainFrame::DeviceWindow() const {
  for (CMendoraDocWnd* doc : Documents())
    if (doc->isDeviceWindow()) return doc;
  return nullptr;
}

CMendoraDocWnd* CMainFrame::ActiveDocument() const {
  if (area_ == nullptr) return nullptr;
  if (QMdiSubWindow* sub = area_->currentSubWindow())
    return qobject_cast<CMendoraDocWnd*>(sub->widget());
  const QList<QMdiSubWindow*> subs = area_->subWindowList(QMdiArea::CreationOrder);
  if (activeTab_ >= 0 && activeTab_ < subs.size())
    return qobject_cast<CMendoraDocWnd*>(subs[activeTab_]->widget());
  return nullptr;
}

std::vector<CMendoraDocWnd*> CMainFrame::Documents() const {
  std::vector<CMendoraDocWnd*> docs;
  if (area_ == nullptr) return docs;
  for (QMdiSubWindow* sub : area_->subWindowList(QMdiArea::CreationOrder))
    if (auto* doc = qobject_cast<CMendoraDocWnd*>(sub->widget())) docs.push_back(doc);
  return docs;
}

CMendoraDocWnd* CMainFrame::NewVolumeWindow() {
  // The new window's tree reads the selection of the device window, still the active one.
  auto* doc = new CMendoraDocWnd(*this, false);
  if (const PartitionEntry* partition = doc->tree()->currentPartition)
    doc->volumeKey = KeyOf(*partition);
  AddDocument(doc, nextWindowTitle)->setWindowIcon(lang::TreeImage(res::kImageFolder));
  return doc;
}

void CMainFrame::CloseDocument(CMendoraDocWnd* doc) {
  // The device window stays: every other window is opened from it.
  if (doc == nullptr || doc->isDeviceWindow()) return;
  const auto key = std::find(openVolumes_.begin(), openVolumes_.end(), doc->volumeKey);
  if (key != openVolumes_.end()) openVolumes_.erase(key);
  if (doc->tree()->running()) doc->tree()->StopAndWait();
  for (QMdiSubWindow* sub : area_->subWindowList())
    if (sub->widget() == doc) sub->close();
}

// ---- actions, menus, toolbar, status bar, panes ----

QAction* CMainFrame::Action(std::uint32_t id) const {
  const auto found = actions_.find(id);
  return found == actions_.end() ? nullptr : found->second;
}

QAction* CMainFrame::EnsureAction(std::uint32_t id, const QString& text) {
  if (QAction* existing = Action(id)) return existing;
  auto* action = new QAction(text.isEmpty() ? lang::Tr(id) : text, this);
  action->setData(id);
  connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
  actions_[id] = action;
  return action;
}

void CMainFrame::FillMenu(QMenu* menu, const QVector<lang::MenuEntry>& entries) {
  for (const lang::MenuEntry& entry : entries) {
    if (!entry.children.isEmpty()) {
      FillMenu(menu->addMenu(entry.text), entry.children);
    } else if (entry.id == 0) {
      menu->addSeparator();
    } else {
      menu->addAction(EnsureAction(entry.id, entry.text));
    }
  }
}

void CMainFrame::BuildActions() {
  windowsMenu_ = new QMenu(this);
  connect(windowsMenu_, &QMenu::aboutToShow, this, &CMainFrame::FillWindowsMenu);
  const lang::LanguagePack& pack = lang::LanguagePack::Current();
  for (std::uint32_t menuId : kMenusWithActions) {
    std::vector<QMenu*> tops;
    for (const lang::MenuEntry& top : pack.Menu(menuId)) {
      auto* menu = new QMenu(top.text, this);
      FillMenu(menu, top.children);
      tops.push_back(menu);
    }
    if (menuId == res::kMenuDeviceWindow || menuId == res::kMenuVolumeWindow)
      menus_[menuId] = std::move(tops);
    else
      for (QMenu* menu : tops) delete menu;  // the actions stay; the menus are built where shown
  }
  // Commands without a menu entry in a pack still have their action.
  for (std::uint32_t id : {res::kCmdStatusPane1, res::kCmdStatusPane2, res::kCmdCloseWindow,
                           res::kCmdStop, res::kCmdExit, res::kCmdWindows})
    EnsureAction(id, {});
  Action(res::kCmdWindows)->setMenu(windowsMenu_);
}

void CMainFrame::BuildMenuBar() { menuBar()->setNativeMenuBar(false); }

void CMainFrame::ShowMenu(std::uint32_t menuId) {
  if (shownMenu_ == menuId) return;
  shownMenu_ = menuId;
  menuBar()->clear();
  for (QMenu* menu : menus_[menuId]) menuBar()->addMenu(menu);
}

void CMainFrame::BuildToolbar() {
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName(QStringLiteral("toolbar"));
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  toolbar_->setIconSize(QSize(48, 48));
  toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  addToolBar(Qt::TopToolBarArea, toolbar_);
  // Each button is a widget of its own over the command's shared action, so that hiding a
  // button leaves the command in the menus.
  for (std::uint32_t id : res::kToolbarButtons) {
    QAction* command = EnsureAction(id, {});
    if (command->icon().isNull()) command->setIcon(lang::ToolbarIcon(id));
    auto* button = new QToolButton(toolbar_);
    button->setDefaultAction(command);
    button->setIconSize(QSize(lang::kToolbarImageSize, lang::kToolbarImageSize));
    button->setAutoRaise(true);
    toolbarButtons_.push_back(toolbar_->addWidget(button));
  }
}

void CMainFrame::BuildStatusBar() {
  for (int pane = 0; pane < 2; ++pane) {
    auto* label = new QLabel(lang::Tr(pane == 0 ? res::kStrStatusPane1 : res::kStrStatusPane2), this);
    label->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    statusBar()->addWidget(label, 1);
    statusPanes_[pane] = label;
  }
}

void CMainFrame::BuildPanes() {
  output_ = new widgets::COutputWnd(this);
  outputDock_ = new QDockWidget(lang::Tr(res::kStrOutputCaption), this);
  outputDock_->setObjectName(QStringLiteral("output"));
  outputDock_->setWidget(output_);
  addDockWidget(Qt::BottomDockWidgetArea, outputDock_);
  resizeDocks({outputDock_}, {180}, Qt::Vertical);

  propertiesPane_ = new CPropertiesPane(this);
  propertiesDock_ = new QDockWidget(lang::Tr(res::kStrPropertiesCaption), this);
  propertiesDock_->setObjectName(QStringLiteral("properties"));
  propertiesDock_->setWidget(propertiesPane_);
  addDockWidget(Qt::RightDockWidgetArea, propertiesDock_);
  resizeDocks({propertiesDock_}, {300}, Qt::Horizontal);
}

// ---- tabs ----

void CMainFrame::SyncActiveTab() {
  const int index = tabBar_ != nullptr ? tabBar_->currentIndex() : -1;
  const QString label = index >= 0 ? tabBar_->tabText(index) : QString();
  if (index == activeTab_ && label == activeLabel_) return;
  activeLabel_ = label;
  OnTabActivated(index);
}

void CMainFrame::OnTabActivated(int index) {
  activeTab_ = index;
  const QString label = tabBar_ != nullptr && index >= 0 ? tabBar_->tabText(index) : QString();
  if (label == QLatin1String(kDeviceWindowTitle)) {
    propertiesDock_->setWindowTitle(lang::Tr(res::kStrRaidFormCaption));
    propertiesPane_->ShowRaidForm();
  } else if (!label.isEmpty()) {
    propertiesDock_->setWindowTitle(lang::Tr(res::kStrSettingsCaption));
    propertiesPane_->ShowSettingsPanel();
  }
  setWindowTitle(label.isEmpty() ? QString::fromLatin1(kApplicationName)
                                 : label + QStringLiteral(" - ") + QLatin1String(kApplicationName));
  UpdateMenuAndToolbar();
}

void CMainFrame::UpdateMenuAndToolbar() {
  const bool deviceWindow = activeTab_ <= 0;
  ShowMenu(deviceWindow ? res::kMenuDeviceWindow : res::kMenuVolumeWindow);
  for (int button = 0; button < static_cast<int>(toolbarButtons_.size()); ++button)
    toolbarButtons_[button]->setVisible((button < res::kToolbarDeviceButtons) == deviceWindow);
}

QMenu* CMainFrame::TabMenu() {
  CMendoraDocWnd* doc = ActiveDocument();
  if (doc == nullptr || tabBar_ == nullptr || activeTab_ < 0 ||
      tabBar_->tabText(activeTab_) == QLatin1String(kDeviceWindowTitle))
    return nullptr;
  const QVector<lang::MenuEntry> menu = lang::LanguagePack::Current().Menu(res::kMenuTab);
  if (menu.isEmpty()) return nullptr;
  delete tabMenu_;
  tabMenu_ = new QMenu(this);
  // Document windows live in the tabs only: they cannot be docked elsewhere.
  QVector<lang::MenuEntry> entries = menu.front().children;
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [](const lang::MenuEntry& e) { return e.id == res::kCmdDockTab; }),
                entries.end());
  FillMenu(tabMenu_, entries);
  return tabMenu_;
}

void CMainFrame::OnTabBarContextMenu(const QPoint& point) {
  // The click picks the tab it is on, so the menu acts on the window it was opened for.
  const int index = tabBar_->tabAt(point);
  if (index >= 0 && index != tabBar_->currentIndex()) tabBar_->setCurrentIndex(index);
  if (QMenu* menu = TabMenu()) menu->popup(tabBar_->mapToGlobal(point));
}

void CMainFrame::FillWindowsMenu() {
  windowsMenu_->clear();
  for (QMdiSubWindow* sub : area_->subWindowList(QMdiArea::CreationOrder)) {
    QAction* item = windowsMenu_->addAction(sub->windowTitle());
    item->setCheckable(true);
    item->setChecked(sub == area_->currentSubWindow());
    connect(item, &QAction::triggered, this, [this, sub] { area_->setActiveSubWindow(sub); });
  }
}

// ---- commands ----

void CMainFrame::Warn(const QString& text) {
  output_->AddRecord(kLogWarning, QStringLiteral("warning"), text);
}

void CMainFrame::OnCommand(std::uint32_t id) {
  CMendoraDocWnd* doc = ActiveDocument();
  if (IsTreeCommand(id)) {
    if (doc != nullptr) doc->tree()->OnCommand(id);
    return;
  }
  if (IsFileListCommand(id)) {
    if (doc != nullptr && doc->fileList() != nullptr) doc->fileList()->OnCommand(id);
    return;
  }
  switch (id) {
    case res::kCmdRecover:
      if (doc == nullptr) return;
      if (doc->fileList() != nullptr && doc->fileList()->hasFocus())
        doc->fileList()->OnCommand(id);
      else
        doc->tree()->OnCommand(id);
      return;
    case res::kCmdStop:
      g_cancelRequest.store(1);
      return;
    case res::kCmdNewVirtualRaid:
      NewVirtualRaid();
      return;
    case res::kCmdLogicalVolumes:
      LogicalVolumes();
      return;
    case res::kCmdDocumentIdentifier:
      StartQuillet();
      return;
    case res::kCmdHelp:
    case res::kCmdHelp2:
      OpenHelp();
      return;
    case res::kCmdAbout:
      ShowAbout();
      return;
    case res::kCmdLanguage0:
      ChangeLanguage(0);
      return;
    case res::kCmdLanguage1:
      ChangeLanguage(1);
      return;
    case res::kCmdLanguage2:
      ChangeLanguage(2);
      return;
    case res::kCmdExit:
      close();
      return;
    case res::kCmdWindows:
      FillWindowsMenu();
      windowsMenu_->popup(QCursor::pos());
      return;
    case res::kCmdCustomize:  // which bars and panes are shown
      if (QMenu* bars = createPopupMenu()) {
        bars->setAttribute(Qt::WA_DeleteOnClose);
        bars->popup(QCursor::pos());
      }
      return;
    case res::kCmdCloseWindow:
      CloseDocument(doc);
      return;
    case res::kCmdClearLog:
      output_->Clear();
      return;
    case res::kCmdSaveLog:
      output_->SaveLogAs();
      return;
    default:  // 101, 102 (status panes): nothing
      return;
  }
}

void CMainFrame::LogicalVolumes() {
  CMendoraDocWnd* device = DeviceWindow();
  if (device == nullptr || !device->tree()->NotBusy()) return;
  CLgDlg dialog(*this, this);
  if (dialog.exec() == QDialog::Accepted) device->tree()->FillDeviceTree();
}

void CMainFrame::NewVirtualRaid() {
  currentRaid = nullptr;
  raidMembers.clear();
  DiskDevice& added = AddRaidDevice(devices_);
  if (CMendoraDocWnd* device = DeviceWindow()) device->tree()->AddRaidDeviceItem(added);
  currentRaid = &added;
  propertiesPane_->RaidMembersChanged();
  propertiesDock_->show();
  propertiesDock_->raise();
}

void CMainFrame::StartQuillet() {
  const QString dir = ProgramDirectory();
  if (dir.isEmpty()) {
    Warn(QString::fromLatin1(kPathErrorText));
    return;
  }
  if (!QProcess::startDetached(dir + u'/' + QLatin1String(kQuilletName), {}))
    Warn(QString::fromLatin1(kQuilletErrorText));
}

void CMainFrame::OpenHelp() {
  QDesktopServices::openUrl(QUrl::fromLocalFile(lang::HelpFilePath(ProgramDirectory())));
}

void CMainFrame::ShowAbout() {
  CAboutDlg about(this);
  about.exec();
}

void CMainFrame::ChangeLanguage(std::uint8_t code) {
  const QString dir = ProgramDirectory();
  if (lang::CurrentLanguageCode(dir) == code) return;
  QMessageBox::information(this, QString::fromLatin1(kApplicationName),
                           lang::Tr(res::kStrLanguageNotice), QMessageBox::Ok);
  lang::StoreLanguageCode(dir, code);  // where nothing can be written the setting stays
}

// ---- shutdown ----

void CMainFrame::StopOperations() {
  for (CMendoraDocWnd* doc : Documents())
    if (doc->tree()->running()) doc->tree()->StopAndWait();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (closing_) {  // already waiting for the operations to end
    event->ignore();
    return;
  }
  closing_ = true;
  StopOperations();
  closing_ = false;
  event->accept();
}

}  // namespace mendora::app
