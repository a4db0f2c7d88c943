#include "hfsplus/file_filter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "device/text_codec.h"
#include "hfsplus/folder_tree.h"

namespace mendora {
namespace {

CatalogNode Named(std::u16string name, std::uint8_t kind = kKindFile) {
  CatalogNode n;
  n.name = std::move(name);
  n.kind = kind;
  return n;
}

TEST(FileFilter, NameModes) {
  struct Case {
    std::uint8_t mode;
    const char* pattern;
    std::u16string name;
    bool matches;
  };
  const Case cases[] = {
      {0, "whatever", u"a.txt", true},
      {1, "JPG", u"a.b.jpg", true},              // the text after the last "."
      {1, "JPG", u"jpg", false},                 // no "." at all
      {1, "b.jpg", u"a.b.jpg", false},
      {1, "", u"trailing.", true},                // an empty extension equals an empty pattern
      {1, "DAT", u"\u00dcber stra\u00dfe.dat", true},
      {2, "readme", u"README", true},
      {2, "read", u"README", false},
      {2, "\u00c4RGER.TXT", u"\u00e4rger.txt", true},  // case beyond ASCII
      {2, "caf\u00e9", u"CAFE\u0301", true},       // decomposed on the volume, composed as typed
      {2, "STRASSE", u"stra\u00dfe", true},         // full case folding
      {3, "photo", u"My Photos", true},
      {3, "Photo", u"My Photos", false},          // the name is lowered, the pattern is not
      {3, "\u00fcber", u"\u00dcBER", true},
      {3, "caf\u00e9", u"CAFE\u0301S", true},
      {4, "", u"a.txt", false},                   // an unknown mode passes nothing
  };
  for (const Case& c : cases) {
    FileFilter f;
    f.nameMode = c.mode;
    f.namePattern = c.pattern;
    EXPECT_EQ(f.Matches(Named(c.name)), c.matches)
        << int{c.mode} << " " << c.pattern << " " << Utf16ToUtf8(c.name);
  }
}

TEST(FileFilter, SizeBoundsHoldForFilesOnlyAndTimeBoundsForAll) {
  FileFilter f;
  f.minSize = 10;
  f.maxSize = 20;
  f.earliestTime = 100;
  f.latestTime = 200;
  struct Case {
    std::uint8_t kind;
    std::uint64_t size;
    std::uint32_t modifyTime;
    bool matches;
  };
  const Case cases[] = {
      {kKindFile, 9, 150, false},        {kKindFile, 10, 150, true},
      {kKindFileMarked, 20, 150, true},  {kKindFileOther, 21, 150, false},
      {kKindFile, 15, 99, false},        {kKindFile, 15, 100, true},
      {kKindFile, 15, 200, true},        {kKindFile, 15, 201, false},
      {kKindFolder, 0, 150, true},       {kKindFolderMarked, 0, 201, false},
  };
  for (const Case& c : cases) {
    CatalogNode n = Named(u"x", c.kind);
    n.size = c.size;
    n.modifyTime = c.modifyTime;
    EXPECT_EQ(f.Matches(n), c.matches) << int{c.kind} << " " << c.size << " " << c.modifyTime;
  }
  // The bounds compare unsigned: the default maximum takes the largest size.
  CatalogNode huge = Named(u"huge");
  huge.size = ~std::uint64_t{0};
  huge.modifyTime = ~std::uint32_t{0};
  EXPECT_TRUE(FileFilter{}.Matches(huge));
}

// A volume from records as the analysis leaves them: linked by the folder tree builder.
class FilteredVolume : public ::testing::Test {
 protected:
  CatalogNode& Add(std::uint32_t cnid, std::uint32_t parent, std::uint8_t kind, std::u16string name) {
    CatalogNode n = Named(std::move(name), kind);
    n.cnid = cnid;
    n.parentId = parent;
    return volume_.records.emplace(cnid, std::move(n))->second;
  }
  std::set<std::string> Shown(std::int32_t g) const {
    std::set<std::string> out;
    for (const auto& [key, r] : volume_.records)
      if (r.filterMark == g) out.insert(Utf16ToUtf8(r.name));
    return out;
  }
  HfsVolume volume_;
};

TEST_F(FilteredVolume, MarksWhatPassesAndTheFoldersOnItsPath) {
  Add(2, 1, kKindFolder, u"Vol");
  Add(16, 2, kKindFolder, u"Docs");
  Add(17, 16, kKindFile, u"a.txt");
  Add(18, 16, kKindFileMarked, u"gone.jpg");
  Add(19, 2, kKindFolder, u"Photos");
  Add(20, 19, kKindFile, u"p.JPG");
  Add(21, 2, kKindFolderMarked, u"Old");
  Add(22, 21, kKindFile, u"x.txt");
  Add(23, 2, kKindFolder, u"Empty");
  Add(30, 99, kKindFile, u"orphan.jpg");  // below "Extra Found Files"/ChildDir99
  BuildFolderTree(volume_);

  // Everything an analysis finds carries mark 0 and is shown at generation 0.
  EXPECT_EQ(Shown(0).size(), volume_.records.size());

  FileFilter deleted;
  deleted.options = 0xFF & ~FileFilter::kShowCurrent;
  deleted.generation = 1;
  ApplyFilter(volume_, deleted);
  EXPECT_EQ(Shown(1), (std::set<std::string>{"Root", "Docs", "gone.jpg", "Old"}));

  FileFilter jpg;
  jpg.nameMode = 1;
  jpg.namePattern = "jpg";
  jpg.generation = 2;
  ApplyFilter(volume_, jpg);
  EXPECT_EQ(Shown(2), (std::set<std::string>{"Root", "Docs", "gone.jpg", "Photos", "p.JPG",
                                             "Extra Found Files", "ChildDir99", "orphan.jpg"}));

  // Marks are only raised: what generation 1 marked and generation 2 did not keeps its 1.
  EXPECT_EQ(Shown(1), (std::set<std::string>{"Old"}));

  // The top-level folders in the order the folder tree shows them.
  const std::vector<CatalogNode*> top = TopLevelFolders(volume_);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0]->name, u"Extra Found Files");
  EXPECT_EQ(top[1]->name, u"Root");
}

