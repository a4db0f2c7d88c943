// The device tree, offscreen, through its real widgets and the main window's commands: the
// tree of a real image after a quick scan, a partition scan with file types, the scan
// information saved, cleared and loaded again and a file-type scan (order, colours, columns,
// one refill per operation, on the GUI thread); the context menu's enable rules and the
// information list; regions created and removed on a medium whose name has spaces; volume
// windows opened and refused; busy refusal; the preamble warnings; opening images.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <set>

#include "app/bridge/report_bridge.h"
#include "app/language/language_pack.h"
#include "app/language/resource_ids.h"
#include "app/main/doc_window.h"
#include "app/main/left_tree_ctrl.h"
#include "app/main/main_frame.h"
#include "app/main/right_list_ctrl.h"
#include "app/widgets/output_wnd.h"
#include "app/widgets/progress_dlg.h"
#include "device/image_file.h"
#include "device/operation/operation.h"
#include "device/raid.h"
#include "hfsplus/display_text.h"
#include "scan/region.h"
#include "tests/app/main/gui_test_support.h"

namespace mendora::app {

namespace {

using widgets::CMendoraCtrlItem;

using ::mendora::test::FixturePath;

#define NEED_FIXTURE(name)                                                    \
  do {                                                                        \
    if (!QFile::exists(FixturePath(QStringLiteral(name))))                    \
      QSKIP("the test media are not generated (ctest -R fixtures.generate)"); \
  } while (false)

QString Size(std::int64_t bytes) { return QString::fromStdString(FormatSize(bytes)); }

// Ends every modal window and popup menu that opens, after letting the test act on it: a
// handler returns true when it ended the window itself; otherwise a dialog is rejected.
class ModalDriver : public QObject {
 public:
  ModalDriver() {
    connect(&timer_, &QTimer::timeout, this, &ModalDriver::Tick);
    timer_.start(10);
  }
  std::function<bool(QWidget*)> handle;
  std::function<void(QMenu*)> popup;
  // The class of every modal window handled, "QMessageBox: <text>" for a message box.
  QStringList seen;

 private:
  void Tick() {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      if (popup) popup(menu);
      menu->close();
      return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal))
      seen << QStringLiteral("QMessageBox: ") + box->text();
    else
      seen << QString::fromLatin1(modal->metaObject()->className());
    if (handle && handle(modal)) return;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  }
  QTimer timer_;
};

// Clicks the button named by a control id.
bool Press(QWidget* dialog, std::uint32_t id) {
  auto* button = dialog->findChild<QPushButton*>(QString::number(id));
  if (button == nullptr) return false;
  button->click();
  return true;
}

// A file dialog answered with path.
bool AnswerFileDialog(QWidget* modal, const QString& path) {
  auto* files = qobject_cast<QFileDialog*>(modal);
  if (files == nullptr) return false;
  // Typed into the name field, as a user does: selectFile leaves a focused field alone, and
  // the dialog then refuses to accept.
  const QFileInfo info(path);
  files->setDirectory(info.absolutePath());
  if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
    name->setText(info.fileName());
  else
    files->selectFile(path);
  static_cast<QDialog*>(files)->accept();  // QFileDialog::accept, as its button does
  return true;
}

// The main window with no media of the machine; images are opened by the tree.
class Window {
 public:
  explicit Window(DeviceList devices = {}) : frame(std::move(devices)) {
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    logThread = QObject::connect(frame.messages(), &bridge::ReportBridge::logRecord, &frame,
                                 [this](const LogRecord&) {
                                   if (QThread::currentThread() != qApp->thread()) ++offThread;
                                 });
  }
  CMendoraLeftTreeCtrl* tree() const { return frame.DeviceWindow()->tree(); }

  void Open(const QStringList& fixtures) {
    std::vector<QString> paths;
    for (const QString& f : fixtures) paths.push_back(FixturePath(f));
    tree()->OpenImages(paths);
  }
  CMendoraCtrlItem* Medium(int index) const {
    CMendoraCtrlItem* item = tree()->GetRootItem();
    while (item != nullptr && index-- > 0) item = tree()->GetNextSiblingItem(item);
    return item;
  }
  CMendoraCtrlItem* Child(CMendoraCtrlItem* medium, const QString& name) const {
    for (CMendoraCtrlItem* c = tree()->GetChildItem(medium); c; c = tree()->GetNextSiblingItem(c))
      if (tree()->GetItemText(c, 0) == name) return c;
    return nullptr;
  }
  QStringList Children(CMendoraCtrlItem* medium) const {
    QStringList names;
    for (CMendoraCtrlItem* c = tree()->GetChildItem(medium); c; c = tree()->GetNextSiblingItem(c))
      names << tree()->GetItemText(c, 0);
    return names;
  }
  QPoint PointOf(CMendoraCtrlItem* item) const {
    const QModelIndex index = tree()->IndexOf(item);
    tree()->scrollTo(index);
    return tree()->visualRect(index).center();
  }
  void Click(CMendoraCtrlItem* item, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers modifiers = {}) const {
    QTest::mouseClick(tree()->viewport(), button, modifiers, PointOf(item));
  }
  void DoubleClick(CMendoraCtrlItem* item) const {
    QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, PointOf(item));
  }
  void Unselect() const {
    tree()->clearSelection();
    tree()->setCurrentIndex(QModelIndex());
  }
  void Command(std::uint32_t id) {
    QAction* action = frame.Action(id);
    QVERIFY2(action != nullptr, qPrintable(QString::number(id)));
    action->trigger();
  }
  // Waits for the operation a command started.
  void WaitForEnd() const {
    QTRY_VERIFY_WITH_TIMEOUT(!tree()->running() && g_operationBusy.load() == 0, 120000);
  }
  QStringList Rows(const char* kind = nullptr) const {
    QStringList rows;
    for (int r = 0; r < frame.output()->RowCount(); ++r)
      if (kind == nullptr || frame.output()->CellText(r, 0) == QLatin1String(kind))
        rows << frame.output()->CellText(r, 2);
    return rows;
  }

  CMainFrame frame;
  QMetaObject::Connection logThread;
  int offThread = 0;
};

