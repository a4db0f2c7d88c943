// The scan map and the scan-parameter dialog, offscreen, through their real widgets: the map's
// cells and states for a 200 MiB partition fed by a worker's reports, a real partition scan
// started from the device tree drawing its map, the cell number shown on a double click and
// the scroll rules, and the parameter dialog's option bits, start buttons and the removal of
// the earlier rebuilt copy.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

#include "app/bridge/report_bridge.h"
#include "app/language/language_pack.h"
#include "app/language/resource_ids.h"
#include "app/main/dialogs/scan_dlg.h"
#include "app/main/dialogs/scan_para_dlg.h"
#include "app/main/doc_window.h"
#include "app/main/left_tree_ctrl.h"
#include "app/main/main_frame.h"
#include "app/widgets/device_scan_ctrl.h"
#include "app/widgets/progress_dlg.h"
#include "device/operation/operation.h"
#include "scan/deep_scan.h"
#include "tests/app/main/gui_test_support.h"

namespace mendora::app {

namespace {

using widgets::CDeviceScanCtrl;
using widgets::CMendoraCtrlItem;

constexpr std::uint64_t kMiB = 1 << 20;

using ::mendora::test::FixturePath;

// Ends every modal window that opens after letting the test act on it (handle returns true
// when it ended the window itself); records "QMessageBox: <text>" or the window's class. A
// window is handled once it was seen on two ticks, so that its exec loop runs: ended while it
// is still being shown, it would leave that loop waiting.
class ModalDriver : public QObject {
 public:
  ModalDriver() {
    connect(&timer_, &QTimer::timeout, this, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || !modal->isVisible()) return;
      if (modal != shown_) {
        shown_ = modal;
        return;
      }
      shown_ = nullptr;
      if (auto* box = qobject_cast<QMessageBox*>(modal))
        seen << QStringLiteral("QMessageBox: ") + box->text();
      else
        seen << QString::fromLatin1(modal->metaObject()->className());
      if (handle && handle(modal)) return;
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    });
    timer_.start(10);
  }
  std::function<bool(QWidget*)> handle;
  QStringList seen;

 private:
  QPointer<QWidget> shown_;
  QTimer timer_;
};

template <typename Control>
Control* Find(QWidget* parent, std::uint32_t id) {
  return parent->findChild<Control*>(QString::number(id));
}

PartitionEntry Partition(std::int64_t start, std::int64_t size, const char* fileSystem,
                         std::uint8_t kind = kOriginMap) {
  PartitionEntry p;
  p.start = start;
  p.size = size;
  p.fileSystem = fileSystem;
  p.sectorSize = 512;
  p.kind = kind;
  return p;
}

// Runs reports on a thread of their own, as the scan's worker makes them, and waits for them
// while the GUI thread serves the bridge.
void ReportFromWorker(const std::function<void()>& reports) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    reports();
    done = true;
  });
  QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
  worker.join();
}

}  // namespace

