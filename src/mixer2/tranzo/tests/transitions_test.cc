// The transition plug-ins, loaded by file and driven through their entry
// points as a frei0r host drives them, against the per-pixel model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../transition.h"
#include "host.h"
#include "reference.h"

namespace tranzo::test {
namespace {

// Fills the output before each update, so that a pixel the plug-in skips can be told from one it
// wrote.
constexpr uint32_t kSentinel = 0xA5A5A5A5u;

// What a plug-in must report about itself. The name also selects the module file to load and the
// rules of the model, so it has to match both.
struct Expected {
  const char *name;
  const char *explanation;
  const char *param_explanation;
  int color_model;
};

// Each entry becomes one run of every Transition test. The pushes only move whole pixels, so they
// declare the packed format, where the byte layout is left open; wipes blend bytes and slides
// darken three of the four, which needs a known layout.
constexpr Expected kDescriptions[] = {
    {"wipe-rect", "Rectangular wipe", "Rectangle size", F0R_COLOR_MODEL_RGBA8888},
    {"wipe-circle", "Circle wipe", "Circle size", F0R_COLOR_MODEL_RGBA8888},
    {"wipe-barn-door-v", "Vertical barn door wipe", "Edges position", F0R_COLOR_MODEL_RGBA8888},
    {"wipe-barn-door-h", "Horizontal barn door wipe", "Edges position", F0R_COLOR_MODEL_RGBA8888},
    {"wipe-left", "Wipe from right to left", "Edge position", F0R_COLOR_MODEL_RGBA8888},
    {"wipe-right", "Wipe from left to right", "Edge position", F0R_COLOR_MODEL_RGBA8888},
    {"wipe-down", "Wipe from top to bottom", "Edge position", F0R_COLOR_MODEL_RGBA8888},
    {"wipe-up", "Wipe from bottom to top", "Edge position", F0R_COLOR_MODEL_RGBA8888},
    {"slide-down", "Slide from top to bottom", "Slide position", F0R_COLOR_MODEL_RGBA8888},
    {"slide-up", "Slide from bottom to top", "Slide position", F0R_COLOR_MODEL_RGBA8888},
    {"slide-left", "Slide from right to left", "Slide position", F0R_COLOR_MODEL_RGBA8888},
    {"slide-right", "Slide from left to right", "Slide position", F0R_COLOR_MODEL_RGBA8888},
    {"push-right", "Push from left to right", "Push position", F0R_COLOR_MODEL_PACKED32},
    {"push-left", "Push from right to left", "Push position", F0R_COLOR_MODEL_PACKED32},
    {"push-down", "Push from top to bottom", "Push position", F0R_COLOR_MODEL_PACKED32},
    {"push-up", "Push from bottom to top", "Push position", F0R_COLOR_MODEL_PACKED32},
};

// Test names show the transition, not the record's bytes.
void PrintTo(const Expected &e, std::ostream *os) { *os << e.name; }

// One loaded plug-in with frames of one size, run as a host would.
class Runner {
 public:
  // The frames are random but repeatable through the seed, so a failing pixel can be reproduced.
  // The plug-in is held by reference and is called again in the destructor, so it must outlive the
  // runner.
  Runner(Plugin &plugin, int w, int h, GuardedFrame::Placement placement, uint32_t seed)
      : plugin_(plugin), w_(w), h_(h), size_(static_cast<size_t>(w) * static_cast<size_t>(h)),
        in1_(size_, placement), in2_(size_, placement), out_(size_, placement) {
    std::mt19937 random(seed);
    for (size_t i = 0; i < size_; ++i) {
      in1_.data()[i] = random();
      in2_.data()[i] = random();
    }
    instance_ = plugin_.construct(static_cast<unsigned>(w), static_cast<unsigned>(h));
  }
  ~Runner() {
    // Construction may have failed, and then there is nothing to destroy.
    if (instance_ != nullptr) plugin_.destruct(instance_);
  }

  // Runs one update at position p into a sentinel-filled output.
  const uint32_t *update(double p) {
    // Refilled on each call, so that pixels left from an earlier update can't pass for fresh ones.
    // The returned pointer is the runner's own buffer, and the next update overwrites it.
    for (size_t i = 0; i < size_; ++i) out_.data()[i] = kSentinel;
    plugin_.set_param_value(instance_, &p, 0);
    // A two-input mixer has no use for the third frame, hence the null.
    plugin_.update2(instance_, 0.0, in1_.data(), in2_.data(), nullptr, out_.data());
    return out_.data();
  }

