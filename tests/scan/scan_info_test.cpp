// Scan-information files: the bytes written, round trips, and damaged or foreign files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device/operation/report.h"
#include "scan/scan_info.h"

namespace mendora {
namespace {

namespace fs = std::filesystem;

// Saves scan results, loads them back, and compares both the bytes on disk and the resulting
// device state. DecodeFile and Encode read and write the format on their own, so a mistake shared
// by the saver and the loader still shows. The format is UTF-16LE text XORed with one byte: a
// header under a fixed key names the body key, and the body holds MNE, TYP and TAP sections, each
// closed by DNE. Builders supply devices with known contents, and the files live in a temporary
// folder that is deleted when its object goes out of scope.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "mndscn-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer. The
    // pointer it returns leads into tmpl, and path_ takes a copy before tmpl goes away.
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string File(const std::string& name) const { return (fs::path(path_) / name).string(); }

 private:
  std::string path_;
};

// Stream buffer iterators pass each byte through unchanged, without skipping whitespace. A file
// that cannot be opened gives an empty vector.
std::vector<std::uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The stream closes on return, so the bytes can be read right
// after the call.
void Spit(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// UTF-16LE code units of the bytes after XOR with key.
std::u16string Decode(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to,
                      std::uint8_t key) {
  std::u16string out;
  // Both bytes of a unit are XORed, so with key 0x3C an 'M' (4D 00) is stored as 71 3C. An odd
  // last byte is dropped, because i + 1 must stay below to.
  for (std::size_t i = from; i + 1 < to; i += 2)
    out.push_back(static_cast<char16_t>((bytes[i] ^ key) | ((bytes[i + 1] ^ key) << 8)));
  return out;
}

// Turns each char into one unit, which is right for ASCII only: a UTF-8 "ö" would become two
// units.
std::u16string Wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// Reads a saved file from the format's facts alone: the header under the fixed key gives the
// body key, the rest is the body text.
struct DecodedFile {
  // Stays -1, with header and body empty, when the file has no valid header.
  int bodyKey = -1;
  std::u16string header;
  std::u16string body;
};

DecodedFile DecodeFile(const std::vector<std::uint8_t>& bytes) {
  DecodedFile d;
  // The body comes out as noise under the header key. That does no harm, since only the first DNE
  // is used and the header's own comes first.
  const std::u16string all = Decode(bytes, 0, bytes.size(), kScanInfoHeaderKey);
  const std::size_t dne = all.find(u"DNE");
  if (all.rfind(u"ENY;", 0) != 0 || dne == std::u16string::npos) return d;
  d.header = all.substr(0, dne + 3);
  // Cuts "ENY;" from the front and ";DNE" from the back: "ENY;60;DNE" leaves "60".
  d.bodyKey = std::stoi(std::string(d.header.begin() + 4, d.header.end() - 4));
  // A header unit takes two bytes, so a header of 10 characters puts the body at byte 20.
  d.body = Decode(bytes, 2 * d.header.size(), bytes.size(), static_cast<std::uint8_t>(d.bodyKey));
  return d;
}

// A file as another writer would produce it: header under the fixed key, body under key.
std::vector<std::uint8_t> Encode(const std::u16string& body, std::uint8_t key,
                                 const std::string& header = "") {
  // A header passed in is written as it stands and may contradict key, which lets a case build a
  // file whose header is wrong while its body is still readable.
  const std::u16string h = Wide(header.empty() ? "ENY;" + std::to_string(key) + ";DNE" : header);
  std::vector<std::uint8_t> out;
  for (char16_t c : h) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF) ^ kScanInfoHeaderKey);
    out.push_back(static_cast<std::uint8_t>(c >> 8) ^ kScanInfoHeaderKey);
  }
  for (char16_t c : body) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF) ^ key);
    out.push_back(static_cast<std::uint8_t>(c >> 8) ^ key);
  }
  return out;
}

