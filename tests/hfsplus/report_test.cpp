#include "device/operation/report.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "device/language_table.h"
#include "device/operation/operation.h"

namespace mendora {
namespace {

TEST(Report, HelpersBuildTheirLinesFromTheLanguageTable) {
  CollectingReporter out;
  SendLog(&out, "Quick Scan", "plain text", kLogSuccess);
  SendOpenError(&out, "error", "/dev/sdz", kLogError);
  SendReadError(&out, "error", "disk.img", 5368709120LL, kLogError);
  SendPartitionFound(&out, "Scan partition", "1.0MB", "20.0MB", kLogSuccess);
  SendScanEnd(&out, "Scan Partition", kLogInfo);
  SendLog(nullptr, "x", "nobody receives this", kLogInfo);

  const std::string open(LanguageText(kTextOpenError));
  const std::string read(LanguageText(kTextReadError));
  const std::string found(LanguageText(kTextPartitionFound));
  const std::string end(LanguageText(kTextScanEnd));
  for (const std::string* t : {&open, &read, &found, &end}) EXPECT_FALSE(t->empty());
  EXPECT_TRUE(LanguageText(10079).empty());

  const std::vector<LogRecord> r = out.Records();
  ASSERT_EQ(r.size(), 5u);
  const std::pair<std::string, std::uint8_t> expected[] = {
      {"plain text", kLogSuccess},
      {open + ":/dev/sdz", kLogError},
      {read + " disk.img,5368709120", kLogError},
      {found + ": 1.0MB 20.0MB", kLogSuccess},
      {end, kLogInfo},
  };
  for (std::size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i].text, expected[i].first);
    EXPECT_EQ(r[i].level, expected[i].second);
  }
  EXPECT_EQ(r[0].kind, "Quick Scan");
  EXPECT_EQ(r[3].kind, "Scan partition");
}

// A program in another language replaces the texts; ids it does not give keep the English
// ones, ids the table does not hold are not added, and an empty set gives English back.
TEST(Report, ReplacedTextsReachTheLinesUntilEnglishIsGivenBack) {
  const std::string englishOpen(LanguageText(kTextOpenError));
  const std::string englishRead(LanguageText(kTextReadError));
  const std::vector<std::uint32_t> ids = LanguageTextIds();
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{10074, 10075, 10076, 10077, 10078, 10080, 10081}));

  SetLanguageTexts({{kTextOpenError, "Impossible d'ouvrir"}, {10079, "not a text of the table"}});
  CollectingReporter out;
  SendOpenError(&out, "error", "/dev/sdz", kLogError);
  SendReadError(&out, "error", "disk.img", 512, kLogError);
  EXPECT_EQ(out.Lines(), (std::vector<std::string>{"Impossible d'ouvrir:/dev/sdz",
                                                   englishRead + " disk.img,512"}));
  EXPECT_TRUE(LanguageText(10079).empty());

  SetLanguageTexts({});
  EXPECT_EQ(LanguageText(kTextOpenError), englishOpen);
}