  const uint32_t *in1() { return in1_.data(); }
  uint32_t *in1_pixels() { return in1_.data(); }
  uint32_t *in2_pixels() { return in2_.data(); }
  const uint32_t *in2() { return in2_.data(); }
  f0r_instance_t instance() { return instance_; }
  size_t size() const { return size_; }
  int w() const { return w_; }
  int h() const { return h_; }

 private:
  Plugin &plugin_;
  int w_, h_;
  // Must stay declared before the frames: members are initialised in declaration order, and all
  // three frames take their pixel count from it.
  size_t size_;
  GuardedFrame in1_, in2_, out_;
  f0r_instance_t instance_ = nullptr;
};

// Compares one update with the model; names the first differing pixel.
testing::AssertionResult matches_model(const std::string &name, Runner &runner, double p) {
  // Plug-in and model both get the raw position, so the handling of NaN and of values outside [0,
  // 1] is compared too.
  const uint32_t *out = runner.update(p);
  ReferenceResult expected =
      reference_update(name, runner.w(), runner.h(), p, runner.in1(), runner.in2());
  // A hole in the even area is a fault of the model, so it is reported before any pixel is blamed
  // on the plug-in.
  if (expected.unwritten_even != 0)
    return testing::AssertionFailure() << name << " " << runner.w() << "x" << runner.h() << " p=" << p
                                       << ": the model leaves " << expected.unwritten_even
                                       << " pixels unwritten";
  for (size_t i = 0; i < runner.size(); ++i) {
    if (out[i] != expected.pixels[i])
      return testing::AssertionFailure()
             << name << " " << runner.w() << "x" << runner.h() << " p=" << p << ": pixel ("
             << i % static_cast<size_t>(runner.w()) << ", " << i / static_cast<size_t>(runner.w())
             << ") is " << std::hex << out[i] << ", expected " << expected.pixels[i]
             << (out[i] == kSentinel ? " (never written)" : "");
  }
  return testing::AssertionSuccess();
}

// Loads the module anew for each test and pairs init with deinit around it, so no test sees state
// left in an instance by another.
class Transition : public testing::TestWithParam<Expected> {
 protected:
  void SetUp() override {
    plugin_ = std::make_unique<Plugin>(module_path(GetParam().name));
    // A fatal failure in SetUp keeps the test body from running, so the bodies can call the entry
    // points without checking them again.
    ASSERT_TRUE(plugin_->error().empty()) << plugin_->error();
    ASSERT_EQ(plugin_->init(), 1);
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed, and the entry points of a module that didn't load
    // can't be called.
    if (plugin_ && plugin_->error().empty()) plugin_->deinit();
  }
  std::unique_ptr<Plugin> plugin_;
};

TEST_P(Transition, DescribesItself) {
  const Expected &e = GetParam();
  // Starts zeroed, so a string the plug-in leaves unset is null and fails the comparison instead
  // of being read as garbage.
  f0r_plugin_info_t info{};
  plugin_->get_plugin_info(&info);
  EXPECT_STREQ(info.name, e.name);
  EXPECT_STREQ(info.explanation, e.explanation);
  EXPECT_NE(info.author, nullptr);
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_MIXER2);
  EXPECT_EQ(info.color_model, e.color_model);
  EXPECT_EQ(info.frei0r_version, 1);
  EXPECT_EQ(info.major_version, 0);
  EXPECT_EQ(info.minor_version, 1);
  EXPECT_EQ(info.num_params, 1);

  f0r_param_info_t param{};
  plugin_->get_param_info(&param, 0);
  EXPECT_STREQ(param.name, "position");
  EXPECT_EQ(param.type, F0R_PARAM_DOUBLE);
  EXPECT_STREQ(param.explanation, e.param_explanation);

