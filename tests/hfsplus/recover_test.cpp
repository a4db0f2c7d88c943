// Recovery from built volumes: old versions, deleted and orphaned records, fragmented files,
// hostile names, clashes with what the destination holds, the filter, and refusals.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "device/operation/operation.h"
#include "hfsplus/display_text.h"
#include "hfsplus/hfs_text.h"
#include "hfsplus/record_paths.h"
#include "hfsplus/recover.h"
#include "tests/hfsplus/analysis_support.h"
#include "tests/hfsplus/plus_volume_builder.h"

namespace mendora {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::BuiltMedium;
using test::PlusVolumeBuilder;

Bytes FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file below root, by path relative to it.
std::map<std::string, Bytes> FilesUnder(const fs::path& root) {
  // Folders do not appear in the result, so an empty one needs a check of its own. The iterator
  // does not descend through links to directories, so such a link in the destination adds nothing.
  std::map<std::string, Bytes> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = FileBytes(e.path());
  return out;
}

std::int64_t MTime(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mtime;
}

class Recover : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID and the test name keep runs side by side apart; what an earlier process with
    // the same ID left behind is removed first.
    base_ = fs::temp_directory_path() / ("mendora-recover-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    // The destination lies one level below base_, so a file that escapes through a single ".."
    // lands where a test can see it and TearDown removes it.
    out_ = base_ / "out";
    fs::create_directories(out_);
  }
  void TearDown() override { fs::remove_all(base_); }

  // TopLevelRecords returns pointers to the volume's records, so v has to stay unchanged until
  // RecoverRecords is done. The default mark 0 is used by the tests that want everything.
  RecoverSummary RecoverAll(HfsVolume& v, std::int32_t mark = 0) {
    std::vector<const CatalogNode*> top = TopLevelRecords(v);
    RecoverOptions o;
    o.destination = out_.string();
    o.filterMark = mark;
    return RecoverRecords(v, top, o);
  }

  fs::path base_, out_;
};

