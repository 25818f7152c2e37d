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

// The amplitude of x's component at frequency over frames [from, to).
double amplitude_at(const std::vector<double> &x, double frequency, int rate, std::size_t from, std::size_t to) {
  std::complex<double> sum = 0;
  for (std::size_t n = from; n < to; ++n) sum += x[n] * std::polar(1.0, -2.0 * M_PI * frequency * n / rate);
  return 2 * std::abs(sum) / static_cast<double>(to - from);
}

double rms(const std::vector<double> &x, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t n = from; n < to; ++n) sum += x[n] * x[n];
  return std::sqrt(sum / static_cast<double>(to - from));
}

double db(double ratio) { return 20 * std::log10(ratio); }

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

// The resampler's filter passes a 440 Hz tone untouched, so the decoded
// samples are the tone itself at each output's time, within one step of the
// coarsest format on the way and the filter's own small error. Near the
// ends the filter sees the first frame held before the stream and the last
// held after it (past the last frame, the output holds that one), and
// follows the tone less closely there.
TEST_F(AudioPipelineTest, ConvertedSamplesFollowTheToneWithinOneStep) {
  TLX_REQUIRE_MEDIA_READERS();
  constexpr double kFilterError = 1e-5;  // the filter's ripple and float rounding, full scale 1
  constexpr double kEdgeError = 0.03;    // where it meets the held ends of a tone that moves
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
    const long edge = c.rate / 200;  // 5 ms: more than the filter reaches
    for (long k = 0; k < frames; ++k) {
      const double t = static_cast<double>(k) * c.source_rate / c.rate;
      const double expected = t > in_frames - 1 ? tone(0.5, 440, c.source_rate, in_frames - 1)
                                                : 0.5 * std::sin(2.0 * M_PI * 440 * t / c.source_rate);
      const double tolerance = k >= edge && k < frames - edge ? c.step + kFilterError : kEdgeError;
      for (int ch = 0; ch < c.channels; ++ch) {
        ASSERT_NEAR(samples[k * c.channels + ch], expected, tolerance) << "frame " << k << " channel " << ch;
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
    const double m = amplitude_at(samples, f, 44100, 0, samples.size());
    if (m > best) {
      best = m;
      best_frequency = f;
    }
  }
  EXPECT_EQ(best_frequency, 440);
  // Nearly all the energy sits there: an octave away there is next to nothing.
  EXPECT_LT(amplitude_at(samples, 880, 44100, 0, samples.size()), best / 100);
}

// ffmpeg's resampler and ours on the same tones, 48 kHz to 22.05 kHz: the
// tones the new rate carries keep their amplitude, and a 20 kHz tone, which
// would alias to 2.05 kHz, leaves next to nothing; either way the two
// outputs nearly cancel.
TEST_F(AudioPipelineTest, ResamplingAgreesWithFfmpeg) {
  TLX_REQUIRE_MEDIA_READERS();
  const std::string tone_caps = "tonesrc num-buffers=48 frequency=";
  for (int frequency : {1000, 5000, 20000}) {
    SCOPED_TRACE(std::to_string(frequency) + " Hz");
    const std::string source = tone_caps + std::to_string(frequency) +
                               " volume=0.5 ! audio/x-raw,format=F32LE,rate=48000,channels=1 ! ";
    play(source + "wav-mux ! filesink location=in.wav");
    play(source + "resample ! audio/x-raw,rate=22050 ! wav-mux ! filesink location=ours.wav");
    run_ffmpeg({"-i", "in.wav", "-af", "aresample=22050", "-c:a", "pcm_f32le", "theirs.wav"});
    const std::vector<double> ours = as_doubles(decode_audio(file("ours.wav")));
    const std::vector<double> theirs = as_doubles(decode_audio(file("theirs.wav")));
    ASSERT_EQ(ours.size(), 48u * 1024 * 22050 / 48000 + 1);
    ASSERT_GT(theirs.size(), ours.size() - 64);
    const std::size_t from = 512, to = ours.size() - 512;  // the filters' ends apart
    double difference = 0;
    for (std::size_t n = from; n < to; ++n) difference += (ours[n] - theirs[n]) * (ours[n] - theirs[n]);
    difference = std::sqrt(difference / static_cast<double>(to - from));
    if (frequency < 11025) {
      EXPECT_NEAR(db(amplitude_at(ours, frequency, 22050, from, to) / 0.5), 0.0, 0.1);
      EXPECT_NEAR(db(rms(ours, from, to) / rms(theirs, from, to)), 0.0, 0.1);
    } else {
      EXPECT_LT(db(amplitude_at(ours, 22050 - frequency, 22050, from, to) / 0.5), -60.0);
      EXPECT_LT(db(rms(ours, from, to) / 0.5), -60.0);
    }
    // The same samples at the same times, but for the filters' fine detail.
    EXPECT_LT(db(difference / 0.5), -60.0);
  }
}

// S32 keeps every bit through audioformat: the tone in both channels of a
// stereo stream made mono is the tone, and made F64 is each sample over 2^31.
TEST_F(AudioPipelineTest, S32KeepsItsLowBitsThroughAChangeOfLayout) {
  TLX_REQUIRE_MEDIA_READERS();
  const std::string source = "tonesrc num-buffers=4 frequency=441 volume=0.9 ! audio/x-raw,format=S32LE,rate=44100,channels=2 ! ";
  play(source + "wav-mux ! filesink location=in.wav");
  play(source + "audioformat ! audio/x-raw,format=S32LE,channels=1 ! wav-mux ! filesink location=mono.wav");
  play(source + "audioformat ! audio/x-raw,format=F64LE ! wav-mux ! filesink location=double.wav");
  const std::vector<double> in = as_doubles(decode_audio(file("in.wav")));
  const std::vector<double> mono = as_doubles(decode_audio(file("mono.wav")));
  const std::vector<double> wide = as_doubles(decode_audio(file("double.wav")));
  ASSERT_EQ(in.size(), 2u * 4 * 1024);
  ASSERT_EQ(mono.size(), in.size() / 2);
  ASSERT_EQ(wide, in);
  std::size_t low_bits = 0;  // samples a float could not have held
  for (std::size_t n = 0; n < mono.size(); ++n) {
    ASSERT_EQ(in[2 * n], in[2 * n + 1]) << n;
    ASSERT_EQ(mono[n], in[2 * n]) << n;
    if (static_cast<double>(static_cast<float>(in[2 * n])) != in[2 * n]) ++low_bits;
  }
  EXPECT_GT(low_bits, mono.size() / 2);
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