// Several values sit at the edge of their type: the 32-bit maximum, the signed 64-bit maximum, and
// negative offsets. A field read too narrow or without its sign would come back different. The
// label adds a character outside ASCII.
PartitionEntry Found(const std::string& name, std::uint8_t kind, std::int64_t start) {
  PartitionEntry p;
  p.devicePath = "/media/disk.img";
  p.name = name;
  p.label = "Vol\xC3\xB6";  // "Volö"
  p.fileSystem = "HFS+";
  p.kind = kind;
  p.auxSize = 7;
  p.blockSize = 4096;
  p.auxCount = 4294967295u;
  p.sectorSize = 512;
  p.rootLocation = 3;
  p.dataOffset = -2;
  p.start = start;
  p.size = 1 << 20;
  p.metaOffset = -1;
  p.altOffset = 9223372036854775807LL;
  return p;
}

DiskDevice Medium(const std::string& path = "/media/disk.img") {
  DiskDevice d;
  d.path = d.displayName = path;
  d.kind = static_cast<std::uint8_t>(MediumKind::ImageFile);
  return d;
}

// Compares the sixteen fields that an entry has in the file. A field added to the format has to be
// added here too, or its loss in a round trip goes unnoticed.
bool SameEntry(const PartitionEntry& a, const PartitionEntry& b) {
  return a.devicePath == b.devicePath && a.name == b.name && a.label == b.label &&
         a.fileSystem == b.fileSystem && a.spareByte == b.spareByte && a.kind == b.kind &&
         a.auxSize == b.auxSize && a.blockSize == b.blockSize && a.auxCount == b.auxCount &&
         a.sectorSize == b.sectorSize && a.rootLocation == b.rootLocation &&
         a.dataOffset == b.dataOffset && a.start == b.start && a.size == b.size &&
         a.metaOffset == b.metaOffset && a.altOffset == b.altOffset;
}

// Walks both containers in step; the size checks come first so that neither iterator runs past the
// end. A failed ASSERT leaves only this helper, and the calling test goes on.
void ExpectSameResults(const DiskDevice& a, const DiskDevice& b) {
  ASSERT_EQ(a.scanState.leafNodes.size(), b.scanState.leafNodes.size());
  auto bl = b.scanState.leafNodes.begin();
  for (const LeafNodeHit& h : a.scanState.leafNodes) {
    EXPECT_EQ(h.offset, bl->offset);
    EXPECT_EQ(h.nodeSize, bl->nodeSize);
    ++bl;
  }
  ASSERT_EQ(a.scanState.signatures.size(), b.scanState.signatures.size());
  auto bs = b.scanState.signatures.begin();
  for (const SignatureHit& h : a.scanState.signatures) {
    EXPECT_EQ(h.offset, bs->offset);
    EXPECT_EQ(h.fileType, bs->fileType);
    EXPECT_EQ(h.size, bs->size);
    ++bs;
  }
}

// Returns pointers into d.partitions, in list order, so d must outlive them and keep those
// entries.
std::vector<const PartitionEntry*> ScanMade(const DiskDevice& d) {
  std::vector<const PartitionEntry*> out;
  for (const PartitionEntry& p : d.partitions)
    if (p.kind != kOriginMap) out.push_back(&p);
  return out;
}

