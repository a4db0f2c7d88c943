// Shared by the tests of the user actions: real-tool fixtures opened as media, a scratch
// folder, clean operation flags, and receivers that collect what an action reports.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device/image_file.h"
#include "device/operation/operation.h"
#include "device/operation/report.h"
#include "ops/action.h"
#include "tests/support/fixture_path.h"

namespace mendora::test {

// Collects, and asks for a cancel on its first log record: the start line, written after
// the run cleared the cancel request, so the work itself sees the cancel.
class CancelAtStart : public CollectingReporter {
 public:
  void Log(const LogRecord& record) override {
    if (Records().empty()) g_cancelRequest = 1;
    CollectingReporter::Log(record);
  }
};

class OpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_operationBusy = 0;
    g_cancelRequest = 0;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("mendora-ops-" + std::to_string(::getpid()) + "-" + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    g_operationBusy = 0;
    g_cancelRequest = 0;
    std::filesystem::remove_all(dir_);
  }

  // The fixture opened as a medium; null (a failure) when it does not open.
  DiskDevice* Open(const std::string& fixture) {
    if (!OpenImageFile(FixturePath(fixture), media_)) {
      ADD_FAILURE() << "cannot open " << fixture;
      return nullptr;
    }
    return &media_.back();
  }
  // Its first partition.
  PartitionEntry* First(DiskDevice* device) {
    return device && !device->partitions.empty() ? &device->partitions.front() : nullptr;
  }
  ops::ActionTarget Target(DiskDevice* device, PartitionEntry* partition,
                           Reporter* progress = nullptr) {
    return {device, partition, &messages_, progress};
  }
  std::string Scratch(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
  DeviceList media_;
  CollectingReporter messages_;
};

inline std::vector<char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace mendora::test
