// A folder tree under the temporary directory, removed again at the end of the test.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quillet/document_walk.h"

namespace mendora::test {

// Gives a test a private folder to fill and inspect, and a sink that records what a walk reports.
// TempTree names its folder after the process and the running test, so it must be created inside a
// test; it empties the folder at construction and deletes it on destruction. CollectingSink is
// called during the walk and can raise the walk's stop flag from within that call.
class TempTree {
 public:
  explicit TempTree(const std::string& suffix = "") {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = std::filesystem::temp_directory_path() /
            ("quillet-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name() + suffix);
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  ~TempTree() { std::filesystem::remove_all(root_); }
  // A copy would share the folder, and whichever object died first would delete it for both.
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::string Path(const std::string& relative) const { return (root_ / relative).string(); }

  // Creates missing parent folders. The stream is a temporary, so the file is flushed and closed
  // when the statement ends.
  void Write(const std::string& relative, const std::vector<std::uint8_t>& bytes) const {
    const std::filesystem::path p = root_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
  }
  void Write(const std::string& relative, const std::string& text) const {
    Write(relative, std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  // A file that cannot be opened reads as empty.
  std::vector<std::uint8_t> Read(const std::string& relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // symlink_status does not follow links, so a dangling link still exists here.
  bool Exists(const std::string& relative) const {
    return std::filesystem::exists(std::filesystem::symlink_status(root_ / relative));
  }

 private:
  std::filesystem::path root_;
};

// Keeps every row; optionally raises stop once it has received stopAfter rows.
class CollectingSink : public quillet::RowSink {
 public:
  explicit CollectingSink(std::atomic<int>* stop = nullptr, std::size_t stopAfter = 0)
      : stop_(stop), stopAfter_(stopAfter) {}
  void Row(const quillet::DocumentRow& row) override {
    rows.push_back(row);
    // The row is stored before the comparison, so with stopAfter 0 the flag is never raised.
    if (stop_ != nullptr && rows.size() == stopAfter_) stop_->store(1);
  }
  std::vector<quillet::DocumentRow> rows;

 private:
  std::atomic<int>* stop_;
  std::size_t stopAfter_;
};

}  // namespace mendora::test