TEST(ScanInfoFile, BytesFollowTheFormat) {
  TempDir dir;
  DiskDevice d = Medium();
  d.partitions.push_back(Found("Partition0", kOriginMap, 0));  // map entries are not saved
  d.partitions.push_back(Found("Partition1", kOriginQuickScan, 1048576));
  // Same start as Partition1 but another name and kind. Both must load, so an equal start alone
  // does not make a duplicate.
  d.partitions.push_back(Found("Partition2", kOriginRebuilt, 1048576));
  // Inserted with the higher offset first; the file is expected to list 4096 before 8192. The
  // signatures below test the same order.
  d.scanState.leafNodes.insert({8192, 4096});
  d.scanState.leafNodes.insert({4096, 512});
  d.scanState.signatures.insert({18446744073709551615ull, 28, 18446744073709551615ull});
  d.scanState.signatures.insert({512, 0, 0});
  CollectingReporter out;
  const std::string path = dir.File("s.mndscn");
  // A given key makes the output predictable: 0x3C is the 60 in the header.
  ASSERT_TRUE(SaveScanInformationWithKey(d, path, &out, false, 0x3C));
  EXPECT_TRUE(out.Records().empty());

  const std::vector<std::uint8_t> bytes = Slurp(path);
  // No byte-order mark: the first character is 'E' under the header key.
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 'E' ^ kScanInfoHeaderKey);
  EXPECT_EQ(bytes[1], 0 ^ kScanInfoHeaderKey);
  const DecodedFile f = DecodeFile(bytes);
  EXPECT_EQ(f.header, u"ENY;60;DNE");
  // ö is one UTF-16 unit, U+00F6: bytes F6 00.
  const std::u16string entry =
      u";Vol\u00F6;HFS+;0;%;7;4096;4294967295;512;3;-2;1048576;1048576;-1;9223372036854775807;";
  std::u16string fixed;
  // The two entries differ only in name and kind, so '%' holds the place of the kind: 8 for the
  // quick scan, 1 for the rebuilt one.
  for (const auto& [name, kind] : {std::pair{u"Partition1", u"8"}, std::pair{u"Partition2", u"1"}}) {
    std::u16string e = u"/media/disk.img;" + std::u16string(name) + entry;
    e.replace(e.find(u'%'), 1, kind);
    fixed += e;
  }
  EXPECT_EQ(f.body, u"MNE;4096;512;8192;4096;DNE"
                    u"TYP;512;0;0;18446744073709551615;28;18446744073709551615;DNE"
                    u"TAP;" + fixed + u"DNE");
  // Decode drops an odd last byte, so only this length check would notice a stray one at the end.
  EXPECT_EQ(bytes.size(), 2 * (f.header.size() + f.body.size()));

  // Read back into a medium that already holds a region: the region stays first.
  DiskDevice back = Medium("/other.img");
  back.partitions.push_back(Found("Region1 On /other.img", kOriginMap, 0));
  ScanInfoCounts counts;
  ASSERT_EQ(OpenScanInformation(back, path, &out, &counts), ScanInfoResult::Loaded);
  EXPECT_TRUE(out.Records().empty());
  ExpectSameResults(d, back);
  ASSERT_EQ(back.partitions.size(), 3u);
  EXPECT_EQ(back.partitions.front().name, "Region1 On /other.img");
  const auto made = ScanMade(back);
  ASSERT_EQ(made.size(), 2u);
  // Index 1 skips the map entry at the front of d, which was never saved.
  EXPECT_TRUE(SameEntry(*made[0], *std::next(d.partitions.begin(), 1)));
  EXPECT_TRUE(SameEntry(*made[1], *std::next(d.partitions.begin(), 2)));
  // The device path comes from the file, whichever medium reads it.
  EXPECT_EQ(made[0]->devicePath, "/media/disk.img");
}