TEST_F(Recover, LiveFilesFragmentedFilesOldVersionsDeletedAndOrphanedRecords) {
  PlusVolumeBuilder b(u"Freed", 4096, 256);
  const std::uint32_t docs = b.AddFolder(test::kRootCnid, u"Docs");
  const Bytes report = test::Pattern(6000);
  const std::uint32_t reportId = b.AddFile(docs, u"report.txt", report);
  // Twenty runs of one block each; eight fit in the catalog record, which leaves the twelve of the
  // overflow file. The content stops 100 bytes short of the last block's end, so the file size and
  // not the block count has to end the read.
  const Bytes scattered = test::Pattern(20 * 4096 - 100);
  const std::uint32_t scatteredId = b.AddFile(docs, u"Scattered.bin", scattered, 20);  // 12 in the overflow file
  b.AddFile(test::kRootCnid, u"empty", {});
  b.AddFolder(docs, u"Empty folder");
  // The first record repeats the ID, parent and name of the live report, so both claim one path.
  // Folder 77 does not exist, which sends its file to "Extra Found Files".
  b.AddFreedNode({
      test::CatalogFileRecord(docs, u"report.txt", reportId, 100, {{200, 1}}),  // an older version
      test::CatalogFileRecord(docs, u"deleted.txt", 900, 10, {{201, 1}}),
      test::CatalogFileRecord(77, u"orphan", 901, 4097, {{202, 2}}),
  });
  Bytes image = b.Build({false, false, 4096, 1});
  // What the old records point at: blocks that were not reused.
  const Bytes old = test::Pattern(4 * 4096);
  // Block 200 lies 819200 bytes into the volume. From there old fills blocks 200 to 203, so the
  // older report starts at byte 0 of old, deleted.txt at 4096 and the orphan at 8192; with 4097
  // bytes the orphan reaches one byte into block 203. The copy has to come before BuiltMedium
  // takes the image.
  std::copy(old.begin(), old.end(), image.begin() + static_cast<std::ptrdiff_t>(b.volumeOffset() + 200 * 4096));
  BuiltMedium m(image, "recover-freed");
  AnalyseVolume(m.volume);

  CollectingReporter progress;
  m.volume.progressReceiver = &progress;
  const RecoverSummary s = RecoverAll(m.volume);
  EXPECT_FALSE(s.refused);
  const std::map<std::string, Bytes> expected = {
      {"Root/Docs/report.txt", report},
      {"Root/Docs/report (2).txt", Bytes(old.begin(), old.begin() + 100)},
      {"Root/Docs/Scattered.bin", scattered},
      {"Root/Docs/deleted.txt", Bytes(old.begin() + 4096, old.begin() + 4106)},
      {"Root/empty", {}},
      {"Extra Found Files/ChildDir77/orphan", Bytes(old.begin() + 8192, old.begin() + 8192 + 4097)},
  };
  EXPECT_EQ(FilesUnder(out_), expected);
  EXPECT_TRUE(fs::is_directory(out_ / "Root/Docs/Empty folder"));
  EXPECT_EQ(s.files, expected.size());
  EXPECT_EQ(s.partial + s.failed, 0u);
  // Here 6000 + 100 + 81820 + 10 + 0 + 4097 = 92027.
  std::uint64_t bytes = 0;
  for (const auto& [path, content] : expected) bytes += content.size();
  EXPECT_EQ(s.bytes, bytes);
  // Progress counts bytes: the range is the selected files' size, the last position reaches it.
  EXPECT_EQ(progress.progressTotal, bytes);
  ASSERT_FALSE(progress.positions.empty());
  EXPECT_EQ(progress.positions.back(), bytes);
  EXPECT_EQ(progress.steps, 0u);

  // Times: files and folders carry modifyTime as UTC; the overflow file's extents were used.
  EXPECT_EQ(MTime(out_ / "Root/Docs/Scattered.bin"),
            std::int64_t{PlusVolumeBuilder::Modified(scatteredId)} - kHfsEpochToUnix);
  // Creating files in a folder changes its modification time, so this holds only if the folder's
  // time is set after its contents are written.
  EXPECT_EQ(MTime(out_ / "Root/Docs"), std::int64_t{PlusVolumeBuilder::Modified(docs)} - kHfsEpochToUnix);
  for (const RecoveredFile& f : s.entries) {
    EXPECT_EQ(f.status, RecoverStatus::Ok) << f.path;
    EXPECT_EQ(expected.count(f.outPath), 1u) << f.outPath;
  }

  // Into memory: the same tree and times, with nothing on disk.
  MemoryOutput memory;
  const RecoverSummary ms = RecoverRecords(m.volume, TopLevelRecords(m.volume), RecoverOptions{}, memory);
  EXPECT_EQ(memory.Files(), expected);
  EXPECT_EQ(ms.files, s.files);
  EXPECT_EQ(ms.folders, s.folders);
  EXPECT_EQ(ms.bytes, s.bytes);
  for (const MemoryOutput::Entry& e : memory.entries())
    if (e.name == "Scattered.bin") {
      // Memory entries keep the volume's own time, counted from 1904, so here kHfsEpochToUnix is
      // not taken off.
      EXPECT_EQ(e.modifyTime, PlusVolumeBuilder::Modified(scatteredId));
    }

  // A destination that fills up: the file that does not fit fails with the reason, the
  // others are whole.
  MemoryOutput full(bytes - 1);
  // With room for 92026 of 92027 bytes, one file has to fail, and the space it leaves suffices for
  // the others. Clearing the messages first makes the log below that of this run alone.
  m.messages.Clear();
  const RecoverSummary filled = RecoverRecords(m.volume, TopLevelRecords(m.volume), RecoverOptions{}, full);
  EXPECT_EQ(filled.failed, 1u);
  EXPECT_EQ(filled.files + filled.failed, expected.size());
  std::size_t whole = 0;
  for (const auto& [path, content] : full.Files()) whole += content == expected.at(path);
  EXPECT_EQ(whole, expected.size() - 1);
  std::string log;
  for (const std::string& line : m.messages.Lines()) log += line + "\n";
  EXPECT_NE(log.find(std::strerror(ENOSPC)), std::string::npos) << log;
}

