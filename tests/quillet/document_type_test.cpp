// Classification of hand-built compound files and packages: which bytes decide, and which
// are never looked at.
#include "quillet/document_type.h"

#include <gtest/gtest.h>

#include "tests/quillet/document_builders.h"

namespace mendora::quillet {
namespace {

using test::CompoundFile;
using test::CompoundLayout;
using test::PackageFile;

// Each test builds a file image in memory, passes it to ClassifyBuffer and compares the returned
// type string with the expected one, where an empty string means not recognised. The images come
// from the document builders; Cut and WithUtf16At turn them into truncated or overwritten
// variants. The last test gives ClassifyDocument a read callback over such an image instead and
// checks which offsets and sizes it asks for, in order, not what it returns.
struct Case {
  const char* what;
  std::vector<std::uint8_t> bytes;
  std::string_view expected;
};

// Takes the bytes by value, so a builder's result can be passed straight in and the caller's own
// copy stays whole. A size above the current one would append zeros instead of cutting.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// Writes each character as its byte followed by a zero, which is UTF-16LE for ASCII names only. No
// terminator or name length is written, and at() throws if the name would run past the end.
std::vector<std::uint8_t> WithUtf16At(std::vector<std::uint8_t> bytes, std::size_t off,
                                      std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    bytes.at(off + 2 * i) = static_cast<std::uint8_t>(name[i]);
    bytes.at(off + 2 * i + 1) = 0;
  }
  return bytes;
}

TEST(ClassifyBuffer, CompoundDirectory) {
  // Entries are 128 bytes apart. With the directory at 1024, index 7 lies at 1920, inside the 1024
  // bytes that count, and index 8 at 2048, just past them.
  const std::vector<std::string> nine = {"Root Entry", "a", "b", "c", "d", "e", "f", "g", "Workbook"};
  std::vector<std::string> eighthDecides = nine;
  eighthDecides.resize(8);
  eighthDecides[7] = "Workbook";
  // D + 1 wraps to 0 in 32 bits, so the builder places the directory at offset 0 and makes the
  // buffer 8 × 128 = 1024 bytes long.
  std::vector<std::uint8_t> wrapped = CompoundFile({0xFFFFFFFFu, 512, {}});
  // In the two cut cases the directory is at (1 + 1) × 512 = 1024 and the deciding entry at 1152:
  // six more bytes hold only "Wor", eight hold "Work". With 4096-byte sectors the builder puts the
  // directory at 8192, while the lookup goes to 1024 and finds zeros. Writing "Word" at offset 0
  // replaces all eight signature bytes, so that "doc" comes from the name alone. The D field takes
  // bytes 48 to 51, so a 51-byte file lacks its last byte.
  const Case cases[] = {
      {"WordDocument", CompoundFile({1, 512, {"Root Entry", "WordDocument"}}), "doc"},
      {"Workbook", CompoundFile({1, 512, {"Root Entry", "Workbook"}}), "xls"},
      {"Book", CompoundFile({3, 512, {"Root Entry", "Book"}}), "xls"},
      {"PowerPoint Document", CompoundFile({2, 512, {"Root Entry", "PowerPoint Document"}}), "ppt"},
      {"WordDocument before Workbook", CompoundFile({1, 512, {"Root Entry", "WordDocument", "Workbook"}}), "doc"},
      {"Workbook before WordDocument", CompoundFile({1, 512, {"Root Entry", "Workbook", "WordDocument"}}), "xls"},
      {"only four characters count", CompoundFile({1, 512, {"Root Entry", "Powerless"}}), "ppt"},
      {"no Office stream", CompoundFile({1, 512, {"Root Entry", "Contents", "Wor"}}), ""},
      {"the eighth entry still counts", CompoundFile({1, 512, eighthDecides}), "xls"},
      {"a ninth entry is not read", CompoundFile({1, 512, nine}), ""},
      {"4096-byte sectors are looked up at 512-byte offsets", CompoundFile({1, 4096, {"Root Entry", "Workbook"}}), ""},
      {"D + 1 wraps: the header is read as the directory", wrapped, ""},
      {"D + 1 wraps: a name at offset 0 decides", WithUtf16At(wrapped, 0, "Word"), "doc"},
      {"directory past the end of the file", CompoundFile({0x7FFFFFFFu, 512, {"Root Entry", "Workbook"}}), ""},
      {"file ends inside the deciding name",
       Cut(CompoundFile({1, 512, {"Root Entry", "Workbook"}}), 1024 + 128 + 6), ""},
      {"file ends right after the deciding name",
       Cut(CompoundFile({1, 512, {"Root Entry", "Workbook"}}), 1024 + 128 + 8), "xls"},
      {"header shorter than the directory field", Cut(CompoundFile({0, 512, {"Word"}}), 51), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyBuffer(ByteView(c.bytes.data(), c.bytes.size())), c.expected) << c.what;
  }
}

TEST(ClassifyBuffer, PackageLocalHeaders) {
  // A header counts by where its signature starts, from 512 to 2047: the one at 508 is missed
  // although its name, at 538, is inside the window. The name starts 30 bytes after the signature,
  // so for a header at 2047 it starts at 2077. A file of 2081 bytes keeps only "word" without the
  // slash, and one of 2080 bytes keeps all of "xl/".
  const Case cases[] = {
      {"word/ at 512", PackageFile(4096, {{512, "word/document.xml"}}), "docx"},
      {"xl/ at 2047", PackageFile(4096, {{2047, "xl/workbook.xml"}}), "xlsx"},
      {"ppt/ at 1000", PackageFile(4096, {{1000, "ppt/presentation.xml"}}), "pptx"},
      {"word/ at 2048 is past the window", PackageFile(4096, {{2048, "word/document.xml"}}), ""},
      {"a header starting before 512 is not seen", PackageFile(4096, {{508, "word/document.xml"}}), ""},
      {"a header before 512 does not decide", PackageFile(4096, {{0, "word/a"}, {600, "xl/b"}}), "xlsx"},
      {"other entries are passed over", PackageFile(4096, {{600, "docProps/app.xml"}, {900, "ppt/x"}}), "pptx"},
      {"the first typed header decides", PackageFile(4096, {{600, "word/a"}, {900, "xl/b"}}), "docx"},
      {"names are case-sensitive", PackageFile(4096, {{600, "Word/document.xml"}}), ""},
      {"file ends inside word/", PackageFile(2047 + 30 + 4, {{2047, "word/"}}), ""},
      {"file ends right after xl/", PackageFile(2047 + 30 + 3, {{2047, "xl/"}}), "xlsx"},
      {"file shorter than 512 bytes", PackageFile(511, {{0, "word/document.xml"}}), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyBuffer(ByteView(c.bytes.data(), c.bytes.size())), c.expected) << c.what;
  }
}

TEST(ClassifyBuffer, CompoundCheckComesFirst) {
  // A compound file whose bytes at 512 also hold a package header naming another type.
  std::vector<std::uint8_t> bytes = CompoundFile({3, 512, {"Root Entry", "PowerPoint Document"}});
  // Made as long as the compound file, so that offset 600 means the same place in both.
  const std::vector<std::uint8_t> package = PackageFile(bytes.size(), {{600, "xl/workbook.xml"}});
  // The 50 bytes cover the 30-byte header and the 15-character name. They land between the
  // compound header and the directory at (3 + 1) × 512 = 2048, so both structures stay intact.
  std::copy(package.begin() + 600, package.begin() + 650, bytes.begin() + 600);
  EXPECT_EQ(ClassifyBuffer(ByteView(bytes.data(), bytes.size())), "ppt");
  // Offset 2176 is the first name byte of the second entry, so "Powe" becomes "Xowe".
  bytes[2048 + 128] = 'X';  // the PowerPoint entry no longer matches: the package check decides
  EXPECT_EQ(ClassifyBuffer(ByteView(bytes.data(), bytes.size())), "xlsx");
}

TEST(ClassifyDocument, ReadsHeaderDirectoryAndPackageWindow) {
  using Reads = std::vector<std::pair<std::uint64_t, std::size_t>>;
  struct ReadCase {
    const char* what;
    std::vector<std::uint8_t> file;
    Reads expected;
  };
  // D = 5 puts the directory read at 6 × 512 = 3072. The package window is read only when the
  // directory decided nothing. 0xFFFFFFFF wraps to offset 0, whereas 0xFFFFFFFE gives 0xFFFFFFFF ×
  // 512, computed in 64 bits. An empty file yields no D, so the directory read is left out.
  const ReadCase cases[] = {
      {"recognised compound file", CompoundFile({5, 512, {"Root Entry", "Workbook"}}), {{0, 1024}, {3072, 1024}}},
      {"unrecognised compound file", CompoundFile({5, 512, {"Root Entry"}}), {{0, 1024}, {3072, 1024}, {512, 2048}}},
      {"D = 0xFFFFFFFF", CompoundFile({0xFFFFFFFFu, 512, {}}), {{0, 1024}, {0, 1024}, {512, 2048}}},
      {"D = 0xFFFFFFFE", CompoundFile({0xFFFFFFFEu, 512, {}}), {{0, 1024}, {0xFFFFFFFFull * 512, 1024}, {512, 2048}}},
      {"no header", {}, {{0, 1024}, {512, 2048}}},
  };
  for (const ReadCase& c : cases) {
    Reads reads;
    // Every request is recorded before the range check, so reads past the end show up in the list
    // too. The check also keeps the subtraction below it from wrapping.
    const ReadAt read = [&](std::uint64_t offset, std::span<std::uint8_t> buffer) -> std::size_t {
      reads.emplace_back(offset, buffer.size());
      if (offset >= c.file.size()) return 0;
      const std::size_t n = std::min<std::size_t>(buffer.size(), c.file.size() - offset);
      std::copy_n(c.file.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer.begin());
      return n;
    };
    ClassifyDocument(read);
    EXPECT_EQ(reads, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace mendora::quillet