// Text fields read back as written: a ';' anywhere, a path that begins "DNE" (a relative
// one, or a name). The file still holds sixteen ';' per entry, and no section ends early.
TEST(ScanInfoFile, TextFieldsReadBackWhateverTheyHold) {
  TempDir dir;
  DiskDevice d = Medium("disk;2.img");
  // The device path is an entry's first field, the very place where a section's closing DNE can
  // stand. A path that is DNE or starts like it must not be taken for the end.
  const char* paths[] = {"disk;2.img", "DNE.img", "DNE", "D", ";", ""};
  std::int64_t start = 0;
  for (const char* path : paths) {
    // The running number goes into both name and start, so no entry can be dropped as a duplicate
    // of another.
    PartitionEntry p = Found("Partition;" + std::to_string(start), kOriginQuickScan, start);
    ++start;
    p.devicePath = path;
    p.label = start % 2 ? "Back;up" : "DNE;";
    p.fileSystem = "HFS;";
    d.partitions.push_back(p);
  }
  d.scanState.leafNodes.insert({4096, 512});
  const std::string path = dir.File("s.mndscn");
  ASSERT_TRUE(SaveScanInformation(d, path, nullptr, false));
  const DecodedFile f = DecodeFile(Slurp(path));
  const std::u16string tap = f.body.substr(f.body.find(u"TAP;") + 4);
  // Six entries * 16 = 96 separators. A ';' from a text field written as it is would raise the
  // count.
  EXPECT_EQ(std::count(tap.begin(), tap.end(), u';'), static_cast<std::ptrdiff_t>(16 * std::size(paths)));

  DiskDevice back = Medium();
  CollectingReporter out;
  ScanInfoCounts counts;
  ASSERT_EQ(OpenScanInformation(back, path, &out, &counts), ScanInfoResult::Loaded);
  EXPECT_TRUE(out.Records().empty());
  EXPECT_EQ(counts.rejected, 0u);
  ExpectSameResults(d, back);
  ASSERT_EQ(back.partitions.size(), d.partitions.size());
  auto b = back.partitions.begin();
  for (const PartitionEntry& p : d.partitions) EXPECT_TRUE(SameEntry(p, *b++)) << p.devicePath;
}

TEST(ScanInfoFile, EmptyMediumAndFreshKeys) {
  TempDir dir;
  DiskDevice d = Medium();
  ASSERT_TRUE(SaveScanInformation(d, dir.File("a.mndscn"), nullptr, false));
  ASSERT_TRUE(SaveScanInformation(d, dir.File("b.mndscn"), nullptr, false));
  const auto a = Slurp(dir.File("a.mndscn"));
  const auto b = Slurp(dir.File("b.mndscn"));
  // The same state saved twice gives different bytes, because each save picks its own key; the
  // decoded bodies below are equal.
  EXPECT_NE(a, b);
  EXPECT_EQ(DecodeFile(a).body, u"MNE;DNETYP;DNETAP;DNE");
  EXPECT_EQ(DecodeFile(b).body, u"MNE;DNETYP;DNETAP;DNE");
  // XOR with 0 would leave the body as plain text.
  EXPECT_NE(DecodeFile(a).bodyKey, 0);
  CollectingReporter out;
  // A file with three empty sections counts as a full load, not as an incomplete one.
  EXPECT_EQ(OpenScanInformation(d, dir.File("b.mndscn"), &out), ScanInfoResult::Loaded);
  EXPECT_TRUE(out.Records().empty());
  EXPECT_TRUE(d.partitions.empty());
  EXPECT_TRUE(d.scanState.leafNodes.empty());
}

// Enough leaf nodes for several 1 MiB blocks and several 15,000-entry pieces.
DiskDevice LargeMedium() {
  // Offsets from 10^12 have 13 digits, so a leaf node entry such as "1000000000000;8192;" takes 19
  // units or 38 bytes, and 70,000 of them take 2,660,000 bytes.
  DiskDevice d = Medium();
  for (std::uint64_t i = 0; i < 70000; ++i)
    d.scanState.leafNodes.insert({1000000000000ull + i * 4096, i % 2 ? 4096u : 8192u});
  for (std::uint64_t i = 0; i < 20000; ++i)
    d.scanState.signatures.insert({i * 512, static_cast<std::uint32_t>(i % 29), i * 3});
  for (int i = 0; i < 40; ++i) d.partitions.push_back(Found("Partition" + std::to_string(i), kOriginQuickScan, i));
  return d;
}