TEST_F(Recover, AnImageEndingInsideAFileGivesAPartialFileWithZeros) {
  PlusVolumeBuilder b(u"Short", 4096, 64);
  const Bytes content = test::Pattern(3 * 4096);
  const std::uint32_t id = b.AddFile(test::kRootCnid, u"cut.bin", content);
  b.AddFile(test::kRootCnid, u"whole.bin", test::Pattern(100));
  BuiltMedium m(b.Build(), "recover-short");
  AnalyseVolume(m.volume);
  const auto record = m.volume.records.find(id);
  ASSERT_NE(record, m.volume.records.end());
  ASSERT_EQ(record->second.extents.size(), 1u);
  // The image ends 1.5 blocks into the file.
  const std::uint64_t start = b.volumeOffset() + std::uint64_t{record->second.extents[0].startBlock} * 4096;
  // The cut comes after the analysis, so the records are already in memory and the recovery is
  // what meets the new end. The assert on one extent makes the start block enough to find the
  // place; 6144 is 1.5 * 4096.
  fs::resize_file(m.path(), start + 6144);
  RecoverOptions o;
  o.destination = out_.string();
  const RecoverSummary s = RecoverRecords(m.volume, {&record->second}, o);
  EXPECT_EQ(s.partial, 1u);
  ASSERT_EQ(s.entries.size(), 1u);
  EXPECT_EQ(s.entries[0].status, RecoverStatus::Partial);
  const Bytes got = FileBytes(out_ / "Root/cut.bin");
  // The file keeps its recorded size of 12288 bytes. The first block must match and the third must
  // be zeros; the second, in which the image ends, is not checked.
  ASSERT_EQ(got.size(), content.size());
  EXPECT_TRUE(std::equal(content.begin(), content.begin() + 4096, got.begin()));
  EXPECT_TRUE(std::all_of(got.begin() + 8192, got.end(), [](std::uint8_t c) { return c == 0; }));
  bool reported = false;
  for (const LogRecord& r : m.messages.Records()) reported |= r.level == kLogError;
  EXPECT_TRUE(reported);
}

TEST_F(Recover, HostileNamesStayInsideTheDestinationAndAreLogged) {
  PlusVolumeBuilder b(u"Names", 4096, 128);
  const std::uint32_t up = b.AddFolder(test::kRootCnid, u"..");
  b.AddFile(up, u"../../x", test::Pattern(10));
  b.AddFile(test::kRootCnid, u"a/b", test::Pattern(11));
  const std::uint32_t dot = b.AddFile(test::kRootCnid, u".", test::Pattern(13));
  const std::uint32_t empty = b.AddFile(test::kRootCnid, u"", test::Pattern(14));
  BuiltMedium m(b.Build(), "recover-names");
  AnalyseVolume(m.volume);
  // A link already in the destination is never followed.
  fs::create_directories(out_ / "Root");
  fs::create_directory(base_ / "elsewhere");
  // The link has the name that "a/b" is to be written under, so the file has to take "a:b (2)" and
  // elsewhere has to stay empty.
  fs::create_directory_symlink(base_ / "elsewhere", out_ / "Root" / "a:b");

  const RecoverSummary s = RecoverAll(m.volume);
  EXPECT_EQ(s.failed, 0u);
  const std::string u = "Root/_unnamed_" + std::to_string(up) + "/";
  std::map<std::string, Bytes> expected = {
      {u + "..:..:x", test::Pattern(10)},
      {"Root/a:b (2)", test::Pattern(11)},
      {"Root/_unnamed_" + std::to_string(dot), test::Pattern(13)},
  };
  // An empty name may be dropped by the catalog reader; when it is found it gets its own name.
  for (const auto& [key, r] : m.volume.records)
    if (r.cnid == empty && r.kind == kKindFile)
      expected["Root/_unnamed_" + std::to_string(empty)] = test::Pattern(14);
  EXPECT_EQ(FilesUnder(out_), expected);
  EXPECT_TRUE(fs::is_empty(base_ / "elsewhere"));
  EXPECT_EQ(std::distance(fs::directory_iterator(base_), fs::directory_iterator()), 2);
  std::string log;
  for (const std::string& line : m.messages.Lines()) log += line + "\n";
  EXPECT_NE(log.find("\"a/b\" written as \"a:b\""), std::string::npos) << log;
}