TEST_F(FilteredVolume, FileTypeResultsAreLeftAlone) {
  Add(2, 1, kKindFolder, u"Root");
  Add(16, 2, kKindFile, u"a");
  BuildFolderTree(volume_);
  PartitionEntry carved;
  carved.fileSystem = std::string(kFileTypeFileSystem);
  volume_.partition = &carved;
  FileFilter f;
  f.generation = 3;
  ApplyFilter(volume_, f);
  EXPECT_TRUE(Shown(3).empty());
}

TEST_F(FilteredVolume, DeepChainsAndLoopsEnd) {
  // 200,000 nested folders with one file at the bottom: recursion would exhaust the stack.
  constexpr std::uint32_t kDepth = 200000;
  Add(2, 1, kKindFolder, u"Root");
  for (std::uint32_t i = 0; i < kDepth; ++i) Add(100 + i, i == 0 ? 2 : 99 + i, kKindFolder, u"d");
  Add(kDepth + 1000, 99 + kDepth, kKindFile, u"bottom.bin");
  BuildFolderTree(volume_);
  // Damaged links: the deepest folder also holds the first one again.
  CatalogNode& first = volume_.records.find(100)->second;
  volume_.records.find(99 + kDepth)->second.children.push_back(&first);

  FileFilter f;
  f.nameMode = 2;
  f.namePattern = "BOTTOM.BIN";
  f.generation = 1;
  ApplyFilter(volume_, f);
  std::size_t marked = 0;
  for (const auto& [key, r] : volume_.records) marked += r.filterMark == 1;
  EXPECT_EQ(marked, kDepth + 2);  // every folder of the chain, the file and "Root"
}

}  // namespace
}  // namespace mendora