TEST(ScanInfoFile, LargeSectionsRoundTripAndReopeningAddsNothing) {
  TempDir dir;
  const DiskDevice d = LargeMedium();
  const std::string path = dir.File("large.mndscn");
  ASSERT_TRUE(SaveScanInformation(d, path, nullptr, false));
  const DecodedFile f = DecodeFile(Slurp(path));
  // Units are doubled to get bytes. If the section did not pass two blocks, entries split across a
  // block edge would go untested.
  ASSERT_GT(2 * f.body.find(u"DNETYP;"), 2u * kScanInfoBlockBytes);
  // The pieces join into one stream: every leaf node entry in order, nothing between.
  std::u16string expected = u"MNE;";
  for (const LeafNodeHit& h : d.scanState.leafNodes)
    expected += Wide(std::to_string(h.offset) + ";" + std::to_string(h.nodeSize) + ";");
  expected += u"DNETYP;";
  EXPECT_EQ(f.body.substr(0, expected.size()), expected);

  DiskDevice back = Medium();
  ScanInfoCounts counts;
  CollectingReporter out;
  ASSERT_EQ(OpenScanInformation(back, path, &out, &counts), ScanInfoResult::Loaded);
  EXPECT_TRUE(out.Records().empty());
  ExpectSameResults(d, back);
  EXPECT_EQ(ScanMade(back).size(), 40u);
  EXPECT_EQ(counts.leafNodes, 70000u);
  EXPECT_EQ(counts.duplicates, 0u);

  // Loading again must neither add nor change anything. The same counts object is passed, so the
  // zero sum below also shows that it is set afresh for each load.
  ASSERT_EQ(OpenScanInformation(back, path, &out, &counts), ScanInfoResult::Loaded);
  ExpectSameResults(d, back);
  EXPECT_EQ(back.partitions.size(), 40u);
  EXPECT_EQ(counts.leafNodes + counts.signatures + counts.partitions, 0u);
  EXPECT_EQ(counts.duplicates, 70000u + 20000u + 40u);
}

TEST(ScanInfoFile, TruncatedFileKeepsEntriesBeforeTheCut) {
  TempDir dir;
  const DiskDevice d = LargeMedium();
  const std::string path = dir.File("large.mndscn");
  ASSERT_TRUE(SaveScanInformation(d, path, nullptr, false));
  const std::vector<std::uint8_t> whole = Slurp(path);
  const DecodedFile f = DecodeFile(whole);
  const std::size_t headerBytes = 2 * f.header.size();
  const std::size_t typAt = f.body.find(u"TYP;");
  const std::size_t tapAt = f.body.find(u"TAP;");
  // Cuts: inside the leaf nodes past the first block, mid-character, inside the partitions,
  // just before the final "DNE".
  for (const std::size_t cutUnits : {std::size_t{600000}, typAt - 1, tapAt + 100, f.body.size() - 3}) {
    // The extra byte leaves half a character at the end. It must not complete anything, so the
    // expected counts are the same for both values.
    for (const std::size_t odd : {0, 1}) {
      SCOPED_TRACE(cutUnits * 2 + odd);
      // The cut at typAt - 1 leaves "DN" of the leaf node section's end. The one at tapAt + 100
      // keeps 96 units of a first entry that is 101 long, so no partition may appear.
      std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + headerBytes + 2 * cutUnits + odd);
      Spit(dir.File("cut.mndscn"), cut);
      const std::u16string prefix = f.body.substr(0, cutUnits);
      DiskDevice back = Medium();
      CollectingReporter out;
      EXPECT_EQ(OpenScanInformation(back, dir.File("cut.mndscn"), &out), ScanInfoResult::Incomplete);
      // However many entries are lost, the cut is reported once.
      ASSERT_EQ(out.Records().size(), 1u);
      EXPECT_EQ(out.Records()[0].level, kLogError);
      EXPECT_NE(out.Records()[0].text.find(dir.File("cut.mndscn")), std::string::npos);
      // Every entry complete before the cut is in; none after it.
      const std::u16string nodes = prefix.substr(4, std::min(prefix.size(), typAt) - 4);
      const auto fieldsInNodes = std::count(nodes.begin(), nodes.end(), u';');
      // A field counts only with its ';', and a node has two. The integer division drops a node
      // whose offset is complete but whose size was cut.
      EXPECT_EQ(back.scanState.leafNodes.size(), static_cast<std::size_t>(fieldsInNodes / 2));
      if (cutUnits > tapAt) {
        EXPECT_EQ(back.scanState.signatures.size(), d.scanState.signatures.size());
        const std::u16string parts = prefix.substr(tapAt + 4);
        EXPECT_EQ(back.partitions.size(),
                  static_cast<std::size_t>(std::count(parts.begin(), parts.end(), u';') / 16));
      } else {
        EXPECT_TRUE(back.scanState.signatures.empty());
      }
    }
  }
}

