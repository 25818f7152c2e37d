// The raw audio elements end to end: tlx-run writes WAV files through
// tonesrc, the converters, gain and wav-mux; ffprobe, ffmpeg and Python's
// wave module read them, and the samples are checked against the tone
// computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "media_pipeline.h"

namespace {

using tlx::test::as_doubles;
using tlx::test::MediaPipelineTest;

// What tonesrc computes for frame n, before quantisation.
double tone(double volume, double frequency, int rate, long n) {
  return volume * std::sin(2.0 * M_PI * frequency * static_cast<double>(n) / rate);
}

// The magnitude of the signal's component at frequency (one DFT bin).
double magnitude_at(const std::vector<double> &x, double frequency, int rate) {
  std::complex<double> sum = 0;
  for (std::size_t n = 0; n < x.size(); ++n) sum += x[n] * std::polar(1.0, -2.0 * M_PI * frequency * n / rate);
  return std::abs(sum);
}

using AudioPipelineTest = MediaPipelineTest;

TEST_F(AudioPipelineTest, TheLaunchLineWritesTheWavItAsksFor) {
  TLX_REQUIRE_MEDIA_READERS();
  play(
      "tonesrc num-buffers=100 ! audioformat ! resample ! audio/x-raw,format=S16LE,rate=22050,channels=2 ! "
      "wav-mux ! filesink location=a.wav");
  // 100 buffers of 1024 frames at 48 kHz last exactly 47040 frames at 22050 Hz.
  const long frames = 47040;
  EXPECT_EQ(read_with_wave(file("a.wav")), "2 22050 " + std::to_string(frames) + " 2");
  auto stream = probe_stream(file("a.wav"), "codec_name,sample_rate,channels,duration_ts");
  EXPECT_EQ(stream["codec_name"], "pcm_s16le");
  EXPECT_EQ(stream["sample_rate"], "22050");
  EXPECT_EQ(stream["channels"], "2");
  EXPECT_EQ(stream["duration_ts"], std::to_string(frames));
}

// At whole rate ratios every output sample is an input sample, so the
// decoded samples are the tone itself within one step of the coarsest
// format on the way.
TEST_F(AudioPipelineTest, ConvertedSamplesEqualTheToneWithinOneStep) {
  TLX_REQUIRE_MEDIA_READERS();
  struct Case {
    const char *source;  // caps tonesrc produces
    int source_rate;
    const char *target;  // caps written
    int rate, channels;
    double step;  // of the coarsest format
    const char *codec;
  };
  const Case cases[] = {
      {"format=F64LE,rate=48000,channels=1", 48000, "format=S16LE,rate=16000,channels=2", 16000, 2, 1.0 / 32768,
       "pcm_s16le"},
      {"format=S32LE,rate=48000,channels=2", 48000, "format=U8,rate=8000,channels=1", 8000, 1, 1.0 / 128, "pcm_u8"},
      {"format=S16LE,rate=44100,channels=1", 44100, "format=S24LE,rate=22050,channels=1", 22050, 1, 1.0 / 32768,
       "pcm_s24le"},
      {"format=F32LE,rate=8000,channels=2", 8000, "format=F64LE,rate=24000,channels=2", 24000, 2, 1e-7, "pcm_f64le"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.source) + " to " + c.target);
    play(std::string("tonesrc num-buffers=8 samples-per-buffer=600 frequency=440 volume=0.5 ! audio/x-raw,") +
         c.source + " ! audioformat ! resample ! audio/x-raw," + c.target + " ! wav-mux ! filesink location=t.wav");
    EXPECT_EQ(probe_stream(file("t.wav"), "codec_name")["codec_name"], c.codec);
    const std::vector<double> samples = as_doubles(decode_audio(file("t.wav")));
    const long in_frames = 8L * 600;
    // As long as the input: the frames that start before its end.
    const long frames = (in_frames * c.rate + c.source_rate - 1) / c.source_rate;
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(frames * c.channels));
    for (long k = 0; k < frames; ++k) {
      const double t = static_cast<double>(k) * c.source_rate / c.rate;
      // Upsampling interpolates between two input samples of the tone;
      // past the last one it holds that one.
      const long n0 = static_cast<long>(t);
      const double f = t - n0;
      const double a = tone(0.5, 440, c.source_rate, n0), b = tone(0.5, 440, c.source_rate, n0 + 1);
      const double expected = f == 0 || n0 == in_frames - 1 ? a : a + (b - a) * f;
      for (int ch = 0; ch < c.channels; ++ch) {
        ASSERT_NEAR(samples[k * c.channels + ch], expected, c.step) << "frame " << k << " channel " << ch;
      }
    }
  }
}

TEST_F(AudioPipelineTest, A440HzToneHasItsPeakAt440Hz) {
  TLX_REQUIRE_MEDIA_READERS();
  play(
      "tonesrc num-buffers=20 frequency=440 ! audio/x-raw,rate=48000 ! audioformat ! resample ! "
      "audio/x-raw,format=F32LE,rate=44100,channels=1 ! wav-mux ! filesink location=p.wav");
  const std::vector<double> samples = as_doubles(decode_audio(file("p.wav")));
  ASSERT_GT(samples.size(), 44100u / 10);
  double best = 0, best_frequency = 0;
  for (double f = 400; f <= 480; f += 5) {
    const double m = magnitude_at(samples, f, 44100);
    if (m > best) {
      best = m;
      best_frequency = f;
    }
  }
  EXPECT_EQ(best_frequency, 440);
  // Nearly all the energy sits there: an octave away there is next to nothing.
  EXPECT_LT(magnitude_at(samples, 880, 44100), best / 100);
}

