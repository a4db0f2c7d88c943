#include "device/partition_select.h"

#include <gtest/gtest.h>

namespace mendora {
namespace {

DiskDevice Medium(std::initializer_list<const char*> names) {
  DiskDevice d;
  std::int64_t start = 0;
  for (const char* name : names) {
    PartitionEntry p;
    p.name = name;
    p.start = start;
    start += 4096;
    d.partitions.push_back(p);
  }
  return d;
}

struct SelectCase {
  const char* selector;
  std::int64_t start;  // of the entry picked, -1 for none
  bool notUnique;
};

class SelectPartitionCases : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectPartitionCases, Picks) {
  DiskDevice d = Medium({"Partition0", "/", "Partition2", "/", "#9"});
  const SelectCase& c = GetParam();
  bool notUnique = true;
  const PartitionEntry* p = SelectPartition(d, c.selector, &notUnique);
  if (c.start < 0) {
    EXPECT_EQ(p, nullptr) << c.selector;
  } else {
    ASSERT_NE(p, nullptr) << c.selector;
    EXPECT_EQ(p->start, c.start) << c.selector;
  }
  EXPECT_EQ(notUnique, c.notUnique) << c.selector;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectPartitionCases,
    ::testing::Values(SelectCase{"Partition2", 8192, false},
                      SelectCase{"/", 4096, true},       // the first of two, with the warning flag
                      SelectCase{"#0", 0, false},
                      SelectCase{"#3", 12288, false},
                      SelectCase{"#5", -1, false},       // past the end
                      SelectCase{"#9", -1, false},       // always an index, even with an entry of that name
                      SelectCase{"#x", -1, false},       // not a number: a name no entry has
                      SelectCase{"#", -1, false},
                      SelectCase{"partition2", -1, false}));

}  // namespace
}  // namespace mendora