TEST_F(Recover, NamesAreWrittenComposedAndWholeWhileTheyFit) {
  PlusVolumeBuilder b(u"Long", 4096, 128);
  const std::u16string longName = std::u16string(251, u'x') + u".txt";  // 255 bytes
  const std::uint32_t id = b.AddFile(test::kRootCnid, longName, test::Pattern(7));
  b.AddFile(test::kRootCnid, u"cafe\u0301.txt", test::Pattern(8));
  b.AddFreedNode({test::CatalogFileRecord(test::kRootCnid, longName, id, 3, {{100, 1}})});  // an older version
  BuiltMedium m(b.Build(), "recover-long");
  AnalyseVolume(m.volume);
  const std::string whole = Utf16ToUtf8(longName);
  // The number costs four bytes and the stem gives them up: 247 + 4 + 4 = 255.
  const std::string second = std::string(247, 'x') + " (2).txt";

  // At most 255 bytes: whole, and cut only to make room for the number.
  MemoryOutput memory;
  const RecoverSummary s = RecoverRecords(m.volume, TopLevelRecords(m.volume), RecoverOptions{}, memory);
  std::set<std::string> names;
  for (const auto& [path, content] : memory.Files()) names.insert(path);
  EXPECT_EQ(names, (std::set<std::string>{"Root/" + whole, "Root/" + second, "Root/caf\u00e9.txt"}));
  // nameOnDisk is empty when the name was written as the volume holds it; otherwise it keeps the
  // volume's own spelling, whether the name was cut, numbered or composed.
  std::map<std::string, std::string> onDisk;
  for (const RecoveredFile& f : s.entries) onDisk[f.outPath] = f.nameOnDisk;
  EXPECT_EQ(onDisk, (std::map<std::string, std::string>{
                        {"Root/" + whole, ""}, {"Root/" + second, whole}, {"Root/caf\u00e9.txt", "cafe\u0301.txt"}}));

  // A destination that takes shorter names: cut until it takes them.
  MemoryOutput narrow(UINT64_MAX, 100);
  // The second argument of narrow limits names to 100 bytes: 96 + 4 for the live file, 92 + 4 + 4
  // for the older one. The composed name is short enough to stay whole.
  RecoverRecords(m.volume, TopLevelRecords(m.volume), RecoverOptions{}, narrow);
  names.clear();
  for (const auto& [path, content] : narrow.Files()) names.insert(path);
  EXPECT_EQ(names, (std::set<std::string>{"Root/" + std::string(96, 'x') + ".txt",
                                           "Root/" + std::string(92, 'x') + " (2).txt", "Root/caf\u00e9.txt"}));
}

TEST_F(Recover, ExistingFilesAreNeverTouchedAndFoldersMerge) {
  PlusVolumeBuilder b(u"Clash", 4096, 128);
  const std::uint32_t docs = b.AddFolder(test::kRootCnid, u"Docs");
  b.AddFile(docs, u"a.txt", test::Pattern(100));
  b.AddFile(docs, u"noext", test::Pattern(50));
  BuiltMedium m(b.Build(), "recover-clash");
  AnalyseVolume(m.volume);
  fs::create_directories(out_ / "Root/Docs");
  std::ofstream(out_ / "Root/Docs/a.txt") << "mine";
  std::ofstream(out_ / "Root/Docs/a (2).txt") << "mine too";

  // "a.txt" and "a (2).txt" are taken, so the first run writes "a (3).txt" and the second "a
  // (4).txt"; "noext" is free at first and gets its number only in the second run.
  RecoverSummary s = RecoverAll(m.volume);
  EXPECT_EQ(s.files, 2u);
  // A second run into the same folder adds copies beside the first.
  s = RecoverAll(m.volume);
  EXPECT_EQ(s.files, 2u);
  EXPECT_EQ(s.folders, 0u);  // every folder merged into the one of the first run
  const std::map<std::string, Bytes> expected = {
      {"Root/Docs/a.txt", Bytes{'m', 'i', 'n', 'e'}},
      {"Root/Docs/a (2).txt", Bytes{'m', 'i', 'n', 'e', ' ', 't', 'o', 'o'}},
      {"Root/Docs/a (3).txt", test::Pattern(100)},
      {"Root/Docs/a (4).txt", test::Pattern(100)},
      {"Root/Docs/noext", test::Pattern(50)},
      {"Root/Docs/noext (2)", test::Pattern(50)},
  };
  EXPECT_EQ(FilesUnder(out_), expected);
}

