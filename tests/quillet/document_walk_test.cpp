// The walk over real folders: order, what is renamed, what is never touched, stop.
#include "quillet/document_walk.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "quillet/document_rename.h"
#include "tests/quillet/document_builders.h"
#include "tests/quillet/temp_tree.h"

namespace mendora::quillet {
namespace {

namespace fs = std::filesystem;
using test::CollectingSink;
using test::CompoundFile;
using test::PackageFile;
using test::TempTree;

// The tests lay out real folders in a TempTree, run WalkDocuments over them and compare the rows a
// CollectingSink received, in order, with the expected ones, then look at what is on disk. Doc,
// Xls and Pptx supply contents of a known type; each builds its bytes on first use and returns a
// reference to the same vector afterwards. The stop flag belongs to the test and is passed to the
// walk by reference, so a sink can raise it while the walk is running.
const std::vector<std::uint8_t>& Doc() {
  static const auto bytes = CompoundFile({1, 512, {"Root Entry", "WordDocument"}});
  return bytes;
}
const std::vector<std::uint8_t>& Xls() {
  static const auto bytes = CompoundFile({1, 512, {"Root Entry", "Workbook"}});
  return bytes;
}
// The header at 700 lies inside the range of offsets where a package header counts, 512 to 2047.
const std::vector<std::uint8_t>& Pptx() {
  static const auto bytes = PackageFile(3000, {{700, "ppt/presentation.xml"}});
  return bytes;
}

struct Expected {
  std::string path;  // relative to the tree
  RowOutcome outcome;
};

// Compares rows by position, so the order of the walk is checked along with the outcomes. The size
// check comes first because the loop indexes both vectors with the same i; being an ASSERT, it
// needs a function that returns void.
void ExpectRows(const TempTree& tree, const std::vector<DocumentRow>& rows,
                const std::vector<Expected>& expected) {
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].path, tree.Path(expected[i].path)) << "row " << i;
    EXPECT_EQ(rows[i].outcome, expected[i].outcome) << rows[i].path;
  }
}

TEST(RenamedFileName, LastExtensionReplaced) {
  // Only the part from the last dot is replaced, so "a.b.c" keeps "a.b". A dot at the very start
  // does not begin an extension: ".hidden" gains one, while ".hidden.mnd" has its own replaced. A
  // trailing dot counts as an empty extension.
  const struct {
    const char* name;
    const char* renamed;
  } cases[] = {
      {"file12.mnd", "file12.docx"}, {"file12", "file12.docx"},    {".hidden", ".hidden.docx"},
      {".hidden.mnd", ".hidden.docx"}, {"a.b.c", "a.b.docx"},      {"file.", "file.docx"},
      {"x.DOCX", "x.docx"},          {"DOC-XLS-PPT 7.bin", "DOC-XLS-PPT 7.docx"},
  };
  for (const auto& c : cases) EXPECT_EQ(RenamedFileName(c.name, "docx"), c.renamed) << c.name;
}

