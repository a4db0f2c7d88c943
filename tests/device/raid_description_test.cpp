/*
 * Checks that a RAID form survives the trip through its UTF-16LE text format, where a TAB ends
 * each field and a semicolon each record. The first record holds the member count, type, layout,
 * block size index, offset and delay, and the records after it are grid rows. The save and load
 * test works on files in a directory of its own, while damaged and oversized inputs go from memory
 * straight to DecodeRaidDescription. Decoding changes the form passed in, so the damage test first
 * fills it with values it can recognise.
 */
#include "device/raid_description.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "device/raid_grid.h"

namespace mendora {
namespace {

namespace fs = std::filesystem;

// UTF-16LE bytes of ASCII text.
std::string Le(const std::string& ascii) {
  // Each character is followed by a zero byte, so "3" and a TAB become 33 00 09 00. This holds for
  // ASCII only.
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

class RaidDescriptionFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time from deleting each other's
    // files in TearDown.
    dir_ = fs::temp_directory_path() / ("mendora-mndd-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  static std::string Slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path dir_;
};

// Three members, RAID type 2, layout 0, 64 KB blocks, offset 0, delay 16.
RaidForm ExampleForm() {
  RaidForm f;
  // The members must be there before the grid is made, because their number sets its columns.
  f.members.resize(3);
  f.parameters = {2, 0, 7, "0", "16"};
  EXPECT_TRUE(RegenerateRaidGrid(f));
  return f;
}

TEST_F(RaidDescriptionFile, SavesTheRecordsAndLoadsThemBack) {
  const RaidForm saved = ExampleForm();
  const std::string path = Path("a.mndd");
  ASSERT_TRUE(SaveRaidDescription(saved, path, false));
  EXPECT_EQ(Slurp(path), Le("3\t2\t0\t7\t0\t16\t;0\t1\tP\t;3\tP\t2\t;P\t4\t5\t;"));

  RaidForm loaded;  // an empty member list: parameters and grid still come back
  const RaidLoadResult r = LoadRaidDescription(path, loaded);
  EXPECT_TRUE(r.opened && r.gridRead && r.complete) << r.problem;
  EXPECT_EQ(r.headerFields, 6);
  // The count of 3 in the file gives the grid its columns but creates no members.
  EXPECT_TRUE(loaded.members.empty());
  EXPECT_EQ(loaded.grid.columns, 3u);
  EXPECT_EQ(loaded.grid.rows, saved.grid.rows);
  EXPECT_EQ(loaded.parameters.type, 2);
  EXPECT_EQ(loaded.parameters.layout, 0);
  EXPECT_EQ(loaded.parameters.blockSizeIndex, 7);
  EXPECT_EQ(loaded.parameters.offsetText, "0");
  EXPECT_EQ(loaded.parameters.delayText, "16");

  // Never over an existing file without consent; a grid without columns writes nothing.
  std::string error;
  EXPECT_FALSE(SaveRaidDescription(saved, path, false, &error));
  EXPECT_FALSE(error.empty());
  RaidForm other = saved;
  other.parameters.offsetText = "1048576";
  ASSERT_TRUE(SaveRaidDescription(other, path, true));
  EXPECT_EQ(Slurp(path).substr(0, Le("3\t2\t0\t7\t1048576\t").size()), Le("3\t2\t0\t7\t1048576\t"));
  EXPECT_FALSE(SaveRaidDescription(RaidForm{}, Path("empty.mndd"), false, &error));
  EXPECT_FALSE(fs::exists(Path("empty.mndd")));
  EXPECT_FALSE(LoadRaidDescription(Path("absent.mndd"), other).opened);
}

TEST(RaidDescription, IncompleteFilesApplyWhatComesBeforeTheBreak) {
  struct Case {
    const char* what;
    std::string bytes;
    int headerFields;
    bool gridRead, complete;
    int type, layout, blockSizeIndex;
    const char* delay;
    std::vector<std::vector<std::string>> rows;  // expected when gridRead
  };
  const std::vector<std::vector<std::string>> before{{"9", "9"}};
  // A field counts once its TAB is seen: in "two fields" the layout 0 lacks one, so it keeps its
  // earlier value 1. Selections out of range become -1 without making the file incomplete. In the
  // cut row the 4 has no TAB and is lost, and the row is filled up with empty cells. Without an
  // accepted header the form stays as it was.
  const Case cases[] = {
      {"empty", "", 0, false, false, 1, 1, 1, "1", {}},
      {"no header ;", Le("3\t2\t0\t7\t0\t16\t"), 0, false, false, 1, 1, 1, "1", {}},
      {"; first", Le(";3\t2\t"), 0, false, false, 1, 1, 1, "1", {}},
      {"two fields", Le("3\t2\t0;0\t1\tP\t;"), 2, false, false, 2, 1, 1, "1", {}},
      {"delay without TAB", Le("3\t2\t0\t7\t0\t16;"), 5, false, false, 2, 0, 7, "1", {}},
      {"zero count", Le("0\t2\t0\t7\t0\t16\t;"), 0, false, false, 1, 1, 1, "1", {}},
      {"out-of-range selections", Le("2\t9\t-1\t17\t0\t4\t;0\t1\t;"), 6, true, true, -1, -1, -1, "4",
       {{"0", "1"}}},
      {"row cut inside", Le("3\t2\t0\t7\t0\t16\t;0\t1\tP\t;3\tP\t2\t;P\t4"), 6, true, false, 2, 0, 7, "16",
       {{"0", "1", "P"}, {"3", "P", "2"}, {"P", "", ""}}},
      {"row without ;", Le("2\t0\t0\t7\t0\t16\t;0\t1\t"), 6, true, false, 0, 0, 7, "16", {{"0", "1"}}},
      {"zero code unit ends the text", Le("2\t0\t0\t7\t0\t16\t;0\t1\t;") + std::string(2, '\0') + Le("2\t3\t;"), 6,
       true, true, 0, 0, 7, "16", {{"0", "1"}}},
      {"odd trailing byte", Le("2\t0\t0\t7\t0\t16\t;0\t1\t;") + "x", 6, true, true, 0, 0, 7, "16", {{"0", "1"}}},
  };
  for (const Case& c : cases) {
    RaidForm f;
    f.parameters = {1, 1, 1, "5", "1"};
    f.grid.columns = 2;
    f.grid.rows = before;
    const auto r = DecodeRaidDescription(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), f);
    EXPECT_EQ(r.headerFields, c.headerFields) << c.what;
    EXPECT_EQ(r.gridRead, c.gridRead) << c.what;
    EXPECT_EQ(r.complete, c.complete) << c.what;
    EXPECT_EQ(r.complete, r.problem.empty()) << c.what;
    EXPECT_EQ(f.parameters.type, c.type) << c.what;
    EXPECT_EQ(f.parameters.layout, c.layout) << c.what;
    EXPECT_EQ(f.parameters.blockSizeIndex, c.blockSizeIndex) << c.what;
    EXPECT_EQ(f.parameters.delayText, c.delay) << c.what;
    EXPECT_EQ(f.grid.rows, c.gridRead ? c.rows : before) << c.what;
  }
}

TEST(RaidDescription, HostileSizesStopTheLoad) {
  std::string huge = Le(std::to_string(kRaidMaxColumns) + "\t0\t0\t7\t0\t16\t;");
  const std::string row = Le(std::string(kRaidMaxColumns, '\t') + ";");
  // The <= adds one row more than fits: if the limits were 100 cells and 10 columns, it would
  // write 11 rows.
  for (std::uint32_t i = 0; i <= kRaidMaxCells / kRaidMaxColumns; ++i) huge += row;
  RaidForm f;
  const auto r = DecodeRaidDescription(reinterpret_cast<const std::uint8_t*>(huge.data()), huge.size(), f);
  EXPECT_FALSE(r.complete);
  EXPECT_FALSE(r.problem.empty());
  EXPECT_LE(f.grid.rows.size() * f.grid.columns, kRaidMaxCells);

  // One column too many refuses the whole header, so no field counts as read.
  const std::string wide = Le(std::to_string(kRaidMaxColumns + 1) + "\t0\t0\t7\t0\t16\t;\t;");
  EXPECT_EQ(DecodeRaidDescription(reinterpret_cast<const std::uint8_t*>(wide.data()), wide.size(), f).headerFields, 0);
}

}  // namespace
}  // namespace mendora