TEST_F(AudioPipelineTest, GainScalesAndMutesTheSamples) {
  TLX_REQUIRE_MEDIA_READERS();
  struct Case {
    const char *gain;
    double factor;
  };
  for (const Case &c : {Case{"volume=0.5", 0.5}, Case{"volume=3.0", 3.0}, Case{"mute=true", 0.0}}) {
    SCOPED_TRACE(c.gain);
    play(std::string("tonesrc num-buffers=2 samples-per-buffer=800 ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! "
                     "gain ") +
         c.gain + " ! wav-mux ! filesink location=g.wav");
    const std::vector<double> samples = as_doubles(decode_audio(file("g.wav")));
    ASSERT_EQ(samples.size(), 1600u);
    for (std::size_t n = 0; n < samples.size(); ++n) {
      // The gain scales the 16-bit tone and clips at full scale.
      const double expected = std::clamp(tone(0.8, 440, 8000, n) * c.factor, -1.0, 32767.0 / 32768);
      ASSERT_NEAR(samples[n], expected, 2.0 / 32768) << n;
    }
  }
}

// A matrix of three rows and two columns makes stereo into three channels:
// half the left, nothing, and both together (clipped at full scale).
TEST_F(AudioPipelineTest, AMixMatrixOfItsOwnMixesTheChannels) {
  TLX_REQUIRE_MEDIA_READERS();
  play(
      "tonesrc num-buffers=2 ! audio/x-raw,format=S16LE,channels=2,rate=8000 ! "
      "audioformat mix-matrix=<<0.5,0>,<0,0>,<1,1>> ! wav-mux ! filesink location=m.wav");
  EXPECT_EQ(probe_stream(file("m.wav"), "channels")["channels"], "3");
  const std::vector<double> samples = as_doubles(decode_audio(file("m.wav")));
  ASSERT_EQ(samples.size(), 2u * 1024 * 3);
  for (std::size_t n = 0; n < samples.size() / 3; ++n) {
    const double v = std::round(tone(0.8, 440, 8000, n) * 32768) / 32768;
    ASSERT_NEAR(samples[3 * n], v / 2, 1.0 / 32768) << n;
    ASSERT_EQ(samples[3 * n + 1], 0.0) << n;
    ASSERT_NEAR(samples[3 * n + 2], std::clamp(2 * v, -1.0, 32767.0 / 32768), 1.0 / 32768) << n;
  }
}

TEST_F(AudioPipelineTest, SilenceAndTicks) {
  TLX_REQUIRE_MEDIA_READERS();
  play("tonesrc wave=silence num-buffers=4 ! audio/x-raw,format=S16LE,rate=8000 ! wav-mux ! filesink location=s.wav");
  for (double sample : as_doubles(decode_audio(file("s.wav")))) ASSERT_EQ(sample, 0.0);
  // A tick is the tone for the first 1/50 s of every second.
  play(
      "tonesrc wave=ticks volume=0.5 num-buffers=16 ! audio/x-raw,format=S16LE,rate=8000 ! wav-mux ! "
      "filesink location=t.wav");
  const std::vector<double> samples = as_doubles(decode_audio(file("t.wav")));
  ASSERT_EQ(samples.size(), 16u * 1024);
  for (std::size_t n = 0; n < samples.size(); ++n) {
    const double expected = n % 8000 < 160 ? tone(0.5, 440, 8000, n) : 0.0;
    ASSERT_NEAR(samples[n], expected, 1.0 / 32768) << n;
  }
}

TEST_F(AudioPipelineTest, LayoutsReachTheFileHeader) {
  TLX_REQUIRE_MEDIA_READERS();
  struct Case {
    const char *caps;
    const char *codec;
    const char *channels;
    const char *layout;  // as ffprobe names the channel mask; plain headers have none
  };
  const Case cases[] = {
      {"format=S24LE,channels=6", "pcm_s24le", "6", "5.1"},
      {"format=S16LE,channels=4", "pcm_s16le", "4", "quad"},
      {"format=U8,channels=2,channel-mask=(bitmask)0x600", "pcm_u8", "2", "2 channels (SL+SR)"},
      {"format=F32LE,channels=2", "pcm_f32le", "2", "unknown"},
      {"format=S32LE,channels=1", "pcm_s32le", "1", "unknown"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.caps);
    play(std::string("tonesrc num-buffers=3 ! audio/x-raw,rate=8000 ! audioformat ! audio/x-raw,") + c.caps +
         " ! wav-mux ! filesink location=l.wav");
    auto stream = probe_stream(file("l.wav"), "codec_name,channels,channel_layout,duration_ts");
    EXPECT_EQ(stream["codec_name"], c.codec);
    EXPECT_EQ(stream["channels"], c.channels);
    EXPECT_EQ(stream["channel_layout"], c.layout);
    EXPECT_EQ(stream["duration_ts"], "3072");
  }
}

TEST_F(AudioPipelineTest, AStreamWithoutSamplesIsStillAWholeFile) {
  TLX_REQUIRE_MEDIA_READERS();
  play("tonesrc num-buffers=0 ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! wav-mux ! filesink location=e.wav");
  EXPECT_EQ(read_with_wave(file("e.wav")), "1 8000 0 2");
}

// Interpolating between rates a thousand times apart would build buffers
// as much larger than the input: refused when the rates are agreed.
TEST_F(AudioPipelineTest, RatesTooFarApartAreRefused) {
  tlx::test::RunResult r =
      launch("tonesrc num-buffers=2 ! audio/x-raw,rate=1 ! resample ! audio/x-raw,rate=2147483647 ! fakesink");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Cannot resample between these rates."), std::string::npos) << r.err;
}

}  // namespace
