// Sample format conversion, mixing and gain, checked against worked bytes.
#include <gtest/gtest.h>
#include <tlx/audio/audio_convert.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using tlx::audio::apply_gain;
using tlx::audio::Converter;
using tlx::audio::MixMatrix;
using tlx::audio::pack_samples;
using tlx::audio::unpack_samples;

// Checks the sample conversions, the channel mixes and the gain against bytes and values worked
// out by hand or with integer arithmetic. This helper builds the 8000 Hz infos the mixing and
// converter tests run on; its all-ones default mask means the fallback layout, which leaves 0 free
// to ask for unpositioned channels. The S32 tests turn integers into little-endian bytes, convert
// them and turn the result back, so that they compare whole samples. Most comparisons are exact,
// because the chosen inputs have exact results.
TlxAudioInfo layout(TlxAudioFormat format, int channels, guint64 mask = ~G_GUINT64_CONSTANT(0)) {
  TlxAudioInfo info;
  if (mask == ~G_GUINT64_CONSTANT(0)) mask = tlx_audio_channel_get_fallback_mask(channels);
  TlxAudioChannelPosition positions[64];
  EXPECT_TRUE(tlx_audio_channel_positions_from_mask(channels, mask, positions));
  EXPECT_TRUE(tlx_audio_info_set_format(&info, format, 8000, channels, positions));
  return info;
}

