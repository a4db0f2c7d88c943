// The main window, offscreen, through its real widgets: start-up from the language packs (the
// program itself, from a folder of its own, for a pack that is missing or broken), the language
// change, the menus, toolbar, tab menu and properties pane following the active tab with a
// volume window open on a real HFS+ image, Quillet's warnings, help, About and new virtual RAID.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDockWidget>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QSplitter>
#include <QTabBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QtTest>

#include <functional>
#include <memory>

#include "app/bridge/report_bridge.h"
#include "app/language/data_files.h"
#include "app/language/language_pack.h"
#include "app/language/resource_ids.h"
#include "app/main/about_dlg.h"
#include "app/main/doc_window.h"
#include "app/main/left_tree_ctrl.h"
#include "app/main/main_frame.h"
#include "app/main/properties_pane.h"
#include "app/main/right_list_ctrl.h"
#include "app/main/startup.h"
#include "app/widgets/my_static_link.h"
#include "app/widgets/output_wnd.h"
#include "device/image_file.h"
#include "device/operation/operation.h"
#include "tests/app/main/gui_test_support.h"

namespace mendora::app {

namespace {

using ::mendora::test::FixturePath;

// A folder holding what the program finds next to itself: the three packs, and optionally the
// language setting file with a code at its offset.
class ProgramFolder {
 public:
  ProgramFolder() {
    for (std::uint8_t code = 0; code < 3; ++code) {
      const QString name = lang::PackFileName(code);
      QFile::copy(QStringLiteral(MENDORA_BIN_DIR "/") + name, dir.filePath(name));
    }
  }
  QString path() const { return dir.path(); }
  QString modulePath() const { return dir.filePath(QStringLiteral("mendora")); }
  // The setting file: size bytes of zeros, code at offset 219 when it fits.
  void WriteSetting(int size, char code) const {
    QByteArray bytes(size, '\0');
    if (size > lang::kLanguageByteOffset) bytes[lang::kLanguageByteOffset] = code;
    QFile file(dir.filePath(QString::fromLatin1(lang::kSettingFileName)));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QByteArray Setting() const {
    QFile file(dir.filePath(QString::fromLatin1(lang::kSettingFileName)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir dir;
};

// Answers every modal window that opens (message boxes, dialogs) and keeps its text.
class ModalCatcher : public QObject {
 public:
  ModalCatcher() {
    connect(&timer_, &QTimer::timeout, this, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) return;
      if (auto* box = qobject_cast<QMessageBox*>(modal)) texts << box->text();
      if (inspect) inspect(modal);
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->accept();
    });
    timer_.start(20);
  }
  QStringList texts;
  std::function<void(QWidget*)> inspect;

 private:
  QTimer timer_;
};

// Receives what QDesktopServices would hand to the desktop.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened.append(url); }
};

DeviceList OpenImages(const QStringList& names) {
  DeviceList devices;
  for (const QString& name : names) {
    std::string error;
    if (!OpenImageFile(FixturePath(name).toStdString(), devices, &error))
      qWarning("cannot open %s: %s", qPrintable(name), error.c_str());
  }
  return devices;
}

int RowsOf(const CMainFrame& frame) { return frame.output()->RowCount(); }

}  // namespace

class FrameTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The running pack of the process: the English one, as a machine without a setting has.
    ProgramFolder folder;
    QString error;
    QVERIFY2(LoadLanguage(folder.path(), &error), qPrintable(error));
  }

  void cleanupTestCase() {
    ProgramFolder folder;
    LoadLanguage(folder.path(), nullptr);
  }

