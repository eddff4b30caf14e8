// The usage chart's scale and where its bars and clicks fall.
#include "controls/usagechart.h"

#include <gtest/gtest.h>

namespace {

TEST(UsageChart, TheScaleIsWholeHours) {
  const struct {
    int greatest, top;
  } cases[] = {{0, 60}, {1, 60}, {60, 60}, {61, 120}, {119, 120}, {1440, 1440}, {-5, 60}};
  for (const auto& c : cases) EXPECT_EQ(ChartScaleTop(c.greatest), c.top) << c.greatest;
}

TEST(UsageChart, BarsShareThePlotAndAClickFindsItsDay) {
  const RECT client = {0, 0, 330, 120};
  // 96 DPI: a pad of 4; labels of 30 and names of 20 pixels.
  const ChartLayout l = LayOutChart(client, 7, 12, 30, 20, 96);
  ASSERT_EQ(l.bars.size(), 7u);
  EXPECT_EQ(l.plot.left, 38);
  EXPECT_EQ(l.plot.right, 320) << "half the newest day's name fits beyond its bar";
  EXPECT_EQ(l.bars.front().left, l.plot.left);
  EXPECT_EQ(l.bars.back().right, l.plot.right);
  for (size_t i = 1; i < l.bars.size(); ++i) EXPECT_EQ(l.bars[i].left, l.bars[i - 1].right) << i;
  EXPECT_EQ(l.labelStep, 1) << "seven names fit";
  const struct {
    int x, day;
  } clicks[] = {{0, -1}, {37, -1}, {38, 0}, {l.bars[3].left, 3}, {l.bars[3].right - 1, 3}, {319, 6}, {320, -1}};
  for (const auto& c : clicks) EXPECT_EQ(ChartDayAt(l, c.x, 50), c.day) << c.x;
  // Thirty days on the same width: a name every few days; at 200 % the same
  // texts leave a narrower plot.
  EXPECT_GT(LayOutChart(client, 30, 12, 30, 20, 96).labelStep, 1);
  EXPECT_LT(LayOutChart(client, 7, 24, 60, 40, 192).plot.right - LayOutChart(client, 7, 24, 60, 40, 192).plot.left,
            l.plot.right - l.plot.left);
  // Too small a window still gives a plot, never one turned inside out.
  const ChartLayout tiny = LayOutChart(RECT{0, 0, 20, 10}, 7, 12, 30, 20, 96);
  EXPECT_GE(tiny.plot.right, tiny.plot.left);
  EXPECT_GE(tiny.plot.bottom, tiny.plot.top);
  EXPECT_TRUE(LayOutChart(client, 0, 12, 30, 20, 96).bars.empty());
}

}  // namespace