// -1, -0.5, 0, 0.5 and 1 (which clips in integer formats) in each format.
TEST(SampleFormats, PackWorkedBytes) {
  // In S16, -0.5 is -16384, or 0xc000, stored as 00 c0 in little-endian order. In U8 the values
  // are centred on 0x80, so 0.5 is 128 + 64 = 0xc0.
  const std::vector<double> values = {-1.0, -0.5, 0.0, 0.5, 1.0};
  struct Case {
    TlxAudioFormat format;
    Bytes bytes;
  };
  const Case cases[] = {
      {TLX_AUDIO_FORMAT_U8, {0x00, 0x40, 0x80, 0xc0, 0xff}},
      {TLX_AUDIO_FORMAT_S16LE, {0x00, 0x80, 0x00, 0xc0, 0x00, 0x00, 0x00, 0x40, 0xff, 0x7f}},
      {TLX_AUDIO_FORMAT_S16BE, {0x80, 0x00, 0xc0, 0x00, 0x00, 0x00, 0x40, 0x00, 0x7f, 0xff}},
      {TLX_AUDIO_FORMAT_S24LE,
       {0x00, 0x00, 0x80, 0x00, 0x00, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0xff, 0xff, 0x7f}},
      {TLX_AUDIO_FORMAT_S32LE, {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0xc0, 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0xff, 0xff, 0xff, 0x7f}},
      {TLX_AUDIO_FORMAT_F32LE, {0x00, 0x00, 0x80, 0xbf, 0x00, 0x00, 0x00, 0xbf, 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x80, 0x3f}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(tlx_audio_format_to_string(c.format));
    Bytes out(c.bytes.size());
    pack_samples<double>(c.format, values, out);
    EXPECT_EQ(out, c.bytes);
    std::vector<float> back(values.size());
    unpack_samples<float>(c.format, c.bytes, std::span(back));
    // The last value is left out because it clips in the integer formats; the others are exact in
    // each format and can be compared for equality.
    for (std::size_t i = 0; i + 1 < values.size(); ++i) EXPECT_EQ(back[i], values[i]) << i;
    // U8 has the coarsest step: its top value reads back as 127/128, which is 1/128 short and
    // within the tolerance.
    EXPECT_NEAR(back.back(), 1.0, 1.0 / 64);  // the clipped top is one step below 1
  }
}

TEST(SampleFormats, RoundsHalfAwayFromZeroAndClips) {
  // In S16 steps these are 0.75, -0.75 and 0.25, which round to 1, -1 and 0. The last two lie far
  // outside the range and stop at 0x7fff and 0x8000.
  const std::vector<float> values = {0.75f / 32768, -0.75f / 32768, 0.25f / 32768, 3.0f, -3.0f};
  Bytes out(values.size() * 2);
  pack_samples<float>(TLX_AUDIO_FORMAT_S16LE, values, out);
  EXPECT_EQ(out, (Bytes{0x01, 0x00, 0xff, 0xff, 0x00, 0x00, 0xff, 0x7f, 0x00, 0x80}));
}

TEST(SampleFormats, EveryIntegerSampleSurvivesARoundTrip) {
  for (TlxAudioFormat format : {TLX_AUDIO_FORMAT_U8, TLX_AUDIO_FORMAT_S16LE, TLX_AUDIO_FORMAT_S16BE}) {
    SCOPED_TRACE(tlx_audio_format_to_string(format));
    const int width = tlx_audio_format_get_info(format)->width / 8;
    // Room for each possible sample once: 256 of one byte, or 65536 of two.
    Bytes in(width == 1 ? 256 : 65536 * 2);
    // For two-byte formats i / 2 is the sample and i & 1 picks its low byte, then its high one.
    // Read as big-endian, the same bytes still cover all 65536 values, only in another order.
    for (std::size_t i = 0; i < in.size(); ++i)
      in[i] = static_cast<std::uint8_t>(width == 1 ? i : (i / 2 >> (8 * (i & 1))));
    std::vector<float> samples(in.size() / width);
    unpack_samples<float>(format, in, std::span(samples));
    Bytes out(in.size());
    pack_samples<float>(format, samples, out);
    EXPECT_EQ(out, in);
  }
  // 24 bits still fit a float's mantissa; 32 bits need double.
  Bytes s24 = {0x01, 0x00, 0x80, 0xff, 0xff, 0x7f, 0x34, 0x12, 0xf0};
  // Three samples of three bytes: 0x800001, one above the minimum, 0x7fffff, the maximum, and the
  // negative 0xf01234.
  std::vector<float> f(3);
  unpack_samples<float>(TLX_AUDIO_FORMAT_S24LE, s24, std::span(f));
  Bytes back(9);
  pack_samples<float>(TLX_AUDIO_FORMAT_S24LE, f, back);
  EXPECT_EQ(back, s24);
  // The samples 0x80000001 and 0x7fffffff sit next to or at the ends of the range, where a float
  // would round their low bits away.
  Bytes s32 = {0x01, 0x00, 0x00, 0x80, 0xff, 0xff, 0xff, 0x7f};
  std::vector<double> d(2);
  unpack_samples<double>(TLX_AUDIO_FORMAT_S32LE, s32, std::span(d));
  Bytes back32(8);
  pack_samples<double>(TLX_AUDIO_FORMAT_S32LE, d, back32);
  EXPECT_EQ(back32, s32);
}

TEST(MixMatrix, DefaultMixes) {
  struct Case {
    const char *name;
    TlxAudioInfo in, out;
    std::vector<float> frame;     // one input frame
    std::vector<float> expected;  // the output frame
  };
  const guint64 fl_fr = 0x3, fc = 0x4, lfe = 0x8, rear = 0x30;
  // Stereo to mono averages: (0.5 - 0.25) / 2 = 0.125. In the 5.1 case equal inputs come out at
  // the same level, so the gains of each output must add up to 1. A centre with no counterpart in
  // a stereo source stays silent, and unpositioned channels are matched by index.
  const Case cases[] = {
      {"stereo to mono",
       layout(TLX_AUDIO_FORMAT_F32LE, 2),
       layout(TLX_AUDIO_FORMAT_F32LE, 1),
       {0.5f, -0.25f},
       {0.125f}},
      {"mono to stereo", layout(TLX_AUDIO_FORMAT_F32LE, 1), layout(TLX_AUDIO_FORMAT_F32LE, 2), {0.5f}, {0.5f, 0.5f}},
      {"stereo unchanged",
       layout(TLX_AUDIO_FORMAT_F32LE, 2, fl_fr),
       layout(TLX_AUDIO_FORMAT_F32LE, 2, fl_fr),
       {0.1f, 0.2f},
       {0.1f, 0.2f}},
      {"5.1 to stereo",
       layout(TLX_AUDIO_FORMAT_F32LE, 6, fl_fr | fc | lfe | rear),
       layout(TLX_AUDIO_FORMAT_F32LE, 2),
       {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f},
       {0.3f, 0.3f}},
      {"stereo to front pair and centre",
       layout(TLX_AUDIO_FORMAT_F32LE, 2),
       layout(TLX_AUDIO_FORMAT_F32LE, 3),
       {0.4f, -0.4f},
       {0.4f, -0.4f, 0.0f}},
      {"unpositioned, same count",
       layout(TLX_AUDIO_FORMAT_F32LE, 3, 0),
       layout(TLX_AUDIO_FORMAT_F32LE, 3, 0),
       {0.1f, 0.2f, 0.3f},
       {0.1f, 0.2f, 0.3f}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MixMatrix m = MixMatrix::for_layouts(c.in, c.out);
    std::vector<float> out(c.expected.size());
    m.apply(c.frame, std::span(out), 1);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-6) << i;
    for (int o = 0; o < m.out_channels(); ++o) {
      float sum = 0;
      // With inputs at full scale an output reaches the sum of its gains, so a sum of at most 1
      // keeps it in range. The slack allows for float rounding.
      for (int i = 0; i < m.in_channels(); ++i) sum += m.gain(o, i);
      EXPECT_LE(sum, 1.0f + 1e-6f) << "output " << o << " can clip";
    }
  }
}

TEST(Converter, ChangesFormatAndChannelsOverManyBlocks) {
  TlxAudioInfo in = layout(TLX_AUDIO_FORMAT_S16LE, 2), out = layout(TLX_AUDIO_FORMAT_U8, 1);
  Converter converter(in, out);
  EXPECT_FALSE(converter.is_passthrough());
  const std::size_t frames = 5000;  // more than one scratch block
  Bytes src(frames * 4), dst(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    // Each sample is a multiple of 256, so it fits U8 without rounding, and equal channels have
    // themselves as mean. Frame 3 holds 3 * 256 - 32768 = -32000, which is -125 in steps of 256
    // and 128 - 125 = 3 in U8.
    const std::int16_t left = static_cast<std::int16_t>((f % 256) * 256 - 32768), right = left;
    for (int c = 0; c < 2; ++c) {
      src[4 * f + 2 * c] = static_cast<std::uint8_t>(c == 0 ? left : right);
      src[4 * f + 2 * c + 1] = static_cast<std::uint8_t>((c == 0 ? left : right) >> 8);
    }
  }
  converter.convert(src, dst);
  for (std::size_t f = 0; f < frames; ++f) ASSERT_EQ(dst[f], f % 256) << f;
  EXPECT_TRUE(Converter(in, in).is_passthrough());
}

TEST(Converter, TakesAMixMatrixOfItsOwn) {
  TlxAudioInfo stereo = layout(TLX_AUDIO_FORMAT_S16LE, 2);
  MixMatrix swap(2, 2);
  // The output comes first, then the input: the left output takes the right input in full, and the
  // right output takes half of the left.
  swap.set_gain(0, 1, 1.0f);
  swap.set_gain(1, 0, 0.5f);
  Converter converter(stereo, stereo, swap);
  EXPECT_FALSE(converter.is_passthrough());
  Bytes in = {0x00, 0x10, 0x00, 0x40}, out(4);  // left 4096, right 16384
  converter.convert(in, out);
  EXPECT_EQ(out, (Bytes{0x00, 0x40, 0x00, 0x08}));  // left 16384, right 2048
  MixMatrix identity(2, 2);
  identity.set_gain(0, 0, 1.0f);
  identity.set_gain(1, 1, 1.0f);
  // A matrix given by the caller does not rule out passthrough; one that changes nothing still
  // counts as a plain copy.
  EXPECT_TRUE(Converter(stereo, stereo, identity).is_passthrough());
}

// S32 samples whose low bits all matter: the extremes, odd values next to
// them and a spread of others, as little-endian bytes.
Bytes s32_bytes(const std::vector<std::int32_t> &values) {
  Bytes bytes(values.size() * 4);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Shifting the unsigned form gives the same bytes for negative values and on hosts of either
    // byte order.
    const auto u = static_cast<std::uint32_t>(values[i]);
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<std::uint8_t>(u >> (8 * b));
  }
  return bytes;
}

