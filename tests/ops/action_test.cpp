// What every user action shares: it reports each change of the medium and only then, it is
// refused whole while another operation runs, and after a cancel it still writes the closing
// lines of its operation (and saves, when asked). Over the xorriso volume of
// tests/fixtures/gen-hfs.sh.
#include "ops/action.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ops/record_actions.h"
#include "ops/scan_actions.h"
#include "ops/scan_info_actions.h"
#include "ops/volume_actions.h"
#include "scan/signatures.h"
#include "tests/ops/ops_fixture.h"

namespace mendora {
namespace {

using ops::ActionStatus;
using Lines = std::vector<std::string>;

// Drives the user actions through one table, so each shared rule is written once as a loop over
// Cases(). Medium() opens the image anew for a case and runs its prepare step; the test then hands
// the action a collecting reporter and compares status, lines and reported changes. Prepare steps
// use a reporter of their own, so their messages stay out of the one under test. The cancel test
// keeps a separate table, because its expected lines differ per operation.
class Actions : public test::OpsTest {
 protected:
  struct Case {
    const char* name;
    // True when a completed run must report the medium exactly once, false when it must report no
    // change at all.
    bool changesDevice;
    // Runs the action on the medium with messages as its receivers.
    std::function<ActionStatus(DiskDevice&, Reporter&)> run;
    // Done before, with the busy flag free: what the action needs to find.
    std::function<void(DiskDevice&)> prepare = {};
  };

  void SetUp() override {
    OpsTest::SetUp();
    MENDORA_NEED_FIXTURES("hfs/hfsplus.iso");
  }

  // Takes the front partition, so the medium must have at least one. With partition false the
  // target names the medium alone. The same reporter is both message and progress receiver.
  ops::ActionTarget On(DiskDevice& d, Reporter& r, bool partition = true) {
    return {&d, partition ? &d.partitions.front() : nullptr, &r, &r};
  }

  std::vector<Case> Cases() {
    return {
        {"quick scan", true,
         [this](DiskDevice& d, Reporter& r) {
           return ops::QuickScan({On(d, r), {}}).status;
         }},
        // Each rescan finds the results of an earlier scan to replace.
        {"deep scan", true,
         [this](DiskDevice& d, Reporter& r) {
           return ops::DeepScan({On(d, r), ParseFileTypeList("PNG"), {}}).status;
         },
         [this](DiskDevice& d) {
           CollectingReporter quiet;
           ops::DeepScan({On(d, quiet), ParseFileTypeList("PNG"), {}});
         }},
        {"file-type scan", true,
         [this](DiskDevice& d, Reporter& r) {
           return ops::FileTypeScan({On(d, r, false), *ParseFileTypeList("all"), {}}).status;
         },
         [this](DiskDevice& d) {
           CollectingReporter quiet;
           ops::FileTypeScan({On(d, quiet, false), *ParseFileTypeList("all"), {}});
         }},
        {"create region", true,
         [](DiskDevice& d, Reporter& r) {
           return ops::CreateRegion(d, 65536, 1 << 20, &r).status;
         }},
        {"open scan information", true,
         [this](DiskDevice& d, Reporter& r) {
           return ops::OpenScanInformation({On(d, r, false), Scratch("p.mndscn")}).status;
         },
         [this](DiskDevice& d) {
           CollectingReporter quiet;
           // Saves a scan to the file and then clears its results, so the run has a file to open
           // and a medium that lacks what the file holds.
           ops::DeepScan({On(d, quiet), {}, {Scratch("p.mndscn")}});
           ops::ClearScanResults(d, &quiet);
         }},
        {"clear scan results", true,
         [](DiskDevice& d, Reporter& r) { return ops::ClearScanResults(d, &r); },
         [this](DiskDevice& d) {
           CollectingReporter quiet;
           ops::DeepScan({On(d, quiet), {}, {}});
         }},
        {"analyse and mount", false,
         [this](DiskDevice& d, Reporter& r) {
           return ops::AnalyseAndMount(volume_, {On(d, r)}).status;
         }},
        {"extract free space", false,
         [this](DiskDevice& d, Reporter& r) {
           return ops::ExtractFreeSpace({On(d, r), Scratch("free"), false, true}).status;
         }},
        {"save scan information", false,
         [this](DiskDevice& d, Reporter& r) {
           return ops::SaveScanInformation({On(d, r, false), Scratch("s.mndscn"), true}).status;
         }},
        {"recover records", false,
         [this](DiskDevice&, Reporter& r) {
           // RecoverRecords takes no target and reports to the receivers stored in the volume.
           // OpenVolume left the prepare step's local reporter there, which no longer exists, so
           // it must be replaced before the run.
           volume_.messageReceiver = &r;
           volume_.progressReceiver = &r;
           // Selecting happens even while the busy flag is set; the refusal the busy test expects
           // comes from RecoverRecords below.
           const ops::RecordSelection s =
               ops::SelectRecords(volume_, {{}, {"Root/Docs"}, false, false});
           std::filesystem::create_directories(Scratch("out"));
           return ops::RecoverRecords(volume_, s, Scratch("out")).status;
         },
         [this](DiskDevice& d) {
           CollectingReporter quiet;
           ops::OpenVolume(volume_, {On(d, quiet)});
         }},
    };
  }

  // A fresh medium, prepared for the case.
  DiskDevice& Medium(const Case& c) {
    DiskDevice* d = Open("hfs/hfsplus.iso");
    if (c.prepare) c.prepare(*d);
    return *d;
  }