// Byte order puts "A.txt" before "a", since capitals have the lower codes. A folder's contents
// appear at the place where its name sorts, so everything under a/ comes before "dirlink".
TEST(WalkDocuments, DepthFirstInByteOrderWithoutFollowingLinks) {
  TempTree tree;
  tree.Write("A.txt", std::string("plain text"));
  tree.Write("a/b.mnd", Doc());
  tree.Write("a/sub/c", Xls());
  tree.Write("z.mnd", Pptx());
  fs::create_symlink(tree.Path("a/b.mnd"), tree.Path("link.mnd"));
  fs::create_directory_symlink(tree.Path("a"), tree.Path("dirlink"));
  // Opening a FIFO for reading normally blocks until a writer appears, so a walk that tried to
  // read this entry could hang here.
  ASSERT_EQ(::mkfifo(tree.Path("pipe").c_str(), 0600), 0);

  std::atomic<int> stop{0};
  CollectingSink sink;
  EXPECT_TRUE(WalkDocuments(tree.root().string(), WalkMode::Rename, stop, sink));
  ExpectRows(tree, sink.rows,
             {{"A.txt", RowOutcome::NotRecognised},
              {"a/b.mnd", RowOutcome::Renamed},
              {"a/sub/c", RowOutcome::Renamed},
              {"dirlink", RowOutcome::NotRegularFile},
              {"link.mnd", RowOutcome::NotRegularFile},
              {"pipe", RowOutcome::NotRegularFile},
              {"z.mnd", RowOutcome::Renamed}});
  EXPECT_EQ(sink.rows[1].newPath, tree.Path("a/b.doc"));
  EXPECT_EQ(tree.Read("a/b.doc"), Doc());
  EXPECT_EQ(tree.Read("a/sub/c.xls"), Xls());
  EXPECT_EQ(tree.Read("z.pptx"), Pptx());
  // The link's target has been renamed by now, so the link dangles. is_symlink looks at the link
  // itself and still finds it.
  EXPECT_TRUE(fs::is_symlink(tree.Path("link.mnd")));
  for (const DocumentRow& row : sink.rows) EXPECT_EQ(ResultText(row.outcome), Succeeded(row.outcome) ? "成功" : "失败");
}

// Names that clash: nothing is ever replaced, and every file keeps its bytes.
TEST(WalkDocuments, NameClashesNeverReplace) {
  const std::vector<std::uint8_t> keep = {'k', 'e', 'e', 'p'};
  TempTree tree;
  tree.Write("a.doc", keep);          // a.mnd would become a.doc
  tree.Write("a.mnd", Doc());
  tree.Write("b.doc", Doc());          // already named
  tree.Write("c.bin", Doc());          // becomes c.doc ...
  tree.Write("c.mnd", Doc());          // ... which then is taken
  tree.Write("d.docx/inside", keep);  // a folder holds the new name
  tree.Write("d.mnd", PackageFile(3000, {{600, "word/document.xml"}}));
  // In walk order, which matters for the c files: c.bin comes first and gets c.doc, so c.mnd finds
  // the name taken.
  const std::vector<Expected> renaming = {
      {"a.doc", RowOutcome::NotRecognised}, {"a.mnd", RowOutcome::NameTaken},
      {"b.doc", RowOutcome::AlreadyNamed},  {"c.bin", RowOutcome::Renamed},
      {"c.mnd", RowOutcome::NameTaken},     {"d.docx/inside", RowOutcome::NotRecognised},
      {"d.mnd", RowOutcome::NameTaken}};

  // The dry run has to come first: both passes share one tree, and only the second changes it.
  for (const WalkMode mode : {WalkMode::DryRun, WalkMode::Rename}) {
    std::atomic<int> stop{0};
    CollectingSink sink;
    WalkDocuments(tree.root().string(), mode, stop, sink);
    std::vector<Expected> expected = renaming;
    // Index 3 is c.bin. c.mnd stays NameTaken in the dry run as well, although no c.doc is on disk
    // yet, so names planned earlier in the same walk count as taken.
    if (mode == WalkMode::DryRun) expected[3].outcome = RowOutcome::Planned;
    ExpectRows(tree, sink.rows, expected);
    // The wanted name is reported even when it could not be used.
    EXPECT_EQ(sink.rows[1].newPath, tree.Path("a.doc"));
    EXPECT_EQ(tree.Exists("c.bin"), mode == WalkMode::DryRun);
  }
  EXPECT_EQ(tree.Read("a.doc"), keep);
  EXPECT_EQ(tree.Read("a.mnd"), Doc());
  EXPECT_EQ(tree.Read("b.doc"), Doc());
  EXPECT_EQ(tree.Read("c.doc"), Doc());
  EXPECT_EQ(tree.Read("c.mnd"), Doc());
  EXPECT_EQ(tree.Read("d.docx/inside"), keep);
  EXPECT_TRUE(tree.Exists("d.mnd"));
}

