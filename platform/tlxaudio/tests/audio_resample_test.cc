// Band-limited resampling: outputs in the right places, as many as the
// input lasts, continuous across buffers, tones past the new Nyquist
// frequency removed and those below kept.
#include <gtest/gtest.h>
#include <tlx/audio/audio_resample.h>

#include <cmath>
#include <complex>
#include <numeric>
#include <string>
#include <vector>

namespace {

using tlx::audio::Resampler;

// Runs the whole input through in pieces of the given sizes, in turn, and
// drains the end.
std::vector<float> run(Resampler &r, const std::vector<float> &in, int channels,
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
  std::vector<float> tail(r.drain_frames() * channels);
  const std::size_t drained = r.drain(std::span(tail));
  EXPECT_EQ(drained * channels, tail.size());
  EXPECT_EQ(r.drain_frames(), 0u);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// The frames that start before the end of frames input frames.
std::size_t frames_for(std::size_t frames, int in_rate, int out_rate) {
  return (frames * out_rate + in_rate - 1) / in_rate;
}

std::vector<float> ramp(std::size_t n) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), 0.0f);
  return v;
}

std::vector<float> tone(double frequency, int rate, std::size_t frames, double amplitude = 0.5) {
  std::vector<float> v(frames);
  for (std::size_t n = 0; n < frames; ++n) v[n] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * n / rate));
  return v;
}

// |DFT| of x at frequency (not only on a bin), normalised so that a whole
// number of periods of a sine of amplitude a gives a.
double amplitude_at(const std::vector<float> &x, double frequency, int rate) {
  std::complex<double> sum = 0;
  for (std::size_t n = 0; n < x.size(); ++n) sum += static_cast<double>(x[n]) * std::polar(1.0, -2 * M_PI * frequency * n / rate);
  return 2 * std::abs(sum) / static_cast<double>(x.size());
}

// The output away from the filter's reach at both ends, cut to a whole
// number of periods of frequency.
std::vector<float> middle(const std::vector<float> &out, const Resampler &r, int in_rate, double frequency, int rate) {
  const std::size_t edge = 2 * static_cast<std::size_t>(r.half_length()) * rate / in_rate + 16;
  const std::size_t period_frames = static_cast<std::size_t>(std::llround(rate / std::gcd(static_cast<long>(frequency), static_cast<long>(rate))));
  std::size_t length = out.size() - 2 * edge;
  if (period_frames <= length) length -= length % period_frames;
  return std::vector<float>(out.begin() + static_cast<std::ptrdiff_t>(edge),
                            out.begin() + static_cast<std::ptrdiff_t>(edge + length));
}

double db(double ratio) { return 20 * std::log10(ratio); }

// A straight line stays straight through a symmetric filter: at a whole
// ratio every output is the input frame it sits on, with no delay.
TEST(Resampler, WholeRatioDownLandsOnTheInputFrames) {
  Resampler r(1, 48000, 16000);
  const std::vector<float> out = run(r, ramp(3000), 1, {7, 13, 1, 640});
  ASSERT_EQ(out.size(), 1000u);
  const std::size_t edge = r.half_length() / 3 + 1;  // where the held first and last frames bend the line
  for (std::size_t i = edge; i + edge < out.size(); ++i) EXPECT_NEAR(out[i], 3.0f * i, 3e-3) << i;
}