  // Index 1 is past the single parameter, and the call must leave the caller's record as it was.
  f0r_param_info_t untouched{"keep", 7, "me"};
  plugin_->get_param_info(&untouched, 1);
  EXPECT_STREQ(untouched.name, "keep");
  EXPECT_EQ(untouched.type, 7);
  EXPECT_STREQ(untouched.explanation, "me");
}

TEST_P(Transition, KeepsItsPosition) {
  f0r_instance_t instance = plugin_->construct(64, 48);
  ASSERT_NE(instance, nullptr);
  // Starts at a value the plug-in shouldn't return, which shows that the getter really wrote the
  // initial 0.
  double value = -1;
  plugin_->get_param_value(instance, &value, 0);
  EXPECT_EQ(value, 0.0);
  double set = 0.375, other = 0.9;
  plugin_->set_param_value(instance, &set, 0);
  plugin_->set_param_value(instance, &other, 1);  // ignored
  plugin_->get_param_value(instance, &value, 0);
  // 0.375 is exact in binary, so equality is a fair test. It also shows that the 0.9 sent to index
  // 1 did not land in the position.
  EXPECT_EQ(value, 0.375);
  double untouched = 42;
  plugin_->get_param_value(instance, &untouched, 1);
  EXPECT_EQ(untouched, 42);
  plugin_->destruct(instance);
}

// Every frame size from 1 to 40 in each direction against a few sizes in the
// other, at the ends, just inside them and in between, and with positions
// out of range; frames against guard pages on one side, then the other.
TEST_P(Transition, MatchesTheModelOnSmallFrames) {
  const std::string name = GetParam().name;
  // The two values next to the ends round to the same travel as the ends at these sizes, yet must
  // not be treated as the ends. For wipe-circle at 20 by 16, pixel (0, 0) is still input 1 at 1 -
  // 1e-9 and becomes input 2 only at 1.
  const double kPositions[] = {0.0, 1e-9, 0.25, 0.5, 0.75, 1 - 1e-9, 1.0,
                               -0.1, 1.1, std::numeric_limits<double>::quiet_NaN()};
  // These lie around the steps of size / 16: 15 gives border 0, 16 and 31 give 1, 33 gives 2.
  // Sizes 1 and 2 cover frames with no even area and with the smallest one.
  const int kOther[] = {1, 2, 15, 16, 17, 31, 33, 40};
  uint32_t seed = 1;
  for (int n = 1; n <= 40; ++n)
    for (int other : kOther)
      for (int flip = 0; flip < 2; ++flip) {
        const int w = flip ? other : n, h = flip ? n : other;
        Runner runner(*plugin_, w, h,
                      (n + flip) % 2 ? GuardedFrame::kAgainstEnd : GuardedFrame::kAgainstStart, seed++);
        ASSERT_NE(runner.instance(), nullptr);
        // Stops at the first mismatch; the loops make 640 frames with ten positions each, and one
        // fault could otherwise fill the log.
        for (double p : kPositions) ASSERT_TRUE(matches_model(name, runner, p));
      }
}

TEST_P(Transition, MatchesTheModelOnLargeFrames) {
  const std::string name = GetParam().name;
  struct Case {
    int w, h;
    std::vector<double> positions;
  };
  // Several sizes sit just past a limit, so take care when shrinking them: 15 by 70000 is
  // 4,200,000 bytes against 4,194,304 for 4 MiB, a row of 2050 pixels is 8200 bytes against 8192,
  // and a row of 15 is 60 bytes. Width 4800 gives a border of 300.
  const Case kCases[] = {
      {15, 15, {0, 0.25, 0.5, 0.75, 1}},
      {64, 48, {0, 0.1, 0.25, 0.5, 0.75, 0.9, 1}},
      {640, 480, {0, 0.25, 0.5, 0.75, 1}},
      {1918, 1078, {0.5}},
      {1920, 1080, {0.3, 1}},
      // Frames of 4 MiB and more take the streamed stores: odd sizes, rows
      // longer than 8 KiB, rows shorter than a cache line (no band), and
      // a band too wide for the 16-bit or float blends.
      {1921, 1081, {0.1, 0.75}},
      {2050, 1030, {0.25, 0.75}},
      {15, 70000, {0.25, 0.75}},
      {4800, 220, {0.5}},
  };
  for (const Case &c : kCases) {
    Runner runner(*plugin_, c.w, c.h, GuardedFrame::kAgainstEnd, static_cast<uint32_t>(c.w));
    for (double p : c.positions) ASSERT_TRUE(matches_model(name, runner, p));
  }
}

// Wider borders than the frames above have take other blend arithmetic:
// long, thin frames give them cheaply, for each way of measuring B.
TEST_P(Transition, MatchesTheModelWithWideBorders) {
  const std::string name = GetParam().name;
  // Blend weights are out of the border squared, which is 32761 for 181 and 33124 for 182, on
  // either side of 32768, and 65025 for 255 and 65536 for 256, on either side of the 16-bit limit.
  for (int border : {147, 181, 182, 240, 255, 256, 300}) {
    const int length = 16 * border;
    // The first shape gives this border to wipes measured by width, the second to those measured
    // by height. The third has a half diagonal of about length, which gives it to the circle.
    for (auto [w, h] : {std::pair{length, 6}, std::pair{6, length}, std::pair{2 * length, 4}}) {
      Runner runner(*plugin_, w, h, GuardedFrame::kAgainstEnd, static_cast<uint32_t>(border));
      for (double p : {0.1, 0.5, 0.9}) ASSERT_TRUE(matches_model(name, runner, p));
    }
  }
}

TEST_P(Transition, ShowsOneInputAtEachEnd) {
  for (auto [w, h] : {std::pair{64, 48}, std::pair{15, 15}, std::pair{10, 2}, std::pair{17, 33}}) {
    Runner runner(*plugin_, w, h, GuardedFrame::kAgainstEnd, 7);
    // Whole frames must match byte for byte, with no trace of a blend. At 10 by 2 the circle has
    // no border and radius 5, and its corner is at rounded distance 5, so position 1 needs its own
    // case there.
    EXPECT_EQ(std::memcmp(runner.update(0.0), runner.in1(), runner.size() * 4), 0) << w << "x" << h;
    EXPECT_EQ(std::memcmp(runner.update(1.0), runner.in2(), runner.size() * 4), 0) << w << "x" << h;
  }
}

INSTANTIATE_TEST_SUITE_P(AllSixteen, Transition, testing::ValuesIn(kDescriptions),
                         [](const testing::TestParamInfo<Expected> &info) {
                           std::string n = info.param.name;
                           // googletest doesn't accept hyphens in parameter names, so wipe-rect
                           // runs as wipe_rect.
                           for (char &c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

// The worked examples: instance geometry, tables, eases and chosen pixels.
class Examples : public testing::Test {
 protected:
  // Reads the plug-in's private record through the opaque handle. This works only while the module
  // and this test are built with the same Instance layout.
  static const Instance &record(f0r_instance_t instance) {
    return *static_cast<const Instance *>(instance);
  }
};

TEST_F(Examples, BorderWidthsAndEdgeTables) {
  Plugin circle(module_path("wipe-circle"));
  ASSERT_TRUE(circle.error().empty());
  f0r_instance_t hd = circle.construct(1920, 1080);
  // Half the diagonal is 1101.45, rounded to 1101, and 1101 / 16 is cut to 68.
  EXPECT_EQ(record(hd).radius, 1101);
  EXPECT_EQ(record(hd).border, 68);
  EXPECT_EQ(record(hd).scale, 68 * 68);
  circle.destruct(hd);

  Plugin door(module_path("wipe-barn-door-v"));
  f0r_instance_t small = door.construct(64, 48);
  ASSERT_EQ(record(small).border, 4);
  EXPECT_EQ(record(small).scale, 16);
  // By the table's formula: 0, 2 * 1, 16 - 2 * 4, 16 - 2 * 1.
  EXPECT_EQ(std::vector<int>(record(small).edge, record(small).edge + 4), (std::vector<int>{0, 2, 8, 14}));
  door.destruct(small);

  Plugin rect(module_path("wipe-rect"));
  f0r_instance_t tiny = rect.construct(15, 15);
  EXPECT_EQ(record(tiny).border, 0);
  EXPECT_EQ(record(tiny).edge, nullptr);
  rect.destruct(tiny);

  // A one-pixel band (frames of 16 to 31 pixels) keeps its weight in range.
  EXPECT_EQ(reference_edge_table(1), (std::vector<int>{0}));
  f0r_instance_t thin = rect.construct(20, 16);
  ASSERT_EQ(record(thin).border, 1);
  EXPECT_EQ(record(thin).edge[0], 0);
  rect.destruct(thin);
}

TEST_F(Examples, BarnDoorAtHalfway) {
  Plugin door(module_path("wipe-barn-door-v"));
  Runner runner(door, 64, 48, GuardedFrame::kAgainstEnd, 3);
  // The edge is at (32 + 4) * 0.5 = 18 from the middle and the band starts at 14, so input 2 fills
  // columns 18 to 45 and the bands are 14 to 17 and 46 to 49.
  const uint32_t *out = runner.update(0.5);
  auto column_is = [&](int x, const uint32_t *src) {
    for (int y = 0; y < 48; ++y)
      if (out[y * 64 + x] != src[y * 64 + x]) return false;
    return true;
  };
  for (int x = 0; x < 14; ++x) EXPECT_TRUE(column_is(x, runner.in1())) << x;
  for (int x = 50; x < 64; ++x) EXPECT_TRUE(column_is(x, runner.in1())) << x;
  for (int x = 18; x < 46; ++x) EXPECT_TRUE(column_is(x, runner.in2())) << x;
  // The left band's first column has weight 0 (input 1), the right band's
  // first column blend(in2, in1, 0): input 2.
  EXPECT_TRUE(column_is(14, runner.in1()));
  EXPECT_TRUE(column_is(46, runner.in2()));
  // Column 15 has weight 2 of 16, so it is already a mix.
  EXPECT_FALSE(column_is(15, runner.in1()));
}

TEST_F(Examples, BlendAndShadowBytes) {
  // wipe-left, 64 wide: B = 4, S = 16, T = 0, 2, 8, 14. Halfway, r = 34 and
  // d = 30, so the band is columns [30, 34) and column 32 has weight 8:
  // (8 × 0 + 8 × 255 + 8) / 16 = 128 in every byte.
  Plugin left(module_path("wipe-left"));
  Runner wipe(left, 64, 1, GuardedFrame::kAgainstEnd, 1);
  for (size_t i = 0; i < wipe.size(); ++i) {
    wipe.in1_pixels()[i] = 0x00000000u;
    wipe.in2_pixels()[i] = 0xFFFFFFFFu;
  }
  EXPECT_EQ(wipe.update(0.5)[32], 0x80808080u);

  // A shadow pixel with bytes 200, 100, 3, 255 becomes 50, 25, 0, 255.
  Plugin slide(module_path("slide-down"));
  Runner runner(slide, 640, 480, GuardedFrame::kAgainstEnd, 5);
  const unsigned char bytes[4] = {200, 100, 3, 255};
  // Row 240 lies in the shadow, which covers rows 237 to 243 at halfway. Input 1 stays in place
  // under a slide, so the output is read at the same index.
  std::memcpy(&runner.in1_pixels()[240 * 640 + 10], bytes, 4);
  unsigned char out[4];
  std::memcpy(out, &runner.update(0.5)[240 * 640 + 10], 4);
  EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{50, 25, 0, 255}));
}

TEST_F(Examples, EaseAndSlideGeometry) {
  EXPECT_EQ(reference_ease(0.25), 0.125);
  EXPECT_EQ(reference_ease(0.5), 0.5);
  EXPECT_EQ(reference_ease(0.75), 0.875);
  // The plug-ins' own ease is held to the same values as the model's; they are exact in binary, so
  // no tolerance is needed.
  EXPECT_EQ(tranzo::ease(0.25), 0.125);
  EXPECT_EQ(tranzo::ease(0.75), 0.875);

  Plugin slide(module_path("slide-down"));
  Runner runner(slide, 640, 480, GuardedFrame::kAgainstEnd, 9);
  const uint32_t *out = runner.update(0.5);
  const size_t row = 640;
  // The shadow is 480 / 64 = 7 rows deep and (480 + 7) * 0.5 rounds to 244, so input 2 has come in
  // by 237 rows. Its last 237 rows, from 243 on, show at the top.
  EXPECT_EQ(std::memcmp(out, runner.in2() + 243 * row, 237 * row * 4), 0);
  for (size_t i = 237 * row; i < 244 * row; ++i) {
    const uint32_t px = runner.in1()[i];
    unsigned char b[4], o[4];
    std::memcpy(b, &px, 4);
    std::memcpy(o, &out[i], 4);
    ASSERT_EQ(o[0], b[0] >> 2);
    ASSERT_EQ(o[1], b[1] >> 2);
    ASSERT_EQ(o[2], b[2] >> 2);
    ASSERT_EQ(o[3], b[3]);
  }
  // Below the shadow the remaining 236 rows of input 1 haven't moved.
  EXPECT_EQ(std::memcmp(out + 244 * row, runner.in1() + 244 * row, 236 * row * 4), 0);
}

TEST_F(Examples, PushHalfway) {
  Plugin push(module_path("push-right"));
  Runner runner(push, 640, 4, GuardedFrame::kAgainstEnd, 11);
  const uint32_t *out = runner.update(0.5);
  for (int y = 0; y < 4; ++y) {
    // Half of 640 is 320: the right half of input 2 shows on the left, and the left half of input
    // 1 has moved right. Each row shifts on its own, so rows are compared one by one.
    EXPECT_EQ(std::memcmp(out + y * 640, runner.in2() + y * 640 + 320, 320 * 4), 0);
    EXPECT_EQ(std::memcmp(out + y * 640 + 320, runner.in1() + y * 640, 320 * 4), 0);
  }
}

}  // namespace
}  // namespace tranzo::test