TEST(WalkDocuments, MissingFolderIsOneFailedRow) {
  std::atomic<int> stop{0};
  CollectingSink sink;
  WalkDocuments("/nonexistent/quillet", WalkMode::Rename, stop, sink);
  ASSERT_EQ(sink.rows.size(), 1u);
  EXPECT_EQ(sink.rows[0].outcome, RowOutcome::FolderUnreadable);
  EXPECT_EQ(sink.rows[0].error, ENOENT);
}

TEST(WalkDocuments, FoldersBeyondTheDepthBudgetAreReportedNotWalked) {
  TempTree tree;
  std::string deep;
  // Builds one level more than the budget. With a budget of 3, deep would be "d/d/d/d/", and
  // deep.substr(2) drops one "d/" to give the deepest folder still walked.
  for (int level = 1; level <= kMaxFolderDepth + 1; ++level) deep += "d/";
  tree.Write(deep + "too-deep.mnd", Doc());
  tree.Write(deep.substr(2) + "deepest-walked.mnd", Doc());  // at depth kMaxFolderDepth
  tree.Write("e.mnd", Doc());

  std::atomic<int> stop{0};
  CollectingSink sink;
  EXPECT_TRUE(WalkDocuments(tree.root().string(), WalkMode::Rename, stop, sink));
  // The refused folder is listed by its own path, hence without the trailing slash. It precedes
  // its sibling file because "d" sorts before "deepest-walked.mnd". The row for e.mnd shows that
  // the walk goes on after the refusal.
  ExpectRows(tree, sink.rows,
             {{deep.substr(0, deep.size() - 1), RowOutcome::FolderUnreadable},
              {deep.substr(2) + "deepest-walked.mnd", RowOutcome::Renamed},
              {"e.mnd", RowOutcome::Renamed}});
  EXPECT_TRUE(tree.Exists(deep + "too-deep.mnd"));
}

// A stop raised while a deep folder is walked ends the walk at that folder and at every
// folder above it: nothing after the stop is classified or renamed.
TEST(WalkDocuments, StopEndsEveryLevel) {
  TempTree tree;
  std::string folder;
  std::vector<std::string> order;  // the walk order of the files
  for (int level = 0; level < 6; ++level) {
    for (const char* name : {"a.mnd", "b.mnd"}) tree.Write(folder + name, Doc());
    for (const char* name : {"a.mnd", "b.mnd"}) order.push_back(folder + name);
    folder += "m/";
  }
  // Per level: a.mnd, b.mnd, then m/ ("a" < "b" < "m"); files after the sub-folder too.
  for (int level = 5; level >= 0; --level) {
    std::string at;
    for (int i = 0; i < level; ++i) at += "m/";
    tree.Write(at + "z.mnd", Doc());
  }
  // With two files per level before the descent, row 1 is at the top, row 7 is a.mnd three folders
  // down and row 12 is b.mnd in the deepest folder.
  for (const std::size_t stopAfter : {std::size_t{1}, std::size_t{7}, std::size_t{12}}) {
    // The suffix is needed: TempTree derives its folder from the running test's name and empties
    // it first, so without one this would delete tree.
    TempTree fresh("-" + std::to_string(stopAfter));
    fs::copy(tree.root(), fresh.root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::atomic<int> stop{0};
    CollectingSink sink(&stop, stopAfter);
    EXPECT_FALSE(WalkDocuments(fresh.root().string(), WalkMode::Rename, stop, sink));
    ASSERT_EQ(sink.rows.size(), stopAfter);
    for (std::size_t i = 0; i < stopAfter; ++i) EXPECT_EQ(sink.rows[i].path, fresh.Path(order[i]));
    std::size_t untouched = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fresh.root())) {
      untouched += entry.path().extension() == ".mnd";
    }
    // Of the 18 files, each row up to the stop stands for one rename to .doc. A stop after 7
    // leaves 11 files still ending in .mnd.
    EXPECT_EQ(untouched, 12u + 6u - stopAfter) << "stop after " << stopAfter;
  }
}

}  // namespace
}  // namespace mendora::quillet