// The inverse of s32_bytes: the bytes are joined in an unsigned word, lowest first, and only then
// read as signed.
std::vector<std::int32_t> s32_values(const Bytes &bytes) {
  std::vector<std::int32_t> values(bytes.size() / 4);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint32_t u = 0;
    for (int b = 0; b < 4; ++b) u |= static_cast<std::uint32_t>(bytes[4 * i + b]) << (8 * b);
    values[i] = static_cast<std::int32_t>(u);
  }
  return values;
}

// Nine hand-picked values come first and are returned even for a smaller count. The rest follow
// from a fixed start by unsigned arithmetic, which wraps by definition, so each run sees the same
// samples.
std::vector<std::int32_t> awkward_s32(std::size_t count) {
  std::vector<std::int32_t> v = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX, 0x12345679, -0x2468ace1};
  std::uint32_t x = 0x9e3779b9;
  while (v.size() < count) {
    x = x * 1664525u + 1013904223u;  // every bit of the word varies
    v.push_back(static_cast<std::int32_t>(x));
  }
  return v;
}

Bytes convert_all(const TlxAudioInfo &in, const TlxAudioInfo &out, const Bytes &bytes) {
  // Whole frames in, whole frames out: 24000 bytes of stereo S32 are 3000 frames of 8 bytes and
  // need 36000 bytes in three channels.
  Bytes result(bytes.size() / in.bpf * out.bpf);
  Converter(in, out).convert(bytes, result);
  return result;
}

