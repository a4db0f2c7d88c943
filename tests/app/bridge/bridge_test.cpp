// The report bridge and the operation thread, offscreen: every report in order on the GUI
// thread with the worker waiting for each; a stop while the worker waits on a report; a cancel
// from inside a report; a partition model refilled on each change of the medium, also by a
// user action of the operations layer over a real image.
#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/bridge/operation_thread.h"
#include "app/bridge/report_bridge.h"
#include "device/image_file.h"
#include "ops/scan_actions.h"

namespace mendora::bridge {

namespace {

// Every signal of a bridge as one line, in the order handled.
class Recorder {
 public:
  explicit Recorder(ReportBridge& bridge) {
    QObject::connect(&bridge, &ReportBridge::logRecord,
                     [this](const LogRecord& r) { Add("log " + QString::fromStdString(r.text)); });
    QObject::connect(&bridge, &ReportBridge::progressRange,
                     [this](quint32 total) { Add("range " + QString::number(total)); });
    QObject::connect(&bridge, &ReportBridge::progressPosition,
                     [this](quint32 index) { Add("position " + QString::number(index)); });
    QObject::connect(&bridge, &ReportBridge::progressStep, [this] { Add("step"); });
    QObject::connect(&bridge, &ReportBridge::progressClosed, [this] { Add("closed"); });
    QObject::connect(&bridge, &ReportBridge::scanMapReset,
                     [this](quint32 cells) { Add("map reset " + QString::number(cells)); });
    QObject::connect(&bridge, &ReportBridge::scanMapCell,
                     [this](quint64 offset) { Add("map cell " + QString::number(offset)); });
    QObject::connect(&bridge, &ReportBridge::deviceChanged, [this](const DiskDevice& d) {
      Add("device " + QString::fromStdString(d.displayName));
    });
  }

  QStringList lines;
  int offGuiThread = 0;
  std::atomic<int> handled{0};
  std::function<void()> afterEach;

 private:
  void Add(const QString& line) {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offGuiThread;
    lines << line;
    ++handled;
    if (afterEach) afterEach();
  }
};

// The partition list a window shows: one row per partition, refilled from the medium.
void Refill(QStandardItemModel& model, const DiskDevice& device) {
  model.removeRows(0, model.rowCount());
  for (const PartitionEntry& p : device.partitions) {
    model.appendRow({new QStandardItem(QString::fromStdString(p.name)),
                     new QStandardItem(QString::fromStdString(p.fileSystem)),
                     new QStandardItem(QString::number(p.start))});
  }
}

// Runs until a cancel is requested, one progress step after another.
void StepUntilCancelled(ReportBridge& bridge, std::atomic<int>& sent) {
  while (!CancelRequested()) {
    ++sent;
    bridge.ProgressStep();
  }
}

}  // namespace

class BridgeTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() {
    QCOMPARE(g_operationBusy.load(), 0);
    g_cancelRequest.store(0);
  }

  void reportsArriveInOrderOnTheGuiThread_data() {
    QTest::addColumn<bool>("onWorker");
    QTest::newRow("worker") << true;
    QTest::newRow("gui thread") << false;  // handled directly, no self-deadlock
  }
  void reportsArriveInOrderOnTheGuiThread() {
    QFETCH(bool, onWorker);
    ReportBridge bridge;
    Recorder seen(bridge);
    DiskDevice device;
    device.displayName = "disk1";
    const std::vector<std::function<void()>> reports = {
        [&] { SendLog(&bridge, "Quick Scan", "one", kLogInfo); },
        [&] { bridge.ProgressRange(3); },
        [&] { bridge.ProgressPosition(1); },
        [&] { bridge.ProgressStep(); },
        [&] { bridge.ScanMapReset(4); },
        [&] { bridge.ScanMapCell(4096); },
        [&] { bridge.DeviceChanged(device); },
        [&] { SendLog(&bridge, "Quick Scan", "two", kLogInfo); },
    };
    std::vector<int> handledAtReturn;
    const OperationWork work = [&](OperationRun&) {
      for (const auto& report : reports) {
        report();
        handledAtReturn.push_back(seen.handled.load());
      }
    };
    const OperationLines lines = LinesFor(OperationKind::QuickScan, "disk1");
    if (onWorker) {
      OperationThread operation;
      QSignalSpy ended(&operation, &OperationThread::finished);
      QVERIFY(operation.Start(lines, &bridge, &bridge, work));
      QVERIFY(ended.wait(10000));
      QVERIFY(!operation.running());
    } else {
      QVERIFY(RunOperation(lines, &bridge, &bridge, work));
    }

    const QStringList expected = {"log Quick scan: disk1,please wait...",
                                  "log one",
                                  "range 3",
                                  "position 1",
                                  "step",
                                  "map reset 4",
                                  "map cell 4096",
                                  "device disk1",
                                  "log two",
                                  "log Quick scan: disk1 completed",
                                  "closed"};
    QCOMPARE(seen.lines, expected);
    QCOMPARE(seen.offGuiThread, 0);
    // Each report had been handled when it returned to the worker (the start line is first).
    const std::vector<int> expectedHandled = {2, 3, 4, 5, 6, 7, 8, 9};
    QCOMPARE(handledAtReturn, expectedHandled);
  }