// Upsampling fills in between the frames with the band-limited signal
// itself: a tone well inside the band comes out as the same tone, sampled
// at the new places.
TEST(Resampler, UpsamplingFollowsTheToneBetweenFrames) {
  struct Case {
    int in_rate, out_rate, channels;
  };
  for (const Case &c : {Case{8000, 16000, 2}, Case{8000, 22050, 1}, Case{44100, 48000, 3}}) {
    SCOPED_TRACE(std::to_string(c.in_rate) + " to " + std::to_string(c.out_rate));
    const std::size_t frames = 4000;
    std::vector<float> in(frames * c.channels);
    for (std::size_t f = 0; f < frames; ++f) {
      for (int ch = 0; ch < c.channels; ++ch) {
        in[f * c.channels + ch] = static_cast<float>((0.5 - 0.1 * ch) * std::sin(2 * M_PI * 500.0 * f / c.in_rate));
      }
    }
    Resampler r(c.channels, c.in_rate, c.out_rate);
    const std::vector<float> out = run(r, in, c.channels, {512});
    ASSERT_EQ(out.size() / c.channels, frames_for(frames, c.in_rate, c.out_rate));
    const std::size_t edge = 2 * static_cast<std::size_t>(r.half_length()) * c.out_rate / c.in_rate;
    for (std::size_t k = edge; k + edge < out.size() / c.channels; ++k) {
      const double t = static_cast<double>(k) * c.in_rate / c.out_rate;
      for (int ch = 0; ch < c.channels; ++ch) {
        const double expected = (0.5 - 0.1 * ch) * std::sin(2 * M_PI * 500.0 * t / c.in_rate);
        ASSERT_NEAR(out[k * c.channels + ch], expected, 1e-4) << "frame " << k << " channel " << ch;
      }
    }
  }
}

TEST(Resampler, PiecesGiveTheSameStreamAsOneBuffer) {
  struct Case {
    int in_rate, out_rate, channels;
  };
  const Case cases[] = {{44100, 48000, 2}, {48000, 44100, 1}, {8000, 22050, 3}, {96000, 8000, 1}, {48000, 44101, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.in_rate) + " to " + std::to_string(c.out_rate));
    std::vector<float> in(4410 * c.channels);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.01f * static_cast<float>(i));
    Resampler whole(c.channels, c.in_rate, c.out_rate), pieces(c.channels, c.in_rate, c.out_rate);
    std::vector<float> expected = run(whole, in, c.channels, {in.size()});
    std::vector<float> actual = run(pieces, in, c.channels, {1, 3, 17, 256, 2});
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) ASSERT_EQ(actual[i], expected[i]) << i;
    EXPECT_EQ(actual.size() / c.channels, frames_for(in.size() / c.channels, c.in_rate, c.out_rate));
  }
}

// The first frame is held before the stream and the last after it, and
// every row of weights sums to 1: a constant comes out as that constant,
// also in the outputs the end drains, and as many frames as the input lasts.
TEST(Resampler, DrainingMakesTheOutputAsLongAsTheInput) {
  struct Case {
    int in_rate, out_rate;
    std::size_t frames;
  };
  for (const Case &c : {Case{8000, 24000, 10}, Case{44100, 48000, 441}, Case{48000, 16000, 7}, Case{2, 3, 5},
                        Case{48000, 44100, 48000}, Case{1000, 1023000, 3}, Case{1023000, 1000, 5000}}) {
    SCOPED_TRACE(std::to_string(c.in_rate) + " to " + std::to_string(c.out_rate));
    Resampler r(1, c.in_rate, c.out_rate);
    const std::vector<float> out = run(r, std::vector<float>(c.frames, 0.25f), 1, {3, 1000});
    EXPECT_EQ(out.size(), frames_for(c.frames, c.in_rate, c.out_rate));
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], 0.25f, 1e-6) << i;
  }
}

TEST(Resampler, KnowsHowLongTheOutputOfAKnownInputIs) {
  // One second at 48 kHz is one second at 44.1 kHz; a part of one rounds up.
  for (std::size_t frames : {48000u, 1000u, 160u, 1u}) {
    SCOPED_TRACE(frames);
    Resampler r(2, 48000, 44100);
    EXPECT_EQ(run(r, std::vector<float>(frames * 2, 0.0f), 2, {4800}).size() / 2, frames_for(frames, 48000, 44100));
  }
  EXPECT_EQ(frames_for(48000, 48000, 44100), 44100u);
  EXPECT_EQ(frames_for(1000, 48000, 44100), 919u);
}

TEST(Resampler, EqualRatesCopyTheInput) {
  std::vector<float> in(3 * 1000);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.37f * static_cast<float>(i)) + 1e-7f * static_cast<float>(i);
  Resampler r(3, 44100, 44100);
  EXPECT_EQ(run(r, in, 3, {5, 100}), in);
}