// Wider than a float's mantissa: S32 keeps its low bits through F64, through
// a change of layout with gains of 1, and through a matrix that only moves
// channels.
TEST(Converter, KeepsEveryBitOfS32) {
  const std::vector<std::int32_t> values = awkward_s32(6000);  // several scratch blocks
  const Bytes s32 = s32_bytes(values);
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const TlxAudioInfo s32_info = layout(TLX_AUDIO_FORMAT_S32LE, channels);
    const TlxAudioInfo f64_info = layout(TLX_AUDIO_FORMAT_F64LE, channels);
    const Bytes f64 = convert_all(s32_info, f64_info, s32);
    std::vector<double> doubles(values.size());
    unpack_samples<double>(TLX_AUDIO_FORMAT_F64LE, f64, std::span(doubles));
    // Full scale is 2^31, so INT32_MIN must become exactly -1. A double's 53-bit mantissa holds
    // each 32-bit sample without rounding.
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(doubles[i], std::ldexp(values[i], -31)) << i;
    EXPECT_EQ(convert_all(f64_info, s32_info, f64), s32);
  }
  // Stereo into the front pair and centre of three channels: the pair as it
  // was, the centre silent.
  const Bytes three = convert_all(layout(TLX_AUDIO_FORMAT_S32LE, 2), layout(TLX_AUDIO_FORMAT_S32LE, 3), s32);
  const std::vector<std::int32_t> spread = s32_values(three);
  for (std::size_t f = 0; f < values.size() / 2; ++f) {
    ASSERT_EQ(spread[3 * f], values[2 * f]) << f;
    ASSERT_EQ(spread[3 * f + 1], values[2 * f + 1]) << f;
    ASSERT_EQ(spread[3 * f + 2], 0) << f;
  }
  const TlxAudioInfo stereo = layout(TLX_AUDIO_FORMAT_S32LE, 2);
  MixMatrix swap(2, 2);
  // Each output takes a single input at gain 1, so nothing is summed or scaled and the samples
  // must arrive bit for bit.
  swap.set_gain(0, 1, 1.0);
  swap.set_gain(1, 0, 1.0);
  Bytes swapped(s32.size());
  Converter(stereo, stereo, swap).convert(s32, swapped);
  const std::vector<std::int32_t> back = s32_values(swapped);
  for (std::size_t f = 0; f < values.size() / 2; ++f) {
    ASSERT_EQ(back[2 * f], values[2 * f + 1]) << f;
    ASSERT_EQ(back[2 * f + 1], values[2 * f]) << f;
  }
}

