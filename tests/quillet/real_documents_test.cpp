// Documents written by LibreOffice, under neutral names: each checked against the rules, and
// a tree of them walked as a user would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quillet/document_type.h"
#include "quillet/document_walk.h"
#include "tests/quillet/temp_tree.h"

namespace mendora::quillet {
namespace {

namespace fs = std::filesystem;

struct Document {
  std::string name;    // neutral name, such as file3.mnd
  std::string format;  // the format LibreOffice wrote: doc, docx, xls, ...
  std::string source;  // which source document it came from
  std::vector<std::uint8_t> bytes;
};

fs::path DocumentDir() {
  const char* dir = std::getenv("MENDORA_DOCUMENTS");
  return dir != nullptr ? fs::path(dir) : fs::path();
}

std::vector<Document> LoadDocuments() {
  std::vector<Document> documents;
  std::ifstream manifest(DocumentDir() / "manifest");
  Document d;
  while (manifest >> d.name >> d.format >> d.source) {
    std::ifstream in(DocumentDir() / d.name, std::ios::binary);
    d.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    documents.push_back(d);
  }
  return documents;
}

bool IsPackage(const std::string& format) { return format.size() == 4; }

// Offset of the first ZIP local header whose entry name starts with prefix, anywhere in the file.
std::size_t FirstLocalHeader(const std::vector<std::uint8_t>& bytes, std::string_view prefix) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string needle = std::string("PK\x03\x04", 4);
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) {
    if (text.substr(at + 30, prefix.size()) == prefix) return at;
  }
  return std::string_view::npos;
}

class RealDocuments : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(DocumentDir().empty()) << "MENDORA_DOCUMENTS is not set";
    documents_ = LoadDocuments();
    ASSERT_EQ(documents_.size(), 7u) << "manifest in " << DocumentDir();
  }
  std::vector<Document> documents_;
};

// Every document is recognised as the format it was written in, except the package whose
// first "word/" header LibreOffice put past offset 2047: the rule never looks there.
TEST_F(RealDocuments, EachAgainstTheRules) {
  for (const Document& d : documents_) {
    SCOPED_TRACE(d.name + " (" + d.source + "." + d.format + ")");
    const std::string_view magic(reinterpret_cast<const char*>(d.bytes.data()), std::min<std::size_t>(8, d.bytes.size()));
    EXPECT_EQ(magic.substr(0, IsPackage(d.format) ? 4 : 8),
              IsPackage(d.format) ? std::string_view("PK\x03\x04", 4)
                                  : std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    const std::string_view found = ClassifyBuffer(ByteView(d.bytes.data(), d.bytes.size()));
    if (d.source == "document-late") {
      EXPECT_GT(FirstLocalHeader(d.bytes, "word/"), 2047u);
      EXPECT_EQ(found, "");
    } else {
      EXPECT_EQ(found, d.format);
    }
  }
}

// A tree of the documents walked with renaming: every file listed with its old path, every
// recognised one renamed with its bytes unchanged, the unrecognised one left as it is.
TEST_F(RealDocuments, WalkRenamesEveryRecognisedDocument) {
  test::TempTree tree;
  std::vector<std::string> placed;
  for (std::size_t i = 0; i < documents_.size(); ++i) {
    const std::string relative = std::string(i % 2 ? "carved/DOC-XLS-PPT/" : "") + documents_[i].name;
    tree.Write(relative, documents_[i].bytes);
    placed.push_back(relative);
  }
  std::atomic<int> stop{0};
  test::CollectingSink sink;
  ASSERT_TRUE(WalkDocuments(tree.root().string(), WalkMode::Rename, stop, sink));
  ASSERT_EQ(sink.rows.size(), documents_.size());
  for (std::size_t i = 0; i < documents_.size(); ++i) {
    const Document& d = documents_[i];
    const auto row = std::find_if(sink.rows.begin(), sink.rows.end(),
                                  [&](const DocumentRow& r) { return r.path == tree.Path(placed[i]); });
    ASSERT_NE(row, sink.rows.end()) << placed[i];
    const bool recognised = d.source != "document-late";
    EXPECT_EQ(ResultText(row->outcome), recognised ? "成功" : "失败") << placed[i];
    const std::string now = recognised ? fs::path(placed[i]).replace_extension(d.format).string() : placed[i];
    EXPECT_EQ(tree.Read(now), d.bytes) << now;
    EXPECT_EQ(tree.Exists(placed[i]), !recognised) << placed[i];
  }
}

}  // namespace
}  // namespace mendora::quillet
