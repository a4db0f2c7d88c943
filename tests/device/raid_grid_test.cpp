/*
 * Checks the block grids that GenerateRaidGrid lays out for a member count, type, layout and
 * delay, and how RegenerateRaidGrid puts one into a form. Grids are compared as text, so the
 * expected rows can be read in place: numbers are data blocks, P and Q parity, and D fills a grid
 * whose input has no usable pattern.
 */
#include "device/raid_grid.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace mendora {
namespace {

// Rows joined by " | ", cells by blanks.
std::string Text(const RaidGrid& g) {
  std::string out;
  for (std::size_t r = 0; r < g.rows.size(); ++r) {
    if (r) out += " | ";
    for (std::size_t c = 0; c < g.rows[r].size(); ++c) out += (c ? " " : "") + g.rows[r][c];
  }
  return out;
}

struct GridCase {
  std::uint32_t n;
  int type, layout;
  std::int64_t delay;
  const char* rows;
};

TEST(RaidGrid, MatchesTheLayoutsOfEachTypeAndLayout) {
  // In the type 4 case with delay 2, parity stays in a column for two rows before it moves, so
  // three members need 3 * 2 = 6 rows. In "5 P 4" the data starts right after the parity and wraps
  // round to column 0.
  const GridCase cases[] = {
      {4, 0, 0, 0, "0 1 2 3 | 4 5 6 7 | 8 9 10 11 | 12 13 14 15"},
      {4, 1, 0, 0, "0 1 2 P | 3 4 5 P | 6 7 8 P | 9 10 11 P"},
      {4, 2, 0, 0, "0 1 2 P | 4 5 P 3 | 8 P 6 7 | P 9 10 11"},
      {4, 2, 1, 0, "0 1 2 P | 3 4 P 5 | 6 P 7 8 | P 9 10 11"},
      {4, 2, 2, 0, "P 0 1 2 | 5 P 3 4 | 7 8 P 6 | 9 10 11 P"},
      {4, 2, 3, 0, "P 0 1 2 | 3 P 4 5 | 6 7 P 8 | 9 10 11 P"},
      {4, 3, 0, 0, "0 1 P Q | 3 P Q 2 | P Q 4 5 | Q 6 7 P"},
      {4, 3, 1, 0, "0 1 P Q | 2 P Q 3 | P Q 4 5 | Q 6 7 P"},
      {4, 3, 2, 0, "P Q 0 1 | 3 P Q 2 | 4 5 P Q | Q 6 7 P"},
      {4, 3, 3, 0, "P Q 0 1 | 2 P Q 3 | 4 5 P Q | Q 6 7 P"},
      {3, 4, 0, 2, "0 1 P | 2 3 P | 5 P 4 | 7 P 6 | P 8 9 | P 10 11"},
      {3, 2, 0, 16, "0 1 P | 3 P 2 | P 4 5"},       // the delay counts for type 4 only
      {3, 4, 0, 0, "D D D | D D D | D D D"},        // type 4 without a delay
      {3, 4, 2, -3, "D D D | D D D | D D D"},       // a negative delay counts as 0
      {2, 2, 0, 0, "D D | D D"},                    // below the type's minimum
      {2, 0, 3, 0, "0 1 | 2 3"},
      {3, 0, 4, 0, "D D D | D D D | D D D"},        // layout out of range
      {3, 5, 0, 0, "D D D | D D D | D D D"},        // type out of range
  };
  for (const GridCase& c : cases) {
    const auto grid = GenerateRaidGrid(c.n, c.type, c.layout, c.delay);
    // An unusable type, layout or delay still gives a grid, filled with D.
    ASSERT_TRUE(grid.has_value());
    EXPECT_EQ(grid->columns, c.n);
    EXPECT_EQ(Text(*grid), c.rows) << "n " << c.n << " type " << c.type << " layout " << c.layout;
  }
}

TEST(RaidGrid, NothingForNoMembersOrAGridBeyondTheLimits) {
  EXPECT_FALSE(GenerateRaidGrid(0, 0, 0, 0));
  EXPECT_FALSE(GenerateRaidGrid(kRaidMaxColumns + 1, 0, 0, 0));
  // Sixteen members with this delay would need 16 times the permitted rows.
  EXPECT_FALSE(GenerateRaidGrid(16, 4, 0, kRaidMaxRows));

  RaidForm form;
  form.grid.columns = 1;
  form.grid.rows = {{"7"}};
  EXPECT_FALSE(RegenerateRaidGrid(form));  // no members: the grid stays
  EXPECT_EQ(form.grid.rows[0][0], "7");
  form.members.resize(3);
  form.parameters.type = 4;
  form.parameters.delayText = "x2";  // not a number: delay 0
  ASSERT_TRUE(RegenerateRaidGrid(form));
  EXPECT_EQ(Text(form.grid), "D D D | D D D | D D D");
  form.parameters.delayText = "2";
  ASSERT_TRUE(RegenerateRaidGrid(form));
  EXPECT_EQ(form.grid.rows.size(), 6u);
}

}  // namespace
}  // namespace mendora