TEST_F(Recover, FolderSelectionFollowsTheFilterMark) {
  PlusVolumeBuilder b(u"Filter", 4096, 128);
  const std::uint32_t docs = b.AddFolder(test::kRootCnid, u"Docs");
  const std::uint32_t keep = b.AddFile(docs, u"keep", test::Pattern(5));
  b.AddFile(docs, u"drop", test::Pattern(6));
  const std::uint32_t sub = b.AddFolder(docs, u"Sub");
  b.AddFile(sub, u"hidden", test::Pattern(7));  // its folder's mark differs
  BuiltMedium m(b.Build(), "recover-filter");
  AnalyseVolume(m.volume);
  // Only records under this ID get the mark. Docs is handed over directly and is walked although
  // the test gives it no mark; drop and the content of Sub are left out.
  for (auto& [key, r] : m.volume.records)
    if (key == keep) r.filterMark = 3;
  const auto docsRecord = m.volume.records.find(docs);
  ASSERT_NE(docsRecord, m.volume.records.end());
  RecoverOptions o;
  o.destination = out_.string();
  o.filterMark = 3;
  const RecoverSummary s = RecoverRecords(m.volume, {&docsRecord->second}, o);
  EXPECT_EQ(FilesUnder(out_), (std::map<std::string, Bytes>{{"Root/Docs/keep", test::Pattern(5)}}));
  EXPECT_EQ(s.entries.size(), 1u);
  EXPECT_EQ(s.entries.at(0).path, "Root/Docs/keep");
}

TEST_F(Recover, RefusesADestinationThatIsNoFolderAndWritesNothing) {
  PlusVolumeBuilder b(u"Refuse", 4096, 64);
  b.AddFile(test::kRootCnid, u"f", test::Pattern(5));
  BuiltMedium m(b.Build(), "recover-refuse");
  AnalyseVolume(m.volume);
  // One destination is a regular file, the image itself, and the other does not exist; a refusal
  // must not create the missing folder.
  for (const fs::path& dest : {fs::path(m.path()), base_ / "missing"}) {
    RecoverOptions o;
    o.destination = dest.string();
    const RecoverSummary s = RecoverRecords(m.volume, TopLevelRecords(m.volume), o);
    EXPECT_TRUE(s.refused) << dest;
    EXPECT_TRUE(s.entries.empty());
  }
  EXPECT_TRUE(fs::is_empty(out_));
  EXPECT_FALSE(fs::exists(base_ / "missing"));
}

TEST_F(Recover, ACancelRequestStopsBeforeTheNextRecord) {
  PlusVolumeBuilder b(u"Cancel", 4096, 64);
  b.AddFile(test::kRootCnid, u"f", test::Pattern(5));
  BuiltMedium m(b.Build(), "recover-cancel");
  AnalyseVolume(m.volume);
  // The flag is global: it is raised after the analysis so that only the recovery sees it, and
  // lowered before the checks so that later tests in the process are not cancelled.
  g_cancelRequest.store(1);
  const RecoverSummary s = RecoverAll(m.volume);
  g_cancelRequest.store(0);
  EXPECT_TRUE(s.canceled);
  EXPECT_TRUE(s.entries.empty());
  EXPECT_TRUE(fs::is_empty(out_));
}