class ScanMapTest : public QObject {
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
    QCOMPARE(CMendoraLeftTreeCtrl::offGuiThreadCalls(), 0);
  }

  // A 200 MiB partition is one cell. The cell turns green only for catalog nodes inside its
  // stretch (found by this scan or an earlier one), never for nodes beyond it or on a
  // partition outside the HFS family; after its report no cell is being scanned.
  void twoHundredMebibytePartitionIsOneCell() {
    const std::int64_t start = 3 * kMiB;
    const std::uint64_t stretch = kScanMapCellBytes;
    QCOMPARE(stretch, 200 * kMiB);
    struct Case {
      const char* name;
      const char* fileSystem;
      std::vector<std::uint64_t> nodes;
      int state;
    };
    const Case cases[] = {
        {"no nodes", "HFS+", {}, 0},
        {"node at the start", "HFSX", {static_cast<std::uint64_t>(start)}, 2},
        {"node in the last sector", "HFS", {start + stretch - 512}, 2},
        {"node before the stretch", "HFS+", {start - 512ull}, 0},
        {"node past the stretch", "HFS+", {start + stretch}, 0},
        {"not of the HFS family", "FAT32", {start + kMiB}, 0},
    };
    CScanDlg dialog;
    dialog.resize(400, 300);
    dialog.show();
    QCOMPARE(dialog.map()->cellCount(), CDeviceScanCtrl::kDefaultCellCount);
    QCOMPARE(dialog.map()->currentCell(), -1);
    bridge::ReportBridge bridge;
    connect(&bridge, &bridge::ReportBridge::scanMapReset, &dialog, &CScanDlg::OnScanMapReset);
    connect(&bridge, &bridge::ReportBridge::scanMapCell, &dialog, &CScanDlg::OnScanMapCell);
    std::int64_t currentAfterReset = -2;
    connect(&bridge, &bridge::ReportBridge::scanMapReset, &dialog,
            [&] { currentAfterReset = dialog.map()->currentCell(); });
    for (const Case& c : cases) {
      DiskDevice device;
      for (std::uint64_t at : c.nodes) device.scanState.leafNodes.insert(LeafNodeHit{at, 4096});
      dialog.SetScanTarget(&device, Partition(start, 200 * kMiB, c.fileSystem));
      currentAfterReset = -2;
      ReportFromWorker([&] {
        bridge.ScanMapReset(1);
        bridge.ScanMapCell(static_cast<std::uint64_t>(start));
      });
      QVERIFY2(dialog.map()->cellCount() == 1, c.name);
      QVERIFY2(currentAfterReset == 0, c.name);  // the first stretch is being read
      QVERIFY2(dialog.reportCount() == 1, c.name);
      QVERIFY2(dialog.map()->stateCount() == 1, c.name);
      QVERIFY2(dialog.map()->StateOf(0) == c.state, c.name);
      QVERIFY2(dialog.map()->currentCell() == -1, c.name);
    }
    // A new scan starts from an empty map.
    DiskDevice device;
    dialog.SetScanTarget(&device, Partition(start, 500 * kMiB, "HFS+"));
    ReportFromWorker([&] {
      bridge.ScanMapReset(3);
      bridge.ScanMapCell(static_cast<std::uint64_t>(start));
    });
    QCOMPARE(dialog.map()->cellCount(), 3u);
    QCOMPARE(dialog.map()->StateOf(0), 0);
    QCOMPARE(dialog.map()->StateOf(1), -1);
    QCOMPARE(dialog.map()->currentCell(), 1);
    dialog.OnScanEnded();
    QCOMPARE(dialog.map()->currentCell(), -1);
  }

  // A partition scan from the device tree: no progress dialog; the device window shows the
  // scan map page, whose map the worker's reports fill (on the GUI thread) until every cell is
  // scanned, green where catalog nodes lie. The medium: the scan fixture's HFS Plus volume,
  // its header telling a volume of 700 MiB (four cells, the last one short), and a second copy
  // of the volume at 401 MiB (in the third cell).
  void partitionScanDrawsTheMap() {
    QFile volume(FixturePath(QStringLiteral("scan/volume.img")));
    if (!volume.open(QIODevice::ReadOnly))
      QSKIP("the test media are not generated (ctest -R fixtures.generate)");
    QByteArray bytes = volume.readAll();
    const auto be32 = [&bytes](int at) {
      std::uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
      return v;
    };
    const std::uint32_t blockSize = be32(1064);
    QVERIFY(blockSize >= 512);
    const std::uint64_t size = 700 * kMiB;
    const std::uint32_t blocks = static_cast<std::uint32_t>(size / blockSize);
    for (int i = 0; i < 4; ++i) bytes[1068 + i] = static_cast<char>(blocks >> (24 - 8 * i));
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("map.img"));
    {
      QFile out(image);
      QVERIFY(out.open(QIODevice::WriteOnly));
      QCOMPARE(out.write(bytes), bytes.size());
      QVERIFY(out.seek(static_cast<qint64>(401 * kMiB)));
      QCOMPARE(out.write(bytes), bytes.size());
      QVERIFY(out.resize(static_cast<qint64>(size)));
    }

    CMainFrame frame(DeviceList{});
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    CMendoraLeftTreeCtrl* tree = frame.DeviceWindow()->tree();
    tree->OpenImages({image});
    const DiskDevice& disk = frame.devices().front();
    QCOMPARE(disk.partitions.size(), 1u);
    QCOMPARE(disk.partitions.front().fileSystem, std::string("HFS+"));
    QCOMPARE(static_cast<std::uint64_t>(disk.partitions.front().size), size);
    tree->SelectItem(tree->GetChildItem(tree->GetRootItem()));

    CScanDlg* map = frame.DeviceWindow()->scanMap();
    QVERIFY(map != nullptr);
    QList<std::uint64_t> offsets;
    int offThread = 0;
    connect(tree->scanMapBridge(), &bridge::ReportBridge::scanMapCell, map, [&](quint64 offset) {
      offsets << offset;
      if (QThread::currentThread() != qApp->thread()) ++offThread;
    });
    ModalDriver modal;
    modal.handle = [](QWidget* dialog) {
      if (qobject_cast<CScanParaDlg*>(dialog) == nullptr) return false;
      Find<QPushButton>(dialog, res::kCtlScanStart)->click();
      return true;
    };
    frame.Action(res::kCmdPartitionScan)->trigger();
    QCOMPARE(frame.DeviceWindow()->rightTabs()->currentWidget(), map);
    QTest::keyClick(map, Qt::Key_Escape);  // the page stays
    QVERIFY(map->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!tree->running() && g_operationBusy.load() == 0, 60000);
    QCOMPARE(modal.seen, QStringList{"mendora::app::CScanParaDlg"});
    QVERIFY(tree->progressDialog() == nullptr || !tree->progressDialog()->isVisible());

    QCOMPARE(offThread, 0);
    QCOMPARE(offsets, (QList<std::uint64_t>{0, 200 * kMiB, 400 * kMiB, 600 * kMiB}));
    QVERIFY(!frame.devices().front().scanState.leafNodes.empty());
    QCOMPARE(map->map()->cellCount(), 4u);
    QCOMPARE(map->reportCount(), 4u);
    const QList<int> states = {map->map()->StateOf(0), map->map()->StateOf(1),
                               map->map()->StateOf(2), map->map()->StateOf(3)};
    QCOMPARE(states, (QList<int>{2, 0, 2, 0}));
    QCOMPARE(map->map()->currentCell(), -1);  // the scan is done
  }

  // A double click on a cell shows its number (cells per row × row + first visible cell +
  // column); none beside or past the cells. The scroll bar reaches the row of the last cell; a
  // wheel notch scrolls one row, never above the first.
  void doubleClickAndScroll() {
    CScanDlg dialog;
    dialog.resize(420, 400);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    CDeviceScanCtrl* map = dialog.map();
    map->Reset(1000);
    QCOMPARE(map->height(), 400 * 4 / 5);
    const int bar = map->scrollBar()->width();
    QCOMPARE(map->scrollBar()->geometry().right(), map->width() - 1);
    const int perRow = (map->width() - bar) / CDeviceScanCtrl::kCellSize;
    QCOMPARE(map->cellsPerRow(), perRow);
    QCOMPARE(map->scrollBar()->maximum(), 999 / perRow);  // the last row of cells at the top

    QWheelEvent down(QPointF(5, 5), map->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -240),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(map, &down);
    QCOMPARE(map->firstVisibleCell(), static_cast<std::uint32_t>(2 * perRow));
    QWheelEvent up(QPointF(5, 5), map->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 600),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(map, &up);
    QCOMPARE(map->firstVisibleCell(), 0u);
    map->scrollBar()->setValue(3);

    ModalDriver modal;
    const auto cell = [](int column, int row) { return QPoint(column * 16 + 7, row * 16 + 3); };
    QTest::mouseDClick(map, Qt::LeftButton, {}, cell(5, 1));
    QTRY_COMPARE(modal.seen.size(), 1);
    QCOMPARE(modal.seen.front(), QStringLiteral("QMessageBox: %1").arg(perRow * 4 + 5));
    // Beside the last column, on the scroll bar, past the last cell: nothing.
    QTest::mouseDClick(map, Qt::LeftButton, {}, QPoint(perRow * 16 + 1, 3));
    QTest::mouseDClick(map, Qt::LeftButton, {}, QPoint(map->width() - bar / 2, 3));
    map->scrollBar()->setValue(map->scrollBar()->maximum());
    QCOMPARE(map->CellAt(cell(0, 0)), std::int64_t{999 / perRow * perRow});
    QTest::mouseDClick(map, Qt::LeftButton, {}, cell(0, 5));
    QTest::qWait(100);
    QCOMPARE(modal.seen.size(), 1);

    // A narrower map keeps its first visible cell in the first row.
    map->scrollBar()->setValue(10);
    const std::uint32_t first = map->firstVisibleCell();
    dialog.resize(260, 400);
    QTRY_VERIFY(map->cellsPerRow() != perRow);
    QVERIFY(map->firstVisibleCell() <= first);
    QVERIFY(first < map->firstVisibleCell() + static_cast<std::uint32_t>(map->cellsPerRow()));
  }

  // The parameter dialog: what it shows on opening, the option bits its boxes and start
  // buttons set, the refused empty save path, and the earlier rebuilt copy removed only by a
  // start button (its file types too when file contents are searched).
  void parameterDialog() {
    QTemporaryDir dir;
    ModalDriver modal;
    struct Case {
      const char* name;
      std::uint8_t last;
      bool signatures, save, second, cancel;
      std::uint8_t options;
      int removed;  // entries removed from the four
    };
    const Case cases[] = {
        {"defaults", 0, false, false, false, false, 0, 1},
        {"kept signatures", kScanSignatures | kScanSave | kScanSecondStart, true, false, false,
         false, kScanSignatures, 2},
        {"save", 0, false, true, false, false, kScanSave, 1},
        {"second start", 0, true, true, true, false, kScanSecondStart | kScanSave | kScanSignatures,
         2},
        {"cancel", kScanSignatures, true, false, false, true, kScanSignatures, 0},
    };
    for (const Case& c : cases) {
      DiskDevice device;
      device.partitions.push_back(Partition(kMiB, 300 * kMiB, "HFS+"));
      PartitionEntry& scanned = device.partitions.back();
      device.partitions.push_back(Partition(kMiB, 300 * kMiB, "HFS+", kOriginRebuilt));
      device.partitions.push_back(Partition(kMiB, 300 * kMiB, "FILETYPE", kOriginFileType));
      device.partitions.push_back(Partition(kMiB, 300 * kMiB, "HFS+", kOriginRebuilt));
      ScanParaChoice last;
      last.options = c.last;
      last.savePath = QStringLiteral("/old/path.mndscn");
      CScanParaDlg dialog(device, scanned, last);
      dialog.show();
      auto* signatures = Find<QCheckBox>(&dialog, res::kCtlScanSignatures);
      auto* types = Find<QPushButton>(&dialog, res::kCtlScanFileTypes);
      auto* save = Find<QCheckBox>(&dialog, res::kCtlScanSave);
      auto* path = Find<QLineEdit>(&dialog, res::kCtlScanSavePath);
      auto* browse = Find<QPushButton>(&dialog, res::kCtlScanBrowse);
      auto* second = Find<QPushButton>(&dialog, res::kCtlScanStartSecond);
      QVERIFY(signatures && types && save && path && browse && second);
      QVERIFY2(signatures->isChecked() == ((c.last & kScanSignatures) != 0), c.name);
      QVERIFY2(types->isEnabled() == signatures->isChecked(), c.name);
      QVERIFY2(!save->isChecked() && !path->isEnabled() && !browse->isEnabled(), c.name);
      QVERIFY2(!second->isEnabled() && path->text().isEmpty(), c.name);
      QVERIFY2(Find<QPushButton>(&dialog, res::kCtlScanStart)->text() == lang::Tr(res::kStrScanStart),
               c.name);

      signatures->setChecked(c.signatures);
      QVERIFY2(types->isEnabled() == c.signatures, c.name);
      const QString target = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".mndscn"));
      if (c.save) {
        save->setChecked(true);
        QVERIFY2(path->isEnabled() && browse->isEnabled(), c.name);
        // An empty path is refused and the dialog stays; the browse dialog fills it in.
        Find<QPushButton>(&dialog, res::kCtlScanStart)->click();
        QVERIFY2(modal.seen == QStringList{"QMessageBox: Please select correct path"}, c.name);
        QVERIFY2(dialog.isVisible() && device.partitions.size() == 4, c.name);
        modal.handle = [&](QWidget* window) {
          auto* files = qobject_cast<QFileDialog*>(window);
          if (files == nullptr) return false;
          // Typed into the name field, as a user does (selectFile leaves a focused field alone).
          auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
          if (name == nullptr) return false;
          files->setDirectory(dir.path());
          name->setText(QFileInfo(target).fileName());
          static_cast<QDialog*>(files)->accept();  // QFileDialog::accept, as its button does
          return true;
        };
        browse->click();
        modal.handle = nullptr;
        QVERIFY2(modal.seen.size() == 2 && modal.seen.back() == QStringLiteral("QFileDialog"), c.name);
        modal.seen.clear();
        QVERIFY2(path->text() == target, c.name);
      }
      if (c.cancel) {
        Find<QPushButton>(&dialog, res::kCtlScanCancel)->click();
        QVERIFY2(dialog.result() == QDialog::Rejected, c.name);
      } else if (c.second) {
        second->setEnabled(true);  // the dialog keeps it disabled
        second->click();
      } else {
        Find<QPushButton>(&dialog, res::kCtlScanStart)->click();
      }
      if (!c.cancel) {
        QVERIFY2(dialog.result() == QDialog::Accepted, c.name);
        QVERIFY2(dialog.choice().options == c.options, c.name);
        QVERIFY2(dialog.choice().savePath == (c.save ? target : QString()), c.name);
        QVERIFY2(dialog.choice().replaceConfirmed == c.save, c.name);
      }
      QVERIFY2(device.partitions.size() == 4u - static_cast<std::size_t>(c.removed), c.name);
      QVERIFY2(dialog.removedEarlierCopy() == (c.removed > 0), c.name);
      // The scanned partition and the later rebuilt copy always stay.
      QVERIFY2(&device.partitions.front() == &scanned, c.name);
      QVERIFY2(device.partitions.back().kind == kOriginRebuilt, c.name);
      if (!c.cancel)
        QVERIFY2(device.partitions.size() == 2u + !c.signatures, c.name);
    }
    QVERIFY(modal.seen.isEmpty());
  }
};

}  // namespace mendora::app

QTEST_MAIN(mendora::app::ScanMapTest)
#include "scan_map_test.moc"