TEST(Resampler, ResetStartsANewStream) {
  Resampler r(1, 2, 3);
  std::vector<float> in = ramp(100);
  std::vector<float> chunk(r.max_output_frames(40));
  std::vector<float> first = run(r, in, 1, {4});
  r.process(std::span(in).first(40), std::span(chunk));  // half a stream, then forgotten
  r.reset();
  EXPECT_EQ(run(r, in, 1, {100}), first);
}

// A tone the new rate cannot carry is removed, not folded back as an alias
// (20 kHz at 48 kHz to 22.05 kHz would come back at 2.05 kHz), at every
// quality; tones between the two rates' Nyquist frequencies likewise.
TEST(Resampler, TonesAboveTheNewNyquistFrequencyAreRemoved) {
  struct Case {
    int in_rate, out_rate;
    double frequency;
  };
  const Case cases[] = {{48000, 22050, 20000}, {48000, 22050, 11300}, {48000, 44100, 22300},
                        {44100, 8000, 4200},   {48000, 44101, 23000}, {96000, 8000, 30000}};
  for (int quality : {Resampler::kMinQuality, Resampler::kDefaultQuality, Resampler::kMaxQuality}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::to_string(c.in_rate) + " to " + std::to_string(c.out_rate) + " at " +
                   std::to_string(c.frequency) + " Hz, quality " + std::to_string(quality));
      Resampler r(1, c.in_rate, c.out_rate, quality);
      const std::vector<float> out = run(r, tone(c.frequency, c.in_rate, c.in_rate / 2), 1, {1024});
      // Where the tone lands in the output: folded about the output's
      // Nyquist frequency as often as it takes.
      double alias = std::fmod(c.frequency, c.out_rate);
      if (alias > c.out_rate / 2.0) alias = c.out_rate - alias;
      const std::vector<float> settled = middle(out, r, c.in_rate, alias, c.out_rate);
      EXPECT_LT(db(amplitude_at(settled, alias, c.out_rate) / 0.5), -60.0);
      double energy = 0;
      for (float v : settled) energy += static_cast<double>(v) * v;
      EXPECT_LT(db(std::sqrt(2 * energy / settled.size()) / 0.5), -60.0) << "some of it survives elsewhere";
    }
  }
}

// A tone well inside the band keeps its amplitude, whatever the ratio:
// table rows for every place, or the finer grid of odd rates.
TEST(Resampler, TonesInsideTheBandKeepTheirAmplitude) {
  struct Case {
    int in_rate, out_rate;
    double frequency;
  };
  const Case cases[] = {{48000, 44100, 1000}, {44100, 48000, 1000}, {48000, 44100, 15000}, {48000, 8000, 1000},
                        {8000, 44100, 1000},  {44100, 48017, 1000}, {48000, 44101, 1000},  {22050, 96000, 7000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.in_rate) + " to " + std::to_string(c.out_rate) + " at " + std::to_string(c.frequency) +
                 " Hz");
    Resampler r(1, c.in_rate, c.out_rate);
    const std::vector<float> out = run(r, tone(c.frequency, c.in_rate, c.in_rate / 2), 1, {1024});
    const std::vector<float> settled = middle(out, r, c.in_rate, c.frequency, c.out_rate);
    EXPECT_NEAR(db(amplitude_at(settled, c.frequency, c.out_rate) / 0.5), 0.0, 0.1);
  }
}

TEST(Resampler, QualityIsTheFilterLength) {
  int previous = 0;
  for (int quality = Resampler::kMinQuality; quality <= Resampler::kMaxQuality; ++quality) {
    const int length = Resampler(1, 48000, 44100, quality).half_length();
    EXPECT_GT(length, previous) << quality;
    previous = length;
  }
  // Downsampling widens the filter by the ratio, to the lower rate's scale.
  EXPECT_EQ(Resampler(1, 48000, 16000).half_length(), 3 * Resampler(1, 16000, 48000).half_length());
}

}  // namespace