TEST(ScanInfoFile, ForeignAndDamagedFiles) {
  TempDir dir;
  const std::string path = dir.File("x.mndscn");
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    ScanInfoResult result;
    std::size_t leafNodes, signatures, partitions;
    std::size_t logged;  // records
  };
  // One complete, valid entry of sixteen fields, shared by several cases.
  const std::u16string tap =
      u"/d;P1;L;HFS+;0;8;0;4096;0;512;0;0;1048576;2097152;-1;-1;";
  std::vector<std::uint8_t> noise(5000);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
  // Cases 8 and 9 are used again by position after the loop, so new ones belong at the end. The
  // header key 300 is paired with body key 44 because 300 - 256 = 44: a reader that kept only the
  // low byte would load the file instead of refusing it.
  const std::vector<Case> cases = {
      {"not a scan-information file", noise, ScanInfoResult::NotScanInfo, 0, 0, 0, 0},
      {"empty file", {}, ScanInfoResult::NotScanInfo, 0, 0, 0, 0},
      {"body key out of range", Encode(u"MNE;1;2;DNE", 44, "ENY;300;DNE"), ScanInfoResult::NotScanInfo, 0, 0, 0, 0},
      {"header without DNE", Encode(u"MNE;1;2;DNE", 44, "ENY;44;"), ScanInfoResult::NotScanInfo, 0, 0, 0, 0},
      {"header only", Encode(u"", 44), ScanInfoResult::Incomplete, 0, 0, 0, 1},
      {"sections in any order, repeated", Encode(u"TAP;" + tap + u"DNEMNE;512;512;DNETYP;0;3;9;DNEMNE;1024;512;512;4096;DNE", 9),
       ScanInfoResult::Loaded, 2, 1, 1, 0},
      {"garbage after a section", Encode(u"MNE;512;512;DNEXYZ;1;2;DNE", 9), ScanInfoResult::Loaded, 1, 0, 0, 0},
      {"garbage inside a section", Encode(u"MNE;512;512;@@@@", 9), ScanInfoResult::Incomplete, 1, 0, 0, 1},
      {"numbers out of range skipped, the rest loaded",
       Encode(u"MNE;-512;512;512;4294967296;1024;12x;2048;512;DNE"
              u"TYP;18446744073709551616;1;1;4096;4294967295;0;DNE"
              u"TAP;/d;P1;L;HFS+;0;300;0;4096;0;512;0;0;0;0;-1;-1;" + tap + u"DNE", 200),
       ScanInfoResult::Loaded, 1, 1, 1, 1},
      {"duplicate offsets keep the first", Encode(u"MNE;512;512;512;4096;DNETYP;0;1;5;0;2;6;DNETAP;" + tap + tap + u"DNE", 1),
       ScanInfoResult::Loaded, 1, 1, 1, 0},
      {"entry longer than a block", Encode(u"TAP;" + std::u16string(kScanInfoBlockBytes, u'a') + u";DNE", 5),
       ScanInfoResult::Incomplete, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Spit(path, c.bytes);
    // A fresh medium for each case; results left from the one before could turn new entries into
    // duplicates.
    DiskDevice back = Medium();
    CollectingReporter out;
    EXPECT_EQ(OpenScanInformation(back, path, &out), c.result);
    EXPECT_EQ(back.scanState.leafNodes.size(), c.leafNodes);
    EXPECT_EQ(back.scanState.signatures.size(), c.signatures);
    EXPECT_EQ(back.partitions.size(), c.partitions);
    // Skipped entries share one record: the out-of-range case loses three leaf nodes or signatures
    // with bad fields, and more, yet logs once. Foreign files log nothing here; the result alone
    // tells.
    EXPECT_EQ(out.Records().size(), c.logged);
  }
  // The first hit of an offset stays.
  Spit(path, cases[9].bytes);
  DiskDevice back = Medium();
  OpenScanInformation(back, path, nullptr);
  // The file gives offset 512 twice, with node sizes 512 and 4096. The signatures repeat offset 0
  // with types 1 and 2.
  EXPECT_EQ(back.scanState.leafNodes.begin()->nodeSize, 512u);
  EXPECT_EQ(back.scanState.signatures.begin()->fileType, 1u);
  // A type number beyond the known types is kept as it is.
  Spit(path, cases[8].bytes);
  // Assigning a new device clears the results of the previous load, which would otherwise still be
  // at begin().
  back = Medium();
  OpenScanInformation(back, path, nullptr);
  EXPECT_EQ(back.scanState.signatures.begin()->fileType, 4294967295u);
}