  // Stop, or the window's end destroying the thread, while the worker waits for this thread
  // to take a report: the wait serves it, the cancel line and the progress close still
  // arrive, and a new run after the stop ends by itself as usual. A second operation meanwhile
  // is refused.
  void stopWhileTheWorkerWaitsOnAReport_data() {
    QTest::addColumn<bool>("destroy");
    QTest::newRow("Stop") << false;
    QTest::newRow("destroyed") << true;
  }
  void stopWhileTheWorkerWaitsOnAReport() {
    QFETCH(bool, destroy);
    ReportBridge bridge;
    Recorder seen(bridge);
    std::atomic<int> sent{0};
    auto operation = std::make_unique<OperationThread>();
    QSignalSpy ended(operation.get(), &OperationThread::finished);
    const OperationLines lines = LinesFor(OperationKind::ScanFileType, "disk1");
    QVERIFY(operation->Start(lines, &bridge, &bridge,
                             [&](OperationRun&) { StepUntilCancelled(bridge, sent); }));
    QTRY_VERIFY(seen.handled.load() >= 5);
    OperationThread second;  // a second operation is refused meanwhile
    QVERIFY(!second.Start(lines, nullptr, nullptr, {}));
    QVERIFY(!second.running());
    // No events are handled from here on: wait until the next report is on its way.
    while (sent.load() + 1 <= seen.handled.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    if (destroy) {
      operation.reset();
    } else {
      QVERIFY(operation->Stop());
      QVERIFY(!operation->running());
    }
    QCOMPARE(g_operationBusy.load(), 0);
    QCOMPARE(seen.lines.size(), sent.load() + 3);  // start, steps, cancel line, close
    QCOMPARE(seen.lines.at(seen.lines.size() - 2),
             QStringLiteral("log Scan file type: disk1 is canceled"));
    QCOMPARE(seen.lines.back(), QStringLiteral("closed"));
    if (destroy) return;

    seen.lines.clear();
    QVERIFY(
        operation->Start(lines, &bridge, &bridge, [&](OperationRun& run) { run.Log("again"); }));
    QVERIFY(ended.wait(10000));
    QTest::qWait(50);  // a late end of the stopped run would come now
    QCOMPARE(ended.count(), 1);
    QCOMPARE(seen.lines.at(1), QStringLiteral("log again"));
    QCOMPARE(seen.lines.back(), QStringLiteral("closed"));
  }

  // Stop from a slot handling the worker's report cannot wait for the worker (it waits for the
  // slot): it only requests the cancel, and the end arrives as finished.
  void cancelFromInsideAReport() {
    ReportBridge bridge;
    Recorder seen(bridge);
    std::atomic<int> sent{0};
    OperationThread operation;
    QSignalSpy ended(&operation, &OperationThread::finished);
    bool stopWaited = true;
    seen.afterEach = [&] {
      if (seen.handled.load() == 4) stopWaited = operation.Stop();
    };
    QVERIFY(operation.Start(LinesFor(OperationKind::ScanFileType, "disk1"), &bridge, &bridge,
                            [&](OperationRun&) { StepUntilCancelled(bridge, sent); }));
    QVERIFY(ended.wait(10000));
    QVERIFY(!stopWaited);
    QVERIFY(!operation.running());
    QCOMPARE(sent.load(), 3);
    const QStringList expected = {
        "log Scan file type: disk1,please wait...", "step",  "step", "step",
        "log Scan file type: disk1 is canceled",    "closed"};
    QCOMPARE(seen.lines, expected);
  }

  // The worker adds and removes partitions; each change refills the window's model on the GUI
  // thread from the medium as it is at that moment.
  void deviceChangedRefillsAModel() {
    ReportBridge bridge;
    QStandardItemModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QStringList seen;
    QObject::connect(&bridge, &ReportBridge::deviceChanged, [&](const DiskDevice& device) {
      QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
      Refill(model, device);
      QStringList names;
      for (int row = 0; row < model.rowCount(); ++row) names << model.item(row, 0)->text();
      seen << names.join(',');
    });
    DiskDevice device;
    device.displayName = "disk1";
    OperationThread operation;
    QSignalSpy ended(&operation, &OperationThread::finished);
    QVERIFY(operation.Start(LinesFor(OperationKind::PartitionScan, "disk1"), nullptr, nullptr,
                            [&](OperationRun&) {
                              for (int i = 0; i < 3; ++i) {
                                PartitionEntry& p = device.partitions.emplace_back();
                                p.name = "found" + std::to_string(i);
                                p.fileSystem = "HFS+";
                                p.start = std::int64_t{i} << 20;
                                SendDeviceChanged(&bridge, device);
                              }
                              device.partitions.erase(std::next(device.partitions.begin()));
                              SendDeviceChanged(&bridge, device);
                            }));
    QVERIFY(ended.wait(10000));
    const QStringList expected = {"found0", "found0,found1", "found0,found1,found2",
                                  "found0,found2"};
    QCOMPARE(seen, expected);
    QCOMPARE(model.item(1, 2)->text(), QString::number(2 << 20));
  }

  // A user action of the operations layer, started with one call from the window: its lines
  // and the changed medium arrive on the GUI thread, and the model then lists what it found.
  void anActionRunsOnTheWorkerAndRefillsTheModel() {
    const QByteArray fixtures = qgetenv("MENDORA_FIXTURES");
    const std::string image = fixtures.toStdString() + "/scan/lost.img";
    if (fixtures.isEmpty() || !QFile::exists(QString::fromStdString(image)))
      QSKIP("scan/lost.img is missing; run ctest -R fixtures.generate to make the test media");
    DeviceList media;
    QVERIFY(OpenImageFile(image, media));
    DiskDevice& disk = media.front();
    ReportBridge bridge;
    Recorder seen(bridge);
    QStandardItemModel model;
    QObject::connect(&bridge, &ReportBridge::deviceChanged,
                     [&](const DiskDevice& device) { Refill(model, device); });
    OperationThread operation;
    QSignalSpy ended(&operation, &OperationThread::finished);
    ops::QuickScanResult result;
    QVERIFY(operation.StartAction(&bridge, [&] {
      result = ops::QuickScan({{&disk, nullptr, &bridge, &bridge}, {}});
    }));
    QVERIFY(ended.wait(60000));
    QCOMPARE(result.status, ops::ActionStatus::Done);
    QVERIFY(result.found >= 1);
    QCOMPARE(seen.offGuiThread, 0);
    const QString name = QString::fromStdString(disk.displayName);
    QCOMPARE(seen.lines.first(), "log Quick scan: " + name + ",please wait...");
    QVERIFY(seen.lines.contains("device " + name));
    QCOMPARE(model.rowCount(), static_cast<int>(disk.partitions.size()));
    int quickScanRows = 0;
    for (const PartitionEntry& p : disk.partitions) quickScanRows += p.kind == kOriginQuickScan;
    QCOMPARE(quickScanRows, static_cast<int>(result.found));
    QCOMPARE(g_operationBusy.load(), 0);
  }
};

}  // namespace mendora::bridge

QTEST_MAIN(mendora::bridge::BridgeTest)
#include "bridge_test.moc"