  // The setting file's byte chooses the pack; without the file, or too short to hold the byte,
  // the code is 0.
  void languageFromSettingFile_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("packCode");
    QTest::newRow("no setting file") << -1 << 0 << 0;
    QTest::newRow("code 1") << 300 << 1 << 1;
    QTest::newRow("code 2") << 220 << 2 << 2;
    QTest::newRow("other code") << 300 << 7 << 0;
    QTest::newRow("219 bytes") << 219 << 2 << 0;
  }
  void languageFromSettingFile() {
    QFETCH(int, size);
    QFETCH(int, code);
    QFETCH(int, packCode);
    ProgramFolder folder;
    if (size >= 0) folder.WriteSetting(size, static_cast<char>(code));
    QString error;
    QVERIFY2(LoadLanguage(folder.path(), &error), qPrintable(error));
    QCOMPARE(int(lang::LanguagePack::Current().code()), packCode);
  }

  // The whole start in this process: the pack, the splash's enumeration, the window, and the
  // images of the command line opened as Open image opens them.
  void startWithImages() {
    const QString image = FixturePath(QStringLiteral("hfs/hfsplus.iso"));
    if (!QFile::exists(image)) QSKIP("the test media are not generated (ctest -R fixtures.generate)");
    ProgramFolder folder;
    folder.WriteSetting(300, 0);
    const QString missing = folder.dir.filePath(QStringLiteral("no-such.img"));
    QString error;
    std::unique_ptr<CMainFrame> frame =
        StartMendora(folder.path(), {image, image, missing}, &error);
    QVERIFY2(frame != nullptr, qPrintable(error));
    QVERIFY(frame->isVisible());
    QCOMPARE(frame->Documents().size(), std::size_t{1});
    QCOMPARE(frame->tabBar()->tabText(0), QStringLiteral("HardWare Device"));
    QVERIFY(frame->ActiveDocument() == frame->DeviceWindow());
    int opened = 0;
    for (const DiskDevice& device : frame->devices())
      opened += device.IsKind(MediumKind::ImageFile) && device.displayName == image.toStdString();
    QCOMPARE(opened, 1);
    QStringList messages;
    for (int row = 0; row < frame->output()->RowCount(); ++row)
      messages << frame->output()->CellText(row, 2);
    QVERIFY2(messages.contains(QStringLiteral("This file is already opened")), qPrintable(messages.join(u'|')));
    QVERIFY2(messages.contains(QStringLiteral("Open: %1 failed").arg(missing)), qPrintable(messages.join(u'|')));
  }

  // The program itself, copied into a folder of its own: without its pack it ends at once with
  // status 1 and one line naming the file (a missing one in each place it was looked for).
  void programWithoutItsPack_data() {
    QTest::addColumn<QByteArray>("packBytes");
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("not a pack") << QByteArray("MZ\x90\x00 this is no language pack", 29);
  }
  void programWithoutItsPack() {
    QFETCH(QByteArray, packBytes);
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("mendora"));
    QVERIFY(QFile::copy(QStringLiteral(MENDORA_BIN_DIR "/mendora"), program));
    const QString pack = dir.filePath(lang::PackFileName(0));
    if (!packBytes.isEmpty()) {
      QFile file(pack);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(packBytes);
    }
    QProcess process;
    process.start(program, {});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    // One line of its own (Qt may add its notes about the environment).
    const QStringList lines = QString::fromLocal8Bit(process.readAllStandardError()).split(u'\n');
    QStringList own;
    for (const QString& line : lines)
      if (line.startsWith(QStringLiteral("mendora:"))) own << line;
    QCOMPARE(own.size(), 1);
    QVERIFY2(own[0].contains(pack), qPrintable(own[0]));
    if (packBytes.isEmpty()) {
      const QString installed = lang::DataDirectories(dir.path()).last() + u'/' + lang::PackFileName(0);
      QVERIFY2(own[0].contains(installed), qPrintable(own[0]));
    }
    QVERIFY(process.readAllStandardOutput().isEmpty());
  }

  // The Language commands: the notice and the byte for another code, nothing for the same one,
  // and no file made where there is none.
  void languageChange() {
    ProgramFolder folder;
    folder.WriteSetting(300, 0);
    CMainFrame frame({});
    frame.setModulePath(folder.modulePath());
    ModalCatcher catcher;
    QAction* english = frame.Action(res::kCmdLanguage0);
    QAction* second = frame.Action(res::kCmdLanguage1);
    QAction* third = frame.Action(res::kCmdLanguage2);
    QVERIFY(english && second && third);

    english->trigger();
    QTest::qWait(100);
    QVERIFY(catcher.texts.isEmpty());
    QCOMPARE(folder.Setting().at(lang::kLanguageByteOffset), '\0');

    third->trigger();
    QCOMPARE(catcher.texts, QStringList{lang::Tr(res::kStrLanguageNotice)});
    QByteArray setting = folder.Setting();
    QCOMPARE(setting.size(), 300);
    QCOMPARE(setting.at(lang::kLanguageByteOffset), '\2');
    setting[lang::kLanguageByteOffset] = '\0';
    QCOMPARE(setting, QByteArray(300, '\0'));  // no other byte written

    third->trigger();  // already the code of the file
    QTest::qWait(100);
    QCOMPARE(catcher.texts.size(), 1);

    // Without a setting file in the program's folder (an installed copy), the code goes to a
    // new one of the user's, which then wins over the folder's.
    QFile::remove(folder.dir.filePath(QString::fromLatin1(lang::kSettingFileName)));
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    second->trigger();
    QCOMPARE(catcher.texts.size(), 2);
    QVERIFY(!QFile::exists(folder.dir.filePath(QString::fromLatin1(lang::kSettingFileName))));
    QFile user(config.filePath(QStringLiteral("mendora/") + QString::fromLatin1(lang::kSettingFileName)));
    QVERIFY(user.open(QIODevice::ReadOnly));
    QCOMPARE(user.readAll(), QByteArray(lang::kLanguageByteOffset, '\0') + '\1');
    folder.WriteSetting(300, 2);
    QCOMPARE(int(lang::CurrentLanguageCode(folder.path())), 1);
    second->trigger();  // already in force
    QCOMPARE(catcher.texts.size(), 2);
    english->trigger();
    QCOMPARE(catcher.texts.size(), 3);
    QCOMPARE(int(lang::CurrentLanguageCode(folder.path())), 0);
    QCOMPARE(folder.Setting().at(lang::kLanguageByteOffset), '\2');  // the folder's is left alone
    qunsetenv("XDG_CONFIG_HOME");
  }

  // A volume window opened by double-clicking an HFS+ partition of a real image: menu 134 and
  // buttons 13-17, the settings panel under caption 10043, a tab menu without the dock item
  // whose Close frees the partition; back on the device window, menu 130, buttons 1-12, the
  // RAID form under 10042 and no tab menu.
  void volumeWindowSwitchesMenusAndPanes() {
    if (!QFile::exists(FixturePath(QStringLiteral("hfs/hfsplus.iso"))))
      QSKIP("the test media are not generated (ctest -R fixtures.generate)");
    CMainFrame frame(OpenImages({QStringLiteral("hfs/hfsplus.iso")}));
    frame.resize(1600, 900);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    const auto menuTitles = [&frame] {
      QStringList titles;
      for (QAction* action : frame.menuBar()->actions()) titles << action->text();
      return titles;
    };
    const auto packTitles = [](std::uint32_t menu) {
      QStringList titles;
      for (const lang::MenuEntry& entry : lang::LanguagePack::Current().Menu(menu)) titles << entry.text;
      return titles;
    };
    const auto visibleButtons = [&frame] {
      QList<int> shown;
      for (std::size_t i = 0; i < frame.toolbarButtons().size(); ++i)
        if (frame.toolbarButtons()[i]->isVisible()) shown << int(i + 1);
      return shown;
    };
    QList<int> first12, last5;
    for (int i = 1; i <= 17; ++i) (i <= 12 ? first12 : last5) << i;

    QCOMPARE(frame.toolbarButtons().size(), std::size_t{17});
    QCOMPARE(frame.shownMenu(), std::uint32_t{res::kMenuDeviceWindow});
    QCOMPARE(menuTitles(), packTitles(res::kMenuDeviceWindow));
    QCOMPARE(visibleButtons(), first12);

    CMendoraLeftTreeCtrl* devices = frame.DeviceWindow()->tree();
    widgets::CMendoraCtrlItem* medium = devices->GetRootItem();
    QVERIFY(medium != nullptr);
    devices->Expand(medium);
    widgets::CMendoraCtrlItem* partition = devices->GetChildItem(medium);
    QVERIFY(partition != nullptr);
    const QString title = devices->GetItemText(partition, 0);
    // The operation's lines reach the output pane on the GUI thread only.
    int records = 0, offGuiThread = 0;
    connect(frame.messages(), &bridge::ReportBridge::logRecord, this, [&](const LogRecord&) {
      ++records;
      offGuiThread += QThread::currentThread() != QCoreApplication::instance()->thread();
    });
    const int rowsBefore = RowsOf(frame);
    devices->SelectItem(partition);
    const QPoint at = devices->visualRect(devices->IndexOf(partition)).center();
    QTest::mouseDClick(devices->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTRY_COMPARE(frame.Documents().size(), std::size_t{2});
    CMendoraDocWnd* volume = frame.Documents()[1];
    QVERIFY(frame.ActiveDocument() == volume);
    QCOMPARE(frame.tabBar()->tabText(1), title);
    QCOMPARE(frame.openVolumes().size(), std::size_t{1});
    QCOMPARE(volume->volumeKey, frame.openVolumes().front());
    QTRY_VERIFY_WITH_TIMEOUT(!volume->tree()->running(), 60000);
    QVERIFY(records > 0);
    QCOMPARE(offGuiThread, 0);
    QCOMPARE(RowsOf(frame), rowsBefore + records);
    // The file list: five columns in proportion to its width, two hidden ones.
    CMendoraRightListCtrl* list = volume->fileList();
    QVERIFY(list != nullptr && volume->infoList() == nullptr);
    QCOMPARE(list->GetColumnCount(), 7);
    QTRY_VERIFY(list->isVisible());
    volume->findChild<QSplitter*>()->setSizes({100, 900});  // room above the columns' minimum
    QTRY_VERIFY(list->viewport()->width() > 600);
    const int width = list->viewport()->width();
    QCOMPARE(list->columnWidth(0), width / 4);
    QCOMPARE(list->columnWidth(1), width / 6);
    for (int column = 5; column < 7; ++column) {
      QCOMPARE(list->model()->headerData(column, Qt::Horizontal).toString(), QStringLiteral("VALIDVAL"));
      QCOMPARE(list->columnWidth(column), 0);
    }

    QCOMPARE(frame.activeTabIndex(), 1);
    QCOMPARE(frame.shownMenu(), std::uint32_t{res::kMenuVolumeWindow});
    QCOMPARE(menuTitles(), packTitles(res::kMenuVolumeWindow));
    QCOMPARE(visibleButtons(), last5);
    QCOMPARE(frame.propertiesDock()->windowTitle(), lang::Tr(res::kStrSettingsCaption));
    QVERIFY(frame.propertiesPane()->settingsPanel()->isVisibleTo(frame.propertiesPane()));
    QVERIFY(!frame.propertiesPane()->raidForm()->isVisibleTo(frame.propertiesPane()));

    // Back on the device window by a click on its tab.
    QTest::mouseClick(frame.tabBar(), Qt::LeftButton, Qt::NoModifier, frame.tabBar()->tabRect(0).center());
    QCOMPARE(frame.activeTabIndex(), 0);
    QVERIFY(frame.ActiveDocument() == frame.DeviceWindow());
    QCOMPARE(frame.shownMenu(), std::uint32_t{res::kMenuDeviceWindow});
    QCOMPARE(menuTitles(), packTitles(res::kMenuDeviceWindow));
    QCOMPARE(visibleButtons(), first12);
    QCOMPARE(frame.propertiesDock()->windowTitle(), lang::Tr(res::kStrRaidFormCaption));
    QVERIFY(frame.propertiesPane()->raidForm()->isVisibleTo(frame.propertiesPane()));
    // A right-click on a tab picks it; the device window's has no menu.
    const auto rightClickTab = [&frame](int index) {
      const QPoint point = frame.tabBar()->tabRect(index).center();
      QContextMenuEvent event(QContextMenuEvent::Mouse, point, frame.tabBar()->mapToGlobal(point));
      QApplication::sendEvent(frame.tabBar(), &event);
      return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };
    QVERIFY(rightClickTab(0) == nullptr);
    QMenu* tabMenu = rightClickTab(1);
    QCOMPARE(frame.activeTabIndex(), 1);
    QVERIFY(tabMenu != nullptr);
    QAction* close = nullptr;
    for (QAction* action : tabMenu->actions()) {
      QVERIFY(action->data().toUInt() != res::kCmdDockTab);
      if (action->data().toUInt() == res::kCmdCloseWindow) close = action;
    }
    QVERIFY(close != nullptr);
    tabMenu->close();
    close->trigger();
    QTRY_COMPARE(frame.Documents().size(), std::size_t{1});
    QVERIFY(frame.openVolumes().empty());
    QTRY_COMPARE(frame.activeTabIndex(), 0);
    QCOMPARE(frame.shownMenu(), std::uint32_t{res::kMenuDeviceWindow});

    // The partition opens again once its window is closed.
    devices->SelectItem(partition);
    QTest::mouseDClick(devices->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTRY_COMPARE(frame.Documents().size(), std::size_t{2});
    QTRY_VERIFY_WITH_TIMEOUT(!frame.Documents()[1]->tree()->running(), 60000);
  }

  // Exit while a volume window analyses: the analysis is asked to stop, the window closes,
  // and the main window's end waits for the worker, which writes the cancel line (then the
  // analysis's mount and completion lines).
  void exitDuringAnalysis() {
    if (!QFile::exists(FixturePath(QStringLiteral("hfs/hfsplus.iso"))))
      QSKIP("the test media are not generated (ctest -R fixtures.generate)");
    auto* frame = new CMainFrame(OpenImages({QStringLiteral("hfs/hfsplus.iso")}));
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    QStringList lines;
    bool exitWhileRunning = false;
    // The exit comes while the worker waits on its first line, so the analysis is running.
    connect(frame->messages(), &bridge::ReportBridge::logRecord, this, [&](const LogRecord& record) {
      lines << QString::fromStdString(record.text);
      if (lines.size() != 1) return;
      exitWhileRunning = frame->Documents().size() == 2 && frame->Documents()[1]->tree()->running();
      frame->Action(res::kCmdExit)->trigger();
    });
    CMendoraLeftTreeCtrl* devices = frame->DeviceWindow()->tree();
    widgets::CMendoraCtrlItem* partition = devices->GetChildItem(devices->GetRootItem());
    QVERIFY(partition != nullptr);
    devices->SelectItem(partition);
    QTest::mouseDClick(devices->viewport(), Qt::LeftButton, Qt::NoModifier,
                       devices->visualRect(devices->IndexOf(partition)).center());
    QTRY_VERIFY(!lines.isEmpty());
    QVERIFY(exitWhileRunning);
    QTRY_VERIFY(!frame->isVisible());
    delete frame;  // returns once the worker has ended
    QCOMPARE(g_operationBusy.load(), 0);
    QVERIFY2(lines.size() >= 2 && lines[1].endsWith(QStringLiteral(" is canceled")),
             qPrintable(lines.join(u'|')));
  }

  // Document identifier: Quillet next to the program, or the warning of why it did not start.
  void quilletWarnings_data() {
    QTest::addColumn<QString>("modulePath");
    QTest::addColumn<QByteArray>("quillet");  // the file made as Quillet; empty: none
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QString>("warning");  // empty: none
    QTest::newRow("missing") << QStringLiteral("mendora") << QByteArray() << false
                             << QStringLiteral("Quillet program error");
    QTest::newRow("not executable") << QStringLiteral("mendora") << QByteArray("#!/bin/sh\n")
                                    << false << QStringLiteral("Quillet program error");
    QTest::newRow("started") << QStringLiteral("mendora") << QByteArray("#!/bin/sh\nexit 0\n")
                             << true << QString();
    QTest::newRow("no directory") << QString() << QByteArray() << false
                                  << QStringLiteral("Get application path error");
  }
  void quilletWarnings() {
    QFETCH(QString, modulePath);
    QFETCH(QByteArray, quillet);
    QFETCH(bool, executable);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    if (!quillet.isEmpty()) {
      QFile file(dir.filePath(QStringLiteral("Quillet")));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(quillet);
      file.setPermissions(executable ? file.permissions() | QFileDevice::ExeOwner
                                     : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    CMainFrame frame({});
    frame.setModulePath(modulePath.isEmpty() ? QStringLiteral("mendora") : dir.filePath(modulePath));
    const int before = RowsOf(frame);
    QAction* identifier = frame.Action(res::kCmdDocumentIdentifier);
    QVERIFY(identifier != nullptr);
    identifier->trigger();
    if (warning.isEmpty()) {
      QCOMPARE(RowsOf(frame), before);
      return;
    }
    QCOMPARE(RowsOf(frame), before + 1);
    QCOMPARE(frame.output()->CellText(before, 0), QStringLiteral("warning"));
    QCOMPARE(frame.output()->CellText(before, 2), warning);
    QCOMPARE(frame.output()->CellTextColor(before, 2), widgets::COutputWnd::LevelColor(kLogWarning));
  }

  // Help opens the help file of the program's folder; About shows the two links of the pack.
  void helpAndAbout() {
    UrlCatcher urls;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open");
    CMainFrame frame({});
    frame.setModulePath(QStringLiteral("/opt/mendora/bin/mendora"));
    for (std::uint32_t id : {res::kCmdHelp, res::kCmdHelp2}) {
      QVERIFY(frame.Action(id) != nullptr);
      frame.Action(id)->trigger();
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(urls.opened.size(), 2);
    QVERIFY2(urls.opened[0].toLocalFile().startsWith(QStringLiteral("/opt/mendora/bin/")),
             qPrintable(urls.opened[0].toString()));
    QCOMPARE(urls.opened[1], urls.opened[0]);

    ModalCatcher catcher;
    QStringList links;
    catcher.inspect = [&links](QWidget* modal) {
      if (auto* about = qobject_cast<CAboutDlg*>(modal))
        for (int i = 0; i < 2; ++i)
          links << about->link(i)->ShownText() << about->link(i)->OpenedTarget();
    };
    QVERIFY(frame.Action(res::kCmdAbout) != nullptr);
    frame.Action(res::kCmdAbout)->trigger();
    const QString first = lang::Tr(res::kStrLink1), second = lang::Tr(res::kStrLink2);
    QCOMPARE(links, (QStringList{first, first, second, second}));
  }

  // New virtual RAID counts every medium before it: three images give "Virtual Raid 3".
  void newVirtualRaidNumbering() {
    if (!QFile::exists(FixturePath(QStringLiteral("maps-apple.img"))))
      QSKIP("the test media are not generated (ctest -R fixtures.generate)");
    CMainFrame frame(OpenImages({QStringLiteral("maps-apple.img"), QStringLiteral("maps-gpt.img"),
                                 QStringLiteral("maps-mbr.img")}));
    QCOMPARE(frame.devices().size(), std::size_t{3});
    frame.propertiesDock()->hide();
    QAction* raid = frame.Action(res::kCmdNewVirtualRaid);
    QVERIFY(raid != nullptr);
    raid->trigger();
    raid->trigger();
    QCOMPARE(frame.devices().size(), std::size_t{5});
    const DiskDevice& third = *std::next(frame.devices().begin(), 3);
    const DiskDevice& fourth = frame.devices().back();
    QCOMPARE(third.displayName, std::string("Virtual Raid 3"));
    QCOMPARE(third.idText, std::string("3"));
    QCOMPARE(third.path, std::string("Virtual Raid"));
    QCOMPARE(third.sectorSize, 512u);
    QVERIFY(third.IsKind(MediumKind::VirtualRaid));
    QCOMPARE(fourth.displayName, std::string("Virtual Raid 4"));
    QVERIFY(frame.currentRaid == &fourth);
    QVERIFY(!frame.propertiesDock()->isHidden());
    QStringList items;
    CMendoraLeftTreeCtrl* tree = frame.DeviceWindow()->tree();
    for (auto* item = tree->GetRootItem(); item != nullptr; item = tree->GetNextSiblingItem(item))
      items << tree->GetItemText(item, 0);
    QVERIFY2(items.contains(QStringLiteral("Virtual Raid 3")) && items.contains(QStringLiteral("Virtual Raid 4")),
             qPrintable(items.join(u'|')));
  }
};

}  // namespace mendora::app

QTEST_MAIN(mendora::app::FrameTest)
#include "frame_test.moc"