// Stereo to mono is the mean of the pair, rounded half away from zero, and
// mono to stereo copies it: the arithmetic of the integers, bit for bit.
TEST(Converter, S32DownmixIsTheRoundedMean) {
  const std::vector<std::int32_t> values = awkward_s32(5000);
  const TlxAudioInfo stereo = layout(TLX_AUDIO_FORMAT_S32LE, 2), mono = layout(TLX_AUDIO_FORMAT_S32LE, 1);
  const Bytes down = convert_all(stereo, mono, s32_bytes(values));
  const std::vector<std::int32_t> means = s32_values(down);
  const std::vector<std::int32_t> up = s32_values(convert_all(mono, stereo, down));
  for (std::size_t f = 0; f < values.size() / 2; ++f) {
    // The sum needs 64 bits: the first pair, INT32_MIN and INT32_MIN + 1, already overflows 32.
    const std::int64_t sum = std::int64_t{values[2 * f]} + values[2 * f + 1];
    // Integer division drops the fraction, so 1 is added to the magnitude first and the sign put
    // back after. The pair -1 and 0 has the mean -0.5 and gives -((1 + 1) / 2) = -1.
    const std::int64_t mean = sum >= 0 ? (sum + 1) / 2 : -((-sum + 1) / 2);
    ASSERT_EQ(means[f], mean) << values[2 * f] << " and " << values[2 * f + 1];
    ASSERT_EQ(up[2 * f], mean) << f;
    ASSERT_EQ(up[2 * f + 1], mean) << f;
  }
}

TEST(Gain, ScalesAndClipsEachFormat) {
  Bytes s16 = {0x00, 0x40, 0x00, 0xc0, 0x10, 0x00};  // 16384, -16384, 16
  // 16384 * 3 = 49152 stops at 32767 and its negative at -32768, while 16 becomes 48, or 0x30. The
  // gain works in place on the caller's bytes.
  apply_gain(TLX_AUDIO_FORMAT_S16LE, s16, 3.0);
  EXPECT_EQ(s16, (Bytes{0xff, 0x7f, 0x00, 0x80, 0x30, 0x00}));
  Bytes u8 = {0x80, 0xc0, 0x00};
  // U8 scales around its midpoint, not around 0: 0xc0 is 64 above 0x80 and ends 32 above it at
  // 0xa0, and 0x00 is 128 below and ends 64 below at 0x40.
  apply_gain(TLX_AUDIO_FORMAT_U8, u8, 0.5);
  EXPECT_EQ(u8, (Bytes{0x80, 0xa0, 0x40}));
  std::vector<float> f = {0.5f, -2.0f};
  Bytes fbytes(8);
  pack_samples<float>(TLX_AUDIO_FORMAT_F32LE, f, fbytes);
  // A gain of 0.25 is exact in binary, so the floats can be compared for equality.
  apply_gain(TLX_AUDIO_FORMAT_F32LE, fbytes, 0.25);
  unpack_samples<float>(TLX_AUDIO_FORMAT_F32LE, fbytes, std::span(f));
  EXPECT_EQ(f, (std::vector<float>{0.125f, -0.5f}));  // float is not clipped
  Bytes s32 = {0x01, 0x00, 0x00, 0x40};
  // 1073741825 * 1.5 = 1610612737.5, which rounds away from zero to 0x60000002. A float could not
  // hold the odd input and would lose that last step.
  apply_gain(TLX_AUDIO_FORMAT_S32LE, s32, 1.5);
  EXPECT_EQ(s32, (Bytes{0x02, 0x00, 0x00, 0x60}));  // 0x40000001 * 1.5 rounded, in full precision
}

}  // namespace