TEST(ScanInfoFile, SavingNeverReplacesWithoutOverwriteNorWritesOntoTheMedium) {
  TempDir dir;
  const std::string image = dir.File("medium.img");
  // Known contents, so that any write onto the medium shows in the comparison at the end.
  Spit(image, std::vector<std::uint8_t>(4096, 0x11));
  DiskDevice d = Medium(image);
  d.scanState.leafNodes.insert({512, 512});
  const std::string path = dir.File("s.mndscn");
  Spit(path, {1, 2, 3});
  CollectingReporter out;
  EXPECT_FALSE(SaveScanInformation(d, path, &out, false));
  // The refusal has to come before the file is opened for writing, or these three bytes would be
  // gone.
  EXPECT_EQ(Slurp(path), (std::vector<std::uint8_t>{1, 2, 3}));
  ASSERT_FALSE(out.Records().empty());
  EXPECT_EQ(out.Records()[0].level, kLogError);
  EXPECT_TRUE(SaveScanInformation(d, path, &out, true));
  EXPECT_EQ(DecodeFile(Slurp(path)).body, u"MNE;512;512;DNETYP;DNETAP;DNE");
  // The target is the device's own path. Permission to overwrite does not extend to the medium
  // being scanned.
  EXPECT_FALSE(SaveScanInformation(d, image, &out, true));
  EXPECT_EQ(Slurp(image), std::vector<std::uint8_t>(4096, 0x11));
  // A file that cannot be opened has its own result, distinct from one that opens but is foreign.
  EXPECT_EQ(OpenScanInformation(d, dir.File("missing.mndscn"), &out), ScanInfoResult::OpenFailed);
}

TEST(ScanInfoFile, ResetKeepsMapEntriesAndRegions) {
  DiskDevice d = LargeMedium();
  // Regions carry the same origin as map entries, and that origin is what keeps this one. The 40
  // quick-scan entries and the file-type entry go, so 42 entries become 1.
  d.partitions.push_front(Found("Region1 On x", kOriginMap, 0));
  d.partitions.push_back(Found("FILETYPE", kOriginFileType, 0));
  ResetScanResults(d);
  EXPECT_TRUE(d.scanState.leafNodes.empty());
  EXPECT_TRUE(d.scanState.signatures.empty());
  ASSERT_EQ(d.partitions.size(), 1u);
  EXPECT_EQ(d.partitions.front().name, "Region1 On x");
}

}  // namespace
}  // namespace mendora
