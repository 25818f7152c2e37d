// Linear resampling: exact at whole ratios, continuous across buffers.
#include <gtest/gtest.h>
#include <tlx/audio/audio_resample.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

using tlx::audio::LinearResampler;

// Runs the whole input through in pieces of the given sizes, in turn.
std::vector<float> run(LinearResampler &r, const std::vector<float> &in, int channels,
                       const std::vector<std::size_t> &pieces) {
  std::vector<float> out;
  std::size_t pos = 0, turn = 0;
  while (pos < in.size() / channels) {
    std::size_t n = std::min(pieces[turn++ % pieces.size()], in.size() / channels - pos);
    std::vector<float> chunk(r.max_output_frames(n) * channels);
    const std::size_t expected = r.output_frames(n);
    std::size_t written = r.process(std::span(in).subspan(pos * channels, n * channels), std::span(chunk));
    EXPECT_EQ(written, expected);
    EXPECT_LE(written, r.max_output_frames(n));
    out.insert(out.end(), chunk.begin(), chunk.begin() + written * channels);
    pos += n;
  }
  return out;
}

std::vector<float> ramp(std::size_t n) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), 0.0f);
  return v;
}

TEST(LinearResampler, WholeRatioDownKeepsEveryThirdSample) {
  LinearResampler r(1, 48000, 16000);
  std::vector<float> out = run(r, ramp(300), 1, {7, 13, 1, 64});
  ASSERT_EQ(out.size(), 100u);
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], 3.0f * i) << i;
}

TEST(LinearResampler, UpsamplingInterpolatesBetweenFrames) {
  LinearResampler r(2, 8000, 16000);
  std::vector<float> in = {0, 10, 2, 20, 4, 30};
  std::vector<float> out = run(r, in, 2, {1});
  // Frames at 0, 0.5, 1, 1.5, 2; the one at 2.5 needs a frame that never came.
  EXPECT_EQ(out, (std::vector<float>{0, 10, 1, 15, 2, 20, 3, 25, 4, 30}));
}

TEST(LinearResampler, PiecesGiveTheSameStreamAsOneBuffer) {
  struct Case {
    int in_rate, out_rate, channels;
  };
  const Case cases[] = {{44100, 48000, 2}, {48000, 44100, 1}, {8000, 22050, 3}, {96000, 8000, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.in_rate) + " to " + std::to_string(c.out_rate));
    std::vector<float> in(4410 * c.channels);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.01f * static_cast<float>(i));
    LinearResampler whole(c.channels, c.in_rate, c.out_rate), pieces(c.channels, c.in_rate, c.out_rate);
    std::vector<float> expected = run(whole, in, c.channels, {in.size()});
    std::vector<float> actual = run(pieces, in, c.channels, {1, 3, 17, 256, 2});
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) ASSERT_FLOAT_EQ(actual[i], expected[i]) << i;
    // Output n sits at input n * in / out; the last one before the end.
    const std::size_t frames = in.size() / c.channels;
    const std::size_t count = ((frames - 1) * c.out_rate) / c.in_rate + 1;
    EXPECT_EQ(actual.size() / c.channels, count);
  }
}

TEST(LinearResampler, DrainingMakesTheOutputAsLongAsTheInput) {
  struct Case {
    int in_rate, out_rate;
    std::size_t frames;
  };
  for (const Case &c : {Case{8000, 24000, 10}, Case{44100, 48000, 441}, Case{48000, 16000, 7}, Case{2, 3, 5}}) {
    SCOPED_TRACE(std::to_string(c.in_rate) + " to " + std::to_string(c.out_rate));
    LinearResampler r(1, c.in_rate, c.out_rate);
    std::vector<float> out = run(r, ramp(c.frames), 1, {3});
    std::vector<float> tail(r.drain_frames() + 1);
    const std::size_t drained = r.drain(std::span(tail));
    // Outputs k with k * in / out < frames: the stream's whole length.
    EXPECT_EQ(out.size() + drained, (c.frames * c.out_rate + c.in_rate - 1) / c.in_rate);
    for (std::size_t i = 0; i < drained; ++i) EXPECT_EQ(tail[i], c.frames - 1.0f);
    EXPECT_EQ(r.drain_frames(), 0u);
  }
}

TEST(LinearResampler, ResetStartsANewStream) {
  LinearResampler r(1, 2, 3);
  std::vector<float> first = run(r, ramp(10), 1, {4});
  r.reset();
  EXPECT_EQ(run(r, ramp(10), 1, {10}), first);
}

}  // namespace