// The information list of the device window as "label=value" rows.
QStringList InfoRows(CMainFrame& frame) {
  widgets::CMendoraCtrlCtrl* list = frame.DeviceWindow()->infoList();
  QStringList rows;
  for (CMendoraCtrlItem* r = list->GetRootItem(); r; r = list->GetNextSiblingItem(r))
    rows << list->GetItemText(r, 0) + u'=' + list->GetItemText(r, 1);
  return rows;
}
QString Row(std::uint32_t label, const QString& value) { return lang::Tr(label) + u'=' + value; }

}  // namespace

class DeviceTreeTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QString error;
    std::optional<lang::LanguagePack> pack = lang::LanguagePack::Load(
        QStringLiteral(MENDORA_BIN_DIR "/") + lang::PackFileName(0), &error);
    QVERIFY2(pack.has_value(), qPrintable(error));
    lang::LanguagePack::SetCurrent(std::move(*pack));
  }
  void cleanup() {
    QCOMPARE(g_operationBusy.load(), 0);
    g_cancelRequest.store(0);
    QCOMPARE(CMendoraLeftTreeCtrl::offGuiThreadCalls(), 0);
  }

  // A medium with map partitions (kind 0), the volumes a quick scan finds in them (8), the
  // copy a partition scan rebuilds (1) and its file-type result (16): the kind-0 and kind-1
  // items sorted, the others appended from the last partition to the first, the found ones
  // green. Every operation refills the tree once, from the GUI thread; saving, clearing and
  // loading the scan information brings the same tree back.
  void scansFillTheTreeByKind() {
    NEED_FIXTURE("scan/noprimary-4k.img");
    Window w;
    w.Open({QStringLiteral("scan/noprimary-4k.img")});
    CMendoraLeftTreeCtrl* tree = w.tree();
    ModalDriver modal;
    int fills = tree->deviceTreeFills();

    w.Click(w.Medium(0));
    w.Command(res::kCmdQuickScan);
    w.WaitForEnd();
    QCOMPARE(tree->deviceTreeFills(), ++fills);
    QCOMPARE(w.Children(w.Medium(0)),
             QStringList({"Partition0", "Partition1", "Partition3", "Partition2"}));
    QVERIFY(tree->progressDialog() != nullptr && !tree->progressDialog()->isVisible());

    modal.handle = [](QWidget* dialog) {
      auto* signatures = dialog->findChild<QCheckBox*>(QString::number(res::kCtlScanSignatures));
      if (signatures == nullptr) return false;
      signatures->setChecked(true);
      return Press(dialog, res::kCtlScanStart);
    };
    w.Click(w.Child(w.Medium(0), QStringLiteral("Partition2")));
    w.Command(res::kCmdPartitionScan);
    w.WaitForEnd();
    QCOMPARE(modal.seen, QStringList{"mendora::app::CScanParaDlg"});
    QCOMPARE(tree->deviceTreeFills(), ++fills);
    QCOMPARE(w.frame.DeviceWindow()->rightTabs()->currentIndex(), 1);  // the scan map page

    const QStringList expected = {"Partition0", "Partition1", "Partition4",
                                  "Partition5", "Partition3", "Partition2"};
    CMendoraCtrlItem* medium = w.Medium(0);
    QCOMPARE(w.Children(medium), expected);
    const DiskDevice& disk = w.frame.devices().front();
    QCOMPARE(tree->GetItemTextColor(medium), QColor(0, 0, 60));
    QCOMPARE(tree->GetItemText(medium, 0), QString::fromStdString(disk.displayName));
    QCOMPARE(tree->GetItemText(medium, 1), QStringLiteral("vmdk"));
    QCOMPARE(tree->GetItemText(medium, 2), QString::fromStdString(disk.path));
    QCOMPARE(tree->GetItemText(medium, 3), QStringLiteral("0"));
    QCOMPARE(tree->GetItemText(medium, 4), Size(static_cast<std::int64_t>(disk.sizeBytes)));
    QVERIFY(tree->IsExpanded(medium));
    for (const PartitionEntry& p : disk.partitions) {
      CMendoraCtrlItem* item = w.Child(medium, QString::fromStdString(p.name));
      QVERIFY2(item != nullptr, p.name.c_str());
      QCOMPARE(tree->GetItemTextColor(item), p.kind == kOriginMap ? QColor() : QColor(0, 200, 0));
      QCOMPARE(tree->GetItemText(item, 1), QString::fromStdString(p.label));
      QCOMPARE(tree->GetItemText(item, 2), QString::fromStdString(p.fileSystem));
      QCOMPARE(tree->GetItemText(item, 3), Size(p.start));
      QCOMPARE(tree->GetItemText(item, 4), Size(p.size));
    }
    std::multiset<int> kinds;
    for (const PartitionEntry& p : disk.partitions) kinds.insert(p.kind);
    QCOMPARE(kinds, (std::multiset<int>{0, 0, 1, 8, 8, 16}));

    // Saved, cleared to the map's partitions, loaded again.
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("scan.mndscn"));
    modal.seen.clear();
    modal.handle = [&saved](QWidget* d) { return AnswerFileDialog(d, saved); };
    w.Click(w.Medium(0));
    w.Command(res::kCmdSaveScanInfo);
    w.WaitForEnd();
    QVERIFY(QFile::exists(saved));
    QCOMPARE(tree->deviceTreeFills(), fills);  // saving changes nothing
    w.Click(w.Medium(0));
    w.Command(res::kCmdClearScanResults);
    QCOMPARE(tree->deviceTreeFills(), ++fills);
    QCOMPARE(w.Children(w.Medium(0)), QStringList({"Partition0", "Partition1"}));
    w.Click(w.Medium(0));
    w.Command(res::kCmdOpenScanInfo);
    w.WaitForEnd();
    QCOMPARE(modal.seen, QStringList({"QFileDialog", "QFileDialog"}));
    QCOMPARE(tree->deviceTreeFills(), ++fills);
    QCOMPARE(w.Children(w.Medium(0)), expected);

    // A file-type scan of the whole medium replaces the partition's result by its own.
    modal.handle = [](QWidget* d) { return Press(d, res::kCtlFileTypesOk); };
    w.Click(w.Medium(0));
    w.Command(res::kCmdScanFileType);
    w.WaitForEnd();
    QCOMPARE(tree->deviceTreeFills(), ++fills);
    CMendoraCtrlItem* fileTypes = w.Child(w.Medium(0), QStringLiteral("Partition5"));
    QVERIFY(fileTypes != nullptr);
    QCOMPARE(tree->GetItemText(fileTypes, 2), QStringLiteral("FILETYPE"));
    QCOMPARE(tree->GetItemText(fileTypes, 3), Size(0));
    QCOMPARE(tree->GetItemText(fileTypes, 4), Size(static_cast<std::int64_t>(disk.sizeBytes)));

    const QString name = QString::fromStdString(disk.displayName);
    const QStringList rows = w.Rows();
    for (const QString& line :
         {"Quick scan: " + name + " completed", "Mount: " + name + " completed",
          "Save scan information: " + name + " completed",
          "Open scan information: " + name + " completed",
          "Scan file type: " + name + " completed"})
      QVERIFY2(rows.contains(line), qPrintable(line));
    QVERIFY2(w.Rows("warning").isEmpty(), qPrintable(w.Rows("warning").join(u'|')));
    QCOMPARE(w.offThread, 0);
  }

  // The menu of a selected medium or partition, with the information list it shows: Remove
  // only for images, virtual RAID sets and regions; Add to virtual RAID not for a set;
  // clearing and saving scan information only with scan results; Scan never on a medium.
  void contextMenuAndProperties_data() {
    QTest::addColumn<int>("medium");
    QTest::addColumn<QString>("partition");
    QTest::addColumn<QList<int>>("disabled");
    QTest::addColumn<QStringList>("firstRows");
    const QString raid = QStringLiteral("Virtual Raid 3");
    QTest::newRow("physical disk without scan results")
        << 0 << QString()
        << QList<int>{res::kCmdRemove, res::kCmdClearScanResults, res::kCmdTreeSaveScanInfo,
                      res::kCmdTreeScan}
        << QStringList{Row(res::kStrMediumKindLabel, lang::Tr(res::kStrPhysicalDisk)),
                       Row(res::kStrMediumPath, "/dev/sdz"),
                       Row(res::kStrMediumName, "/dev/sdz"),
                       Row(res::kStrMediumId, "Example disk"),
                       Row(res::kStrMediumSectorSize, "512 Bytes"),
                       Row(res::kStrMediumPartitions, "1"),
                       Row(res::kStrMediumSize, Size(1 << 20) + " (2048 sectors)")};
    QTest::newRow("physical disk with a quick-scan find")
        << 1 << QString() << QList<int>{res::kCmdRemove, res::kCmdTreeScan}
        << QStringList{Row(res::kStrMediumKindLabel, lang::Tr(res::kStrPhysicalDisk))};
    QTest::newRow("image") << 2 << QString()
                           << QList<int>{res::kCmdClearScanResults, res::kCmdTreeSaveScanInfo,
                                         res::kCmdTreeScan}
                           << QStringList{
                                  Row(res::kStrOtherMediumLabel, lang::Tr(res::kStrOtherMedium))};
    QTest::newRow("virtual RAID set")
        << 3 << QString()
        << QList<int>{res::kCmdAddToVirtualRaid, res::kCmdClearScanResults,
                      res::kCmdTreeSaveScanInfo, res::kCmdTreeScan}
        << QStringList{Row(res::kStrVirtualRaidLabel, lang::Tr(res::kStrVirtualRaid)),
                       Row(res::kStrMediumPath, "Virtual Raid"), Row(res::kStrMediumName, raid)};
    const QList<int> partitionItem = {res::kCmdAddToVirtualRaid, res::kCmdRemove,
                                      res::kCmdTreeCreateRegion, res::kCmdClearScanResults,
                                      res::kCmdRefresh,          res::kCmdTreeSaveScanInfo,
                                      res::kCmdTreeOpenScanInfo};
    QTest::newRow("partition")
        << 1 << QStringLiteral("Partition1") << partitionItem
        << QStringList{Row(res::kStrPartitionKindLabel, lang::Tr(res::kStrPartition)),
                       Row(res::kStrPartitionDevicePath, "/dev/sdy"),
                       Row(res::kStrPartitionName, "Partition1"),
                       Row(res::kStrPartitionLabel, ""),
                       Row(res::kStrPartitionFileSystem, "HFS+"),
                       Row(res::kStrPartitionBlockSize, "4096 Bytes"),
                       Row(res::kStrPartitionMetaOffset, "-1 Bytes"),
                       Row(res::kStrPartitionAuxSize, "0 Bytes"),
                       Row(res::kStrPartitionAuxCount, "7"),
                       Row(res::kStrPartitionDataOffset, "0 Bytes"),
                       Row(res::kStrPartitionStart, Size(65536) + " (128 sectors)"),
                       Row(res::kStrPartitionSize, Size(1 << 19) + " (1024 sectors)"),
                       Row(res::kStrPartitionSectorSize, "512 Bytes")};
    QList<int> regionItem = partitionItem;
    regionItem.removeAll(res::kCmdRemove);
    QTest::newRow("region") << 2 << QStringLiteral("Region2 On ") << regionItem
                            << QStringList{
                                   Row(res::kStrPartitionKindLabel, lang::Tr(res::kStrPartition))};
  }
  void contextMenuAndProperties() {
    QFETCH(int, medium);
    QFETCH(QString, partition);
    QFETCH(QList<int>, disabled);
    QFETCH(QStringList, firstRows);
    NEED_FIXTURE("hfs/hfsplus.iso");
    DeviceList devices;
    // Two disks as the enumeration gives them, the second with a volume a quick scan found.
    for (const char* path : {"/dev/sdz", "/dev/sdy"}) {
      DiskDevice& disk = devices.emplace_back();
      disk.path = disk.displayName = path;
      disk.idText = "Example disk";
      disk.sizeBytes = 1 << 20;
      PartitionEntry& p = disk.partitions.emplace_back();
      p.devicePath = path;
      p.name = "Partition0";
      p.fileSystem = "Unknown";
      p.sectorSize = 512;
    }
    PartitionEntry& found = devices.back().partitions.emplace_back();
    found.devicePath = "/dev/sdy";
    found.name = "Partition1";
    found.fileSystem = "HFS+";
    found.kind = kOriginQuickScan;
    found.blockSize = 4096;
    found.auxCount = 7;
    found.start = 65536;
    found.size = 1 << 19;
    found.sectorSize = 512;
    QVERIFY(OpenImageFile(FixturePath(QStringLiteral("hfs/hfsplus.iso")).toStdString(), devices));
    QVERIFY(mendora::CreateRegion(devices.back(), 1 << 20, 1 << 20, nullptr));
    AddRaidDevice(devices);
    Window w(std::move(devices));
    if (partition.startsWith(QLatin1String("Region")))
      partition += QString::fromStdString(std::next(w.frame.devices().begin(), 2)->displayName);

    CMendoraCtrlItem* item = w.Medium(medium);
    if (!partition.isEmpty()) item = w.Child(item, partition);
    QVERIFY(item != nullptr);
    w.Click(item);
    const QStringList rows = InfoRows(w.frame);
    QCOMPARE(rows.mid(0, firstRows.size()), firstRows);
    QCOMPARE(rows.size(), partition.isEmpty() ? 7 : 13);

    ModalDriver modal;
    QList<int> shown;
    QList<int> off;
    modal.popup = [&](QMenu* menu) {
      for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        shown << action->data().toInt();
        if (!action->isEnabled()) off << action->data().toInt();
      }
    };
    w.Click(item, Qt::RightButton);
    QTRY_VERIFY(!shown.isEmpty());
    QCOMPARE(shown.size(), 11);
    std::sort(off.begin(), off.end());
    std::sort(disabled.begin(), disabled.end());
    QCOMPARE(off, disabled);
  }

  // Add to virtual RAID takes every selected medium, no partition; Check all and Uncheck all
  // mark only the first medium of the device window.
  void raidMembersAndCheckMarks() {
    NEED_FIXTURE("hfs/hfsplus.iso");
    Window w;
    w.Open({QStringLiteral("hfs/hfsplus.iso"), QStringLiteral("hfs/classic.img")});
    w.Click(w.Medium(0));
    w.Click(w.Medium(1), Qt::LeftButton, Qt::ControlModifier);
    w.Click(w.Child(w.Medium(1), QStringLiteral("Partition0")), Qt::LeftButton,
            Qt::ControlModifier);
    w.tree()->OnCommand(res::kCmdAddToVirtualRaid);
    QCOMPARE(w.frame.raidMembers.size(), std::size_t{2});
    QCOMPARE(w.frame.raidMembers[0], &w.frame.devices().front());
    QCOMPARE(w.frame.raidMembers[1], &w.frame.devices().back());
    QCOMPARE(w.Rows("Virtual Raid").size(), 2);

    w.Command(res::kCmdCheckAll);
    QCOMPARE(w.tree()->GetCheck(w.Medium(0)), 1);
    QCOMPARE(w.tree()->GetCheck(w.Medium(1)), 0);
    QCOMPARE(w.tree()->GetCheck(w.tree()->GetChildItem(w.Medium(0))), 0);
    w.Command(res::kCmdUncheckAll);
    QCOMPARE(w.tree()->GetCheck(w.Medium(0)), 0);

    // Removing a member medium takes it off the member list as well.
    w.Click(w.Medium(1));
    w.tree()->OnCommand(res::kCmdRemove);
    QCOMPARE(w.frame.devices().size(), std::size_t{1});
    QCOMPARE(w.frame.raidMembers.size(), std::size_t{1});
  }

  // A region on a medium whose name has spaces: created through its dialog on the lost HFS+
  // volume (which it then names and measures), shown as one item without a refill, opened in
  // a volume window by a double click (a second one refused, so is removing it meanwhile),
  // removed from the medium, and named the same when created again.
  void regionOnAMediumWithSpaces() {
    NEED_FIXTURE("scan/lost.img");
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("Disk 2 of 3.img"));
    QVERIFY(QFile::copy(FixturePath(QStringLiteral("scan/lost.img")), image));
    Window w;
    w.tree()->OpenImages({image});
    const DiskDevice& disk = w.frame.devices().front();
    ModalDriver modal;
    modal.handle = [](QWidget* dialog) {
      auto* start = dialog->findChild<QLineEdit*>(QString::number(res::kCtlRegionStart));
      if (start == nullptr) return false;
      start->setText(QStringLiteral("4093"));
      dialog->findChild<QComboBox*>(QString::number(res::kCtlRegionStartUnit))
          ->setCurrentText("Sectors");
      dialog->findChild<QLineEdit*>(QString::number(res::kCtlRegionSize))->setText("1");
      dialog->findChild<QComboBox*>(QString::number(res::kCtlRegionSizeUnit))->setCurrentText("MB");
      return Press(dialog, res::kCtlRegionOk);
    };
    const QString region = QStringLiteral("Region2 On ") + image;  // after its Partition0
    const int fills = w.tree()->deviceTreeFills();
    for (int pass = 0; pass < 2; ++pass) {
      w.Click(w.Medium(0));
      w.Command(res::kCmdCreateRegion);
      QTRY_COMPARE(disk.partitions.size(), std::size_t{2});
      QCOMPARE(w.tree()->deviceTreeFills(), fills);
      CMendoraCtrlItem* item = w.Child(w.Medium(0), region);
      QVERIFY2(item != nullptr, qPrintable(w.Children(w.Medium(0)).join(u'|')));
      QCOMPARE(w.tree()->GetItemText(item, 1), QStringLiteral("Region"));
      QCOMPARE(w.tree()->GetItemText(item, 2), QStringLiteral("HFS+"));
      QCOMPARE(disk.partitions.back().start, 4093 * 512);
      if (pass == 0) {
        w.DoubleClick(item);
        QTRY_COMPARE(w.frame.Documents().size(), std::size_t{2});
        CMendoraDocWnd* volume = w.frame.Documents().back();
        QTRY_VERIFY_WITH_TIMEOUT(!volume->tree()->running(), 60000);
        QCOMPARE(volume->tree()->currentPartition, &disk.partitions.back());
        QCOMPARE(w.frame.openVolumes().size(), std::size_t{1});
        // The volume window's Check all marks its tree's top item and every listed row.
        CMendoraLeftTreeCtrl* folders = volume->tree();
        CMendoraCtrlItem* root = folders->GetChildItem(folders->GetRootItem());
        while (root != nullptr && folders->GetItemText(root, 0) != QLatin1String("Root"))
          root = folders->GetNextSiblingItem(root);
        QVERIFY(root != nullptr);
        const QModelIndex index = folders->IndexOf(root);
        folders->scrollTo(index);
        QTest::mouseClick(folders->viewport(), Qt::LeftButton, {},
                          folders->visualRect(index).center());
        QVERIFY(volume->fileList()->GetRootItem() != nullptr);
        w.frame.OnCommand(res::kCmdCheckAll);
        QCOMPARE(volume->tree()->GetCheck(volume->tree()->GetRootItem()), 1);
        for (CMendoraCtrlItem* row = volume->fileList()->GetRootItem(); row;
             row = volume->fileList()->GetNextSiblingItem(row))
          QCOMPARE(volume->fileList()->GetCheck(row), 1);

        w.Click(item);
        w.DoubleClick(item);
        w.tree()->OnCommand(res::kCmdRemove);
        QTRY_COMPARE(modal.seen.size(), 3);
        const QString open = QStringLiteral("QMessageBox: ") + lang::Tr(res::kStrAlreadyOpen);
        QCOMPARE(modal.seen.mid(1), QStringList({open, open}));
        QCOMPARE(w.frame.Documents().size(), std::size_t{2});
        QCOMPARE(disk.partitions.size(), std::size_t{2});
        w.frame.CloseDocument(volume);
        QTRY_COMPARE(w.frame.Documents().size(), std::size_t{1});
        QVERIFY(w.frame.openVolumes().empty());
      }
      w.Click(w.Child(w.Medium(0), region));
      w.tree()->OnCommand(res::kCmdRemove);
      QCOMPARE(disk.partitions.size(), std::size_t{1});
      QCOMPARE(w.Children(w.Medium(0)), QStringList{"Partition0"});
    }
    QCOMPARE(w.Rows("error"), QStringList());
    QCOMPARE(w.Rows("warning"), QStringList());
  }

  // A scan-made partition shown in a volume window stays while the window is open: clearing
  // the scan results and a new quick scan of its medium, which would destroy it, are refused
  // with the message that it is open.
  void scanResultsShownInAWindowStay() {
    NEED_FIXTURE("scan/lost.img");
    Window w;
    w.Open({QStringLiteral("scan/lost.img")});
    ModalDriver modal;
    w.Click(w.Medium(0));
    w.Command(res::kCmdQuickScan);
    w.WaitForEnd();
    CMendoraCtrlItem* found = w.Child(w.Medium(0), QStringLiteral("Partition1"));
    QVERIFY(found != nullptr);
    w.Click(found);
    w.DoubleClick(found);
    QTRY_COMPARE(w.frame.Documents().size(), std::size_t{2});
    CMendoraDocWnd* volume = w.frame.Documents().back();
    QTRY_VERIFY_WITH_TIMEOUT(!volume->tree()->running(), 60000);
    const DiskDevice& disk = w.frame.devices().front();
    const int fills = w.tree()->deviceTreeFills();
    for (std::uint32_t command : {res::kCmdClearScanResults, res::kCmdTreeQuickScan}) {
      w.Click(w.Medium(0));
      w.tree()->OnCommand(command);
    }
    const QString open = QStringLiteral("QMessageBox: ") + lang::Tr(res::kStrAlreadyOpen);
    QTRY_COMPARE(modal.seen, QStringList({open, open}));
    QCOMPARE(disk.partitions.size(), std::size_t{2});
    QCOMPARE(w.tree()->deviceTreeFills(), fills);
    QVERIFY(!w.tree()->running());

    w.frame.CloseDocument(volume);
    QTRY_COMPARE(w.frame.Documents().size(), std::size_t{1});
    w.Click(w.Medium(0));
    w.tree()->OnCommand(res::kCmdClearScanResults);
    QCOMPARE(disk.partitions.size(), std::size_t{1});
    QCOMPARE(w.Children(w.Medium(0)), QStringList{"Partition0"});
  }

  // Free-space extraction checks the partition it last showed, then the one selected now: a
  // selection moved by the keyboard onto a FAT volume is refused before the dialog.
  void freeSpaceChecksTheSelectedPartitionToo() {
    NEED_FIXTURE("filesystems/fat32.img");
    Window w;
    w.Open({QStringLiteral("hfs/hfsplus.iso"), QStringLiteral("filesystems/fat32.img")});
    ModalDriver modal;
    w.Click(w.tree()->GetChildItem(w.Medium(0)));
    w.tree()->setFocus();
    QTest::keyClick(w.tree(), Qt::Key_End);  // the FAT volume, the tree's last item
    QCOMPARE(w.tree()->GetItemText(w.tree()->GetSelectedItem(), 2), QStringLiteral("FAT32"));
    w.tree()->OnCommand(res::kCmdExtractFreeSpace);
    QTest::qWait(50);
    QCOMPARE(w.Rows("warning"), QStringList{"The file system is not correct"});
    QCOMPARE(modal.seen, QStringList());
  }

  // While an operation runs, every command that starts one or changes the media writes the
  // busy warning once and does nothing else; a double click shows the refusal instead.
  void busyRefusalWritesOneWarning_data() {
    QTest::addColumn<int>("command");
    for (int id : {res::kCmdOpenImage, res::kCmdPartitionScan, res::kCmdQuickScan,
                   res::kCmdScanFileType, res::kCmdExtractFreeSpace, res::kCmdCreateRegion,
                   res::kCmdSaveScanInfo, res::kCmdOpenScanInfo, res::kCmdClearScanResults,
                   res::kCmdRemove, res::kCmdRefresh, res::kCmdMediumView})
      QTest::newRow(qPrintable(QString::number(id))) << id;
    QTest::newRow("double click") << 0;
  }
  void busyRefusalWritesOneWarning() {
    QFETCH(int, command);
    NEED_FIXTURE("scan/lost.img");
    Window w;
    w.Open({QStringLiteral("scan/lost.img"), QStringLiteral("hfs/hfsplus.iso")});
    ModalDriver modal;
    CMendoraCtrlItem* volume = w.Child(w.Medium(1), QStringLiteral("Partition0"));
    w.Click(command == 0 ? volume : w.Medium(1));
    const std::size_t media = w.frame.devices().size();
    const int fills = w.tree()->deviceTreeFills();
    // The second command, given while the scan's worker waits for its start line to be shown.
    bool given = false;
    QObject::connect(w.frame.messages(), &bridge::ReportBridge::logRecord, &w.frame,
                     [&](const LogRecord& record) {
                       if (given || record.text.rfind("Quick scan: ", 0) != 0) return;
                       given = true;
                       if (command == 0)
                         w.DoubleClick(volume);
                       else
                         w.tree()->OnCommand(static_cast<std::uint32_t>(command));
                     });
    w.tree()->QuickScan();
    w.WaitForEnd();
    QVERIFY(given);
    if (command == 0) {
      QCOMPARE(modal.seen, QStringList{"QMessageBox: " + lang::Tr(res::kStrAlreadyOpen)});
      QCOMPARE(w.Rows("warning"), QStringList());
      QCOMPARE(w.frame.Documents().size(), std::size_t{1});
    } else {
      QCOMPARE(w.Rows("warning"),
               QStringList{QString::fromLatin1(kBusyText.data(), kBusyText.size())});
      QCOMPARE(modal.seen, QStringList());
    }
    QCOMPARE(w.frame.devices().size(), media);
    QCOMPARE(w.tree()->deviceTreeFills(), fills + 1);  // the scan's own refill
  }

  // The checks before an operation, in their order, for each selection: the warning written
  // (or none) and the dialog shown (cancelled here) or none.
  void preambleWarnings_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("selection");  // "", "medium" or a partition's file system
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("dialog");
    const QString device = QStringLiteral("Please select correct device");
    const QString partition = QStringLiteral("Please select correct partition ");
    const QString fileSystem = QStringLiteral("The file system is not correct");
    const QString files = QStringLiteral("QFileDialog");
    struct Case {
      int command;
      const char* selection;
      QString warning;
      QString dialog;
    };
    const Case cases[] = {
        {res::kCmdPartitionScan, "", {}, {}},
        {res::kCmdPartitionScan, "medium", device, {}},
        {res::kCmdPartitionScan, "FAT32", fileSystem, {}},
        {res::kCmdPartitionScan, "HFS", {}, "mendora::app::CScanParaDlg"},
        {res::kCmdPartitionScan, "HFS+", {}, "mendora::app::CScanParaDlg"},
        {res::kCmdQuickScan, "", {}, {}},
        {res::kCmdScanFileType, "", {}, {}},
        {res::kCmdScanFileType, "medium", {}, "mendora::app::CFileTypeDlg"},
        {res::kCmdScanFileType, "FAT32", {}, "mendora::app::CFileTypeDlg"},
        {res::kCmdExtractFreeSpace, "", partition, {}},
        {res::kCmdExtractFreeSpace, "medium", partition, {}},
        {res::kCmdExtractFreeSpace, "HFS", fileSystem, {}},
        {res::kCmdExtractFreeSpace, "FAT32", fileSystem, {}},
        {res::kCmdExtractFreeSpace, "HFS+", {}, "mendora::app::CFreeSpaceDlg"},
        {res::kCmdCreateRegion, "", {}, {}},
        {res::kCmdCreateRegion, "HFS+", device, {}},
        {res::kCmdCreateRegion, "medium", {}, "mendora::app::CCreateRegionDlg"},
        {res::kCmdSaveScanInfo, "", device, {}},
        {res::kCmdSaveScanInfo, "HFS+", device, {}},
        {res::kCmdSaveScanInfo, "medium", {}, files},
        {res::kCmdOpenScanInfo, "", device, {}},
        {res::kCmdOpenScanInfo, "HFS", device, {}},
        {res::kCmdOpenScanInfo, "medium", {}, files},
        {res::kCmdClearScanResults, "", device, {}},
        {res::kCmdClearScanResults, "FAT32", device, {}},
        {res::kCmdClearScanResults, "medium", {}, {}},
        {res::kCmdMediumView, "", {}, {}},
        {res::kCmdMediumView, "HFS", {}, "mendora::app::CDeviceViewDlg"},
    };
    for (const Case& c : cases)
      QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(c.command).arg(c.selection)))
          << c.command << QString::fromLatin1(c.selection) << c.warning << c.dialog;
  }
  void preambleWarnings() {
    QFETCH(int, command);
    QFETCH(QString, selection);
    QFETCH(QString, warning);
    QFETCH(QString, dialog);
    NEED_FIXTURE("filesystems/fat32.img");
    Window w;
    const QStringList images = {"hfs/hfsplus.iso", "hfs/classic.img", "filesystems/fat32.img"};
    w.Open(images);
    ModalDriver modal;
    CMendoraCtrlItem* item = nullptr;
    for (int m = 0; m < images.size(); ++m) {
      CMendoraCtrlItem* p = w.tree()->GetChildItem(w.Medium(m));
      if (w.tree()->GetItemText(p, 2) == selection) item = p;
    }
    if (selection == QLatin1String("medium")) item = w.Medium(0);
    if (item != nullptr)
      w.Click(item);
    else
      w.Unselect();
    QCOMPARE(item == nullptr, selection.isEmpty());
    const int fills = w.tree()->deviceTreeFills();
    w.tree()->OnCommand(static_cast<std::uint32_t>(command));
    QTest::qWait(50);
    QCOMPARE(w.Rows("warning"), warning.isEmpty() ? QStringList() : QStringList{warning});
    QCOMPARE(modal.seen.size(), dialog.isEmpty() ? 0 : 1);
    if (!dialog.isEmpty())
      QVERIFY2(modal.seen.front().startsWith(dialog), qPrintable(modal.seen.front()));
    QVERIFY(!w.tree()->running());
    if (command == res::kCmdPartitionScan)  // the scan map page, whatever the checks say
      QCOMPARE(w.frame.DeviceWindow()->rightTabs()->currentIndex(), 1);
    const bool cleared = command == res::kCmdClearScanResults && warning.isEmpty();
    QCOMPARE(w.tree()->deviceTreeFills(), fills + (cleared ? 1 : 0));
  }

  // Three images at once, one already open and one missing: one warning, one error, one
  // medium more, one refill; then an image chosen in the open dialog.
  void openImages() {
    NEED_FIXTURE("hfs/hfsplus.iso");
    Window w;
    const QString open = FixturePath(QStringLiteral("hfs/hfsplus.iso"));
    w.Open({QStringLiteral("hfs/hfsplus.iso")});
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.img"));
    const QString good = FixturePath(QStringLiteral("hfs/classic.img"));
    const int fills = w.tree()->deviceTreeFills();
    w.tree()->OpenImages({open, missing, good});
    QCOMPARE(w.Rows("warning"), QStringList{"This file is already opened"});
    QCOMPARE(w.Rows("error"), QStringList{"Open: " + missing + " failed"});
    QCOMPARE(w.frame.devices().size(), std::size_t{2});
    QCOMPARE(w.tree()->deviceTreeFills(), fills + 1);
    QCOMPARE(w.tree()->GetItemText(w.Medium(1), 0), good);

    ModalDriver modal;
    const QString third = FixturePath(QStringLiteral("filesystems/fat32.img"));
    modal.handle = [&third](QWidget* d) { return AnswerFileDialog(d, third); };
    w.Command(res::kCmdOpenImage);
    QTRY_COMPARE(w.frame.devices().size(), std::size_t{3});
    QCOMPARE(modal.seen, QStringList{"QFileDialog"});
    QCOMPARE(w.tree()->GetItemText(w.Medium(2), 0), third);
    QCOMPARE(w.tree()->deviceTreeFills(), fills + 2);
  }

  // An image in a container format opens as the disk it holds, under the name it was given;
  // a damaged one is refused with the reason.
  void openContainerImages() {
    NEED_FIXTURE("images/hfsplus-multi.E01");
    Window w;
    const QString ewf = FixturePath(QStringLiteral("images/hfsplus-multi.E01"));
    const QString damaged = FixturePath(QStringLiteral("images/damaged/truncated.vmdk"));
    w.tree()->OpenImages({ewf, damaged});
    QCOMPARE(w.frame.devices().size(), std::size_t{1});
    const DiskDevice& medium = w.frame.devices().front();
    QVERIFY(medium.imageFormat == ImageFormat::Ewf);
    QCOMPARE(medium.sizeBytes, static_cast<std::uint64_t>(QFileInfo(FixturePath(QStringLiteral("images/hfsplus.img"))).size()));
    QCOMPARE(medium.partitions.size(), std::size_t{1});
    QCOMPARE(w.tree()->GetItemText(w.Medium(0), 0), ewf);
    w.Click(w.Medium(0));
    QCOMPARE(InfoRows(w.frame).back(), Row(res::kStrMediumImageFormat, QStringLiteral("ewf")));
    QCOMPARE(w.Rows("error"), QStringList{"Open: " + damaged + " failed"});
    const QStringList warnings = w.Rows("warning");
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.front().startsWith(damaged + ": damaged VMDK image: the file is truncated"), qPrintable(warnings.front()));
  }

  // The device tree's name column takes a third of its width and the others a sixth each,
  // again whenever the tree is resized.
  void columnsFollowTheWidth() {
    Window w;
    CMendoraLeftTreeCtrl* tree = w.tree();
    for (const int width : {600, 900}) {
      tree->resize(width, tree->height());
      QCOMPARE(tree->columnWidth(0), tree->viewport()->width() / 3);
      for (int column = 1; column < 4; ++column)
        QCOMPARE(tree->columnWidth(column), tree->viewport()->width() / 6);
      // The last one also takes what the divisions leave.
      QVERIFY(tree->columnWidth(4) - tree->viewport()->width() / 6 < 6);
    }
  }

  // A volume window opened for a FAT partition asks first; Cancel leaves it unanalysed.
  void fatVolumeWindowAsksFirst() {
    NEED_FIXTURE("filesystems/fat32.img");
    Window w;
    w.Open({QStringLiteral("filesystems/fat32.img")});
    CMendoraCtrlItem* fat = w.tree()->GetChildItem(w.Medium(0));
    w.Click(fat);
    w.DoubleClick(fat);  // not of the HFS family: nothing opens
    QTest::qWait(50);
    QCOMPARE(w.frame.Documents().size(), std::size_t{1});
    ModalDriver modal;
    bool checked = false;
    modal.handle = [&checked](QWidget* d) {
      auto* box = d->findChild<QCheckBox*>(QString::number(res::kCtlExpandQuick));
      checked = box != nullptr && box->isChecked();
      return false;
    };
    w.frame.nextWindowTitle = QStringLiteral("Partition0");
    CMendoraDocWnd* volume = w.frame.NewVolumeWindow();
    QVERIFY(volume != nullptr);
    QCOMPARE(modal.seen, QStringList{"mendora::app::CExpandDetailDlg"});
    QVERIFY(checked);
    QCOMPARE(volume->tree()->GetChildCount(nullptr), 1);
    QVERIFY(!volume->tree()->running());
    QCOMPARE(w.Rows(), QStringList());
  }
};

}  // namespace mendora::app

QTEST_MAIN(mendora::app::DeviceTreeTest)
#include "device_tree_test.moc"