  // Shared by the analyse and recover cases. It refers to the medium it was last opened on, so the
  // recover case fills it again in its prepare step instead of relying on an earlier case.
  HfsVolume volume_;
};

TEST_F(Actions, EachChangeOfTheMediumIsReportedAndNothingElse) {
  for (const Case& c : Cases()) {
    DiskDevice& d = Medium(c);
    CollectingReporter r;
    EXPECT_EQ(c.run(d, r), ActionStatus::Done) << c.name;
    // Compares the whole list, so a medium reported twice fails just as a missing report does.
    EXPECT_EQ(r.changedDevices, c.changesDevice ? Lines{d.displayName} : Lines{}) << c.name;
  }
}

TEST_F(Actions, WhileAnotherOperationRunsEachIsRefusedWithTheBusyWarningAlone) {
  for (const Case& c : Cases()) {
    DiskDevice& d = Medium(c);
    const std::size_t partitions = d.partitions.size();
    const std::size_t leafNodes = d.scanState.leafNodes.size();
    CollectingReporter r;
    // Set by hand to stand for a running operation, and only after Medium() returned: prepare
    // steps are real actions and would be refused too.
    g_operationBusy = 1;
    EXPECT_EQ(c.run(d, r), ActionStatus::Busy) << c.name;
    // Freed before the next round, whose prepare step needs it.
    g_operationBusy = 0;
    EXPECT_EQ(r.Lines(), Lines{std::string(kBusyText)}) << c.name;
    EXPECT_TRUE(r.changedDevices.empty()) << c.name;
    // Counted after the prepare step, so a rescan or clear that dropped the earlier results before
    // noticing the flag would show up here.
    EXPECT_EQ(d.partitions.size(), partitions) << c.name;
    EXPECT_EQ(d.scanState.leafNodes.size(), leafNodes) << c.name;
  }
  // No prepare step writes these two files, so either one existing would mean a refused run had
  // already begun its output.
  EXPECT_FALSE(std::filesystem::exists(Scratch("free")));
  EXPECT_FALSE(std::filesystem::exists(Scratch("s.mndscn")));
}

// A cancel asked for as the run starts: each operation ends with its closing lines, and the
// scans still save what they found, the cancel staying pending.
TEST_F(Actions, CanceledOperationsWriteTheirClosingLinesAndScansStillSave) {
  // One medium serves the whole table, so later operations meet the results of earlier scans. The
  // runs therefore look up First(d) when they are called, not when the table is built.
  DiskDevice* d = Open("hfs/hfsplus.iso");
  ASSERT_NE(First(d), nullptr);
  const std::string m = d->displayName;
  const std::string v = m + ": Partition0";
  const Lines saveLines{"Save scan information: " + m + ",please wait...",
                        "Save scan information: " + m + " completed"};
  auto with = [](Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct CancelCase {
    const char* name;
    std::function<void(test::CancelAtStart&)> run;
    Lines last;         // the last lines written
    std::string saved;  // the file a scan saved; empty: none
  };
  HfsVolume volume;
  const CancelCase cases[] = {
      {"analyse and mount",
       [&](test::CancelAtStart& r) {
         ops::AnalyseAndMount(volume, {{d, First(d), &r, &r}});
       },
       {"Analyse: " + v + " is canceled", "Mount: " + v + " files,please wait...",
        v + " Analyse and Mount completed"},
       ""},
      {"quick scan",
       [&](test::CancelAtStart& r) {
         // A quick scan closes with "completed" even though the cancel is pending.
         ops::QuickScan({{d, nullptr, &r, &r}, {Scratch("q.mndscn")}});
       },
       with({"Quick scan: " + m + " completed"}, saveLines), Scratch("q.mndscn")},
      {"deep scan",
       [&](test::CancelAtStart& r) {
         // The deep scan ends with its mount lines, so its save shows only through the file
         // checked below.
         ops::DeepScan({{d, First(d), &r, &r}, {}, {Scratch("d.mndscn")}});
       },
       {"Scan: " + m + " is canceled", "Mount: " + m + " ,please wait...",
        "Mount: " + m + " completed"},
       Scratch("d.mndscn")},
      {"file-type scan",
       [&](test::CancelAtStart& r) {
         ops::FileTypeScan(
             {{d, nullptr, &r, &r}, *ParseFileTypeList("all"), {Scratch("c.mndscn")}});
       },
       with({"Scan file type: " + m + " is canceled"}, saveLines), Scratch("c.mndscn")},
      {"extract free space",
       [&](test::CancelAtStart& r) {
         ops::ExtractFreeSpace({{d, First(d), &r, &r}, Scratch("free")});
       },
       {"Extract: " + v + " free space is canceled"},
       ""},
  };
  for (const CancelCase& c : cases) {
    // A new reporter for each case, since it requests the cancel only while it holds no records.
    test::CancelAtStart r;
    c.run(r);
    EXPECT_TRUE(CancelRequested()) << c.name;
    // Cleared so that a leftover request cannot satisfy the next case's check.
    g_cancelRequest = 0;
    const Lines lines = r.Lines();
    // Guards the iterator arithmetic below, which would step before the first line if fewer were
    // written.
    ASSERT_GE(lines.size(), c.last.size()) << c.name;
    EXPECT_EQ(Lines(lines.end() - static_cast<std::ptrdiff_t>(c.last.size()), lines.end()), c.last)
        << c.name;
    if (!c.saved.empty()) {
      EXPECT_GT(std::filesystem::file_size(c.saved), 0u) << c.name;
    }
  }
}

}  // namespace
}  // namespace mendora