TEST(RecoverNames, NumberedAndSafeNames) {
  // The number goes before the last dot, and 1 leaves the name as it is. A leading dot counts as
  // the start of an extension too, so ".profile" has an empty stem and becomes " (2).profile".
  const struct {
    const char* name;
    std::uint32_t n;
    const char* expected;
  } numbered[] = {
      {"a.txt", 1, "a.txt"},       {"a.txt", 2, "a (2).txt"},     {"a.b.c", 3, "a.b (3).c"},
      {"noext", 2, "noext (2)"},   {".profile", 2, " (2).profile"},
  };
  for (const auto& c : numbered) EXPECT_EQ(NumberedName(c.name, c.n), c.expected) << c.name;

  // Only a whole name of "", "." or ".." is replaced by one made from the ID; in "../x" the dots
  // stay once the slash is a colon. The name with a NUL needs its length given, as the string
  // would otherwise end at the NUL.
  const struct {
    std::u16string name;
    const char* expected;
  } safe[] = {
      {u"plain.txt", "plain.txt"}, {u"a/b", "a:b"},          {std::u16string(u"n\0l", 3), "n_l"},
      {u"", "_unnamed_42"},        {u".", "_unnamed_42"},    {u"..", "_unnamed_42"},
      {u"../x", "..:x"},           {u"\xD800z", "\xEF\xBF\xBDz"},
  };
  CatalogNode r;
  r.cnid = 42;
  for (const auto& c : safe) {
    r.name = c.name;
    bool changed = false;
    EXPECT_EQ(SafeFileName(r, &changed), c.expected);
    // A lone surrogate is the conversion's U+FFFD, not a rewrite of the name.
    EXPECT_EQ(changed, c.name != u"plain.txt" && c.name[0] != 0xD800) << c.expected;
  }

  // Cut only past 255 bytes or for the number, on a character boundary, the extension kept.
  const std::string whole = std::string(250, 'x') + ".jpeg";
  r.name = std::u16string(250, u'x') + u".jpeg";
  // Starts as true so that the call has to clear it for a name of exactly 255 bytes.
  bool rewritten = true;
  EXPECT_EQ(SafeFileName(r, &rewritten), whole);
  EXPECT_FALSE(rewritten);
  EXPECT_EQ(NumberedName(whole, 2), std::string(246, 'x') + " (2).jpeg");
  r.name = std::u16string(300, u'\u00e9') + u".jpeg";  // 605 bytes of UTF-8
  const std::string shortened = SafeFileName(r, &rewritten);
  EXPECT_TRUE(rewritten);
  std::string cut;
  for (int i = 0; i < 125; ++i) cut += "\u00e9";
  EXPECT_EQ(shortened, cut + ".jpeg");
  // With a limit of 11 the number and the extension take 8, and one two-byte character fits in the
  // 3 left, so the result has 10 bytes.
  EXPECT_EQ(NumberedName("\u00e9\u00e9\u00e9.txt", 2, 11), "\u00e9 (2).txt");  // 3 bytes would split one
}

// A name is composed only if decomposing it the way HFS Plus does gives back the stored form. In é
// followed by e and U+0301 even the pair at the end stays apart, since the way back would split
// the first é as well and give a different name.
TEST(RecoverNames, HfsPlusNamesAreComposedWhereTheyDecomposeBack) {
  // Hangul composes by arithmetic: U+1112, U+1161 and U+11AB have the indexes 18, 0 and 4, and
  // 0xAC00 + (18 * 21 + 0) * 28 + 4 = 0xD55C.
  const struct {
    std::u16string onDisk;
    std::u16string written;
  } cases[] = {
      {u"cafe\u0301.txt", u"caf\u00e9.txt"},
      {u"a\u0323\u0302", u"\u1ead"},                // two marks in canonical order
      {u"\u1112\u1161\u11ab", u"\ud55c"},          // Hangul jamo
      {u"\U0001F600 U\u0308", u"\U0001F600 \u00dc"},  // beside a surrogate pair
      {u"a\u0302\u0323", u"a\u0302\u0323"},          // marks out of order: no volume wrote this
      {u"\u00e9e\u0301", u"\u00e9e\u0301"},          // not decomposed as the volume decomposes
      {u"\u0915\u093c", u"\u0915\u093c"},            // excluded from composition
      {u"=\u0338", u"=\u0338"},                      // U+2260 lies in a range HFS Plus keeps
      {u"S\u0326", u"S\u0326"},                      // U+0218 came after Unicode 2.1
      {u"A\u0307\u0304", u"\u01e0"},                  // of Unicode 1.1, composed through U+0226
      {{0xD800, u'e', 0x0301}, {0xD800, 0x00e9}},      // a lone surrogate stays
  };
  for (const auto& c : cases) EXPECT_EQ(ComposedName(c.onDisk), c.written) << Utf16ToUtf8(c.onDisk);
}

}  // namespace
}  // namespace mendora
