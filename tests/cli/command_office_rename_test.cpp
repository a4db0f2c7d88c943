// mendora-cli office-rename as users run it: order, plain and JSON forms, dry run, clashes,
// exit statuses.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/quillet/document_builders.h"
#include "tests/quillet/temp_tree.h"
#include "tests/support/fixture_path.h"

extern char** environ;

namespace mendora {
namespace {

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Runs mendora-cli with its stdout and stderr in files of the scratch folder.
CliRun RunCli(const test::TempTree& scratch, std::vector<std::string> args) {
  args.insert(args.begin(), test::CliPath());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, scratch.Path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, scratch.Path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  CliRun r;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = Text(scratch.Read("stdout"));
  r.err = Text(scratch.Read("stderr"));
  return r;
}

class OfficeRename : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::CliPath().empty()) << "MENDORA_CLI is not set";
    docs_.Write("b/x.mnd", test::CompoundFile({1, 512, {"Root Entry", "Workbook"}}));
    docs_.Write("a.mnd", test::PackageFile(3000, {{600, "word/document.xml"}}));
    docs_.Write("c.txt", std::string("not a document"));
    docs_.Write("B.mnd", test::CompoundFile({1, 512, {"Root Entry", "PowerPoint Document"}}));
  }
  std::string Dir() const { return docs_.root().string(); }

  test::TempTree docs_{"-docs"};
  test::TempTree scratch_{"-scratch"};
};

TEST_F(OfficeRename, PlainDryRunThenRenameInByteOrder) {
  const CliRun plan = RunCli(scratch_, {"office-rename", Dir(), "--dry-run"});
  EXPECT_EQ(plan.status, 0) << plan.err;
  const std::string d = Dir() + "/";
  EXPECT_EQ(plan.out, d + "B.mnd\t" + d + "B.ppt\n" + d + "a.mnd\t" + d + "a.docx\n" +
                          d + "b/x.mnd\t" + d + "b/x.xls\n" + d + "c.txt\t失败\n");
  EXPECT_TRUE(docs_.Exists("a.mnd") && docs_.Exists("B.mnd") && docs_.Exists("b/x.mnd"));

  const CliRun done = RunCli(scratch_, {"office-rename", Dir()});
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.out, d + "B.mnd\t成功\n" + d + "a.mnd\t成功\n" + d + "b/x.mnd\t成功\n" + d + "c.txt\t失败\n");
  EXPECT_TRUE(docs_.Exists("a.docx") && docs_.Exists("B.ppt") && docs_.Exists("b/x.xls"));
  EXPECT_EQ(done.err, "");
}

// A clash leaves both files, fails the row, explains on stderr and ends with status 1.
TEST_F(OfficeRename, JsonAndClash) {
  docs_.Write("a.docx", std::string("an older file of that name"));
  const CliRun r = RunCli(scratch_, {"office-rename", Dir(), "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("a.docx exists"), std::string::npos) << r.err;
  const nlohmann::json rows = nlohmann::json::parse(r.out);
  ASSERT_EQ(rows.size(), 5u);
  const std::string d = Dir() + "/";
  const nlohmann::json expected = nlohmann::json::parse(
      R"([{"path":")" + d + R"(B.mnd","newPath":")" + d + R"(B.ppt","result":"成功"},
          {"path":")" + d + R"(a.docx","newPath":null,"result":"失败"},
          {"path":")" + d + R"(a.mnd","newPath":null,"result":"失败"},
          {"path":")" + d + R"(b/x.mnd","newPath":")" + d + R"(b/x.xls","result":"成功"},
          {"path":")" + d + R"(c.txt","newPath":null,"result":"失败"}])");
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(Text(docs_.Read("a.docx")), "an older file of that name");
  EXPECT_TRUE(docs_.Exists("a.mnd"));
}

TEST_F(OfficeRename, ExitStatuses) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* out;
  } cases[] = {
      {{"office-rename"}, 2, ""},
      {{"office-rename", "/nonexistent/quillet", "--json"}, 1,
       "[\n  {\"path\":\"/nonexistent/quillet\",\"newPath\":null,\"result\":\"失败\"}\n]\n"},
  };
  for (const auto& c : cases) {
    const CliRun r = RunCli(scratch_, c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_EQ(r.out, c.out);
    EXPECT_FALSE(r.err.empty());
  }
}

}  // namespace
}  // namespace mendora
