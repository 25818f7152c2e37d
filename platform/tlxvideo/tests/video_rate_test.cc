// Frame rate decisions: which frames are dropped and which repeated.
#include <gtest/gtest.h>
#include <tlx/video/video_rate.h>

#include <vector>

namespace {

using tlx::video::FrameRateDecider;

constexpr std::uint64_t kSecond = 1000000000;

// Output slots filled by each of n input frames at in_n/in_d fps.
std::vector<std::uint64_t> decide(int in_n, int in_d, int out_n, int out_d, int frames) {
  FrameRateDecider decider(out_n, out_d);
  std::vector<std::uint64_t> counts;
  auto time = [&](int i) { return static_cast<std::uint64_t>(i) * in_d * kSecond / in_n; };
  decider.push(time(0));
  for (int i = 1; i < frames; ++i) counts.push_back(decider.push(time(i)));
  counts.push_back(decider.finish(time(frames)));
  return counts;
}

TEST(FrameRateDecider, DropsAndRepeats) {
  struct Case {
    const char *name;
    int in_n, in_d, out_n, out_d, frames;
    std::vector<std::uint64_t> counts;
  };
  const Case cases[] = {
      {"halving drops every other frame", 30, 1, 15, 1, 6, {1, 0, 1, 0, 1, 0}},
      {"tripling: each slot shows the nearest frame", 10, 1, 30, 1, 3, {2, 3, 4}},
      {"same rate keeps every frame", 25, 1, 25, 1, 4, {1, 1, 1, 1}},
      {"25 to 30: one repeat in five", 25, 1, 30, 1, 5, {1, 1, 2, 1, 1}},
      {"NTSC to 24: one drop in five", 30000, 1001, 24000, 1001, 5, {1, 1, 1, 0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decide(c.in_n, c.in_d, c.out_n, c.out_d, c.frames), c.counts);
  }
}

TEST(FrameRateDecider, SlotTimesStartAtTheFirstFrameAndStayExactOverLongStreams) {
  FrameRateDecider decider(30000, 1001);
  EXPECT_EQ(decider.push(5 * kSecond), 0u);
  EXPECT_EQ(decider.slot_time(0), 5 * kSecond);
  EXPECT_EQ(decider.slot_time(30000), 5 * kSecond + 1001 * kSecond);
  // Ten years of frames: the product passes 64 bits and must not wrap.
  const std::uint64_t k = 10ull * 365 * 24 * 3600 * 30;
  EXPECT_NEAR(static_cast<double>(decider.slot_time(k) - 5 * kSecond), k * 1001.0 / 30000.0 * kSecond, 1.0);
  EXPECT_EQ(decider.slot_duration(), 33366666u);
}

TEST(FrameRateDecider, AGapIsFilledWithTheFrameBeforeIt) {
  FrameRateDecider decider(10, 1);
  decider.push(0);
  EXPECT_EQ(decider.push(kSecond), 6u);  // slots 0 to 0.5 s, the tie included
  EXPECT_EQ(decider.finish(kSecond + kSecond / 10), 5u);
}

}  // namespace