TEST(Report, ProgressReachesTheReceiverAndANullOneIsSkipped) {
  CollectingReporter progress;
  SendProgressRange(&progress, 3);
  for (std::uint32_t i = 0; i < 3; ++i) SendProgressPosition(&progress, i);
  SendProgressStep(&progress);
  SendProgressRange(nullptr, 1);
  SendProgressPosition(nullptr, 1);
  SendProgressStep(nullptr);
  EXPECT_EQ(progress.progressTotal, 3u);
  EXPECT_EQ(progress.positions, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(progress.steps, 1u);
  EXPECT_TRUE(progress.Records().empty());
}

TEST(Report, OperationLinesFillDeviceThenPartition) {
  struct Case {
    OperationKind op;
    const char* kind;
    const char* start;
    const char* cancel;
    const char* completion;
  };
  const Case cases[] = {
      {OperationKind::Analyse, "File System", "Analyse: disk0: HFS+,please wait...",
       "Analyse: disk0: HFS+ is canceled", "disk0: HFS+ Analyse and Mount completed"},
      {OperationKind::ExtractFreeSpace, "free space",
       "Extract: disk0: HFS+ free space ,please wait...", "Extract: disk0: HFS+ free space is canceled",
       "Extract: disk0: HFS+ free space completed"},
      {OperationKind::QuickScan, "Quick Scan", "Quick scan: disk0,please wait...", "",
       "Quick scan: disk0 completed"},
      {OperationKind::PartitionScan, "Scan Partition", "Scan: disk0,please wait...",
       "Scan: disk0 is canceled", "Scan: disk0 completed"},
  };
  for (const Case& c : cases) {
    const OperationLines l = LinesFor(c.op, "disk0", "HFS+");
    EXPECT_EQ(l.kind, c.kind);
    EXPECT_EQ(l.start, c.start);
    EXPECT_EQ(l.cancel, c.cancel);
    EXPECT_EQ(l.completion, c.completion);
  }
  EXPECT_FALSE(LinesFor(OperationKind::Filter, "d", "p").clearsCancel);
}

class Operation : public ::testing::Test {
 protected:
  void SetUp() override {
    g_operationBusy = 0;
    g_cancelRequest = 0;
  }
  void TearDown() override {
    g_operationBusy = 0;
    g_cancelRequest = 0;
  }
  CollectingReporter messages_;
  CollectingReporter progress_;
};

TEST_F(Operation, RunWritesStartAndClosingLinesAndReleasesTheFlag) {
  g_cancelRequest = 1;  // a request left from before is cleared by the next operation
  int seenBusy = 0;
  int seenCancel = -1;
  const OperationLines lines = LinesFor(OperationKind::ScanFileType, "img");
  ASSERT_TRUE(RunOperation(lines, &messages_, &progress_, [&](OperationRun& run) {
    seenBusy = g_operationBusy;
    seenCancel = g_cancelRequest;
    run.Log("working");
  }));
  EXPECT_EQ(seenBusy, 1);
  EXPECT_EQ(seenCancel, 0);
  EXPECT_EQ(g_operationBusy, 0);
  EXPECT_EQ(progress_.closes, 1u);
  EXPECT_EQ(messages_.Lines(), (std::vector<std::string>{"Scan file type: img,please wait...",
                                                          "working", "Scan file type: img completed"}));
  for (const LogRecord& r : messages_.Records()) {
    EXPECT_EQ(r.level, kLogInfo);
    EXPECT_EQ(r.kind, "Scan FileType");
  }
}

TEST_F(Operation, CancelLineOnlyWhereTheOperationHasOne) {
  struct Case {
    OperationKind op;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {OperationKind::ScanFileType, {"Scan file type: d,please wait...", "Scan file type: d is canceled"}},
      {OperationKind::QuickScan, {"Quick scan: d,please wait...", "Quick scan: d completed"}},
  };
  for (const Case& c : cases) {
    CollectingReporter out;
    RunOperation(LinesFor(c.op, "d"), &out, nullptr, [](OperationRun&) { g_cancelRequest = 1; });
    EXPECT_EQ(out.Lines(), c.lines);
  }
}

TEST_F(Operation, AnalyseWritesCancelThenStillCompletes) {
  const OperationLines lines = LinesFor(OperationKind::Analyse, "img", "HFS+");
  RunOperation(lines, &messages_, nullptr, [](OperationRun& run) {
    g_cancelRequest = 1;  // Stop pressed during the analysis
    run.WriteCancelLine();
    run.Log("Mount: img: HFS+ files,please wait...");
    run.WriteCompletionLine();
  });
  EXPECT_EQ(messages_.Lines(),
            (std::vector<std::string>{"Analyse: img: HFS+,please wait...",
                                      "Analyse: img: HFS+ is canceled",
                                      "Mount: img: HFS+ files,please wait...",
                                      "img: HFS+ Analyse and Mount completed"}));
}

TEST_F(Operation, FilterKeepsAPendingCancelRequest) {
  g_cancelRequest = 1;
  int seen = 0;
  RunOperation(LinesFor(OperationKind::Filter, "d", "p"), &messages_, nullptr,
               [&](OperationRun&) { seen = g_cancelRequest; });
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(messages_.Lines().back(), "filter: d: p files completed");
}

TEST_F(Operation, SecondOperationIsRefusedWhileTheFirstRuns) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::thread worker = StartOperation(LinesFor(OperationKind::QuickScan, "a"), &messages_, nullptr,
                                      [&](OperationRun&) {
                                        std::unique_lock<std::mutex> lock(m);
                                        cv.wait(lock, [&] { return release; });
                                      });
  ASSERT_TRUE(worker.joinable());

  CollectingReporter refused;
  bool ran = false;
  EXPECT_FALSE(RunOperation(LinesFor(OperationKind::QuickScan, "b"), &refused, nullptr,
                            [&](OperationRun&) { ran = true; }));
  EXPECT_FALSE(StartOperation(LinesFor(OperationKind::QuickScan, "b"), &refused, nullptr, {})
                   .joinable());
  EXPECT_TRUE(RefuseWhenBusy(&refused));
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_one();
  worker.join();

  EXPECT_FALSE(ran);
  const std::vector<LogRecord> r = refused.Records();
  ASSERT_EQ(r.size(), 3u);
  for (const LogRecord& rec : r) {
    EXPECT_EQ(rec.text, kBusyText);
    EXPECT_EQ(rec.kind, "warning");
    EXPECT_EQ(rec.level, kLogWarning);
  }
  EXPECT_FALSE(RefuseWhenBusy(&refused));
  EXPECT_EQ(messages_.Lines(),
            (std::vector<std::string>{"Quick scan: a,please wait...", "Quick scan: a completed"}));
}

}  // namespace
}  // namespace mendora
