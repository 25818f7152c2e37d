// Sample format conversion, channel mixing and gain.
#include "tlx/audio/audio_convert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

namespace tlx::audio {
namespace {

// Fixed-width little- and big-endian loads and stores.
inline std::int32_t load_le16(const std::uint8_t *p) { return static_cast<std::int16_t>(p[0] | (p[1] << 8)); }
// The cast to 16 bits is what brings in the sign: bytes FF FE make 0xFFFE, which becomes -2 and
// not 65534.
inline std::int32_t load_be16(const std::uint8_t *p) { return static_cast<std::int16_t>((p[0] << 8) | p[1]); }
// No 24-bit type exists to extend the sign, so the value is moved to the top of a 32-bit word and
// shifted back down arithmetically. Bytes FE FF FF make 0xFFFFFE, then 0xFFFFFE00, then -2.
inline std::int32_t load_le24(const std::uint8_t *p) {
  std::uint32_t u = p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
  return static_cast<std::int32_t>(u << 8) >> 8;
}
// Copied with memcpy because p points into a byte buffer and need not be aligned for a 32-bit
// read.
inline std::int32_t load_le32(const std::uint8_t *p) {
  std::uint32_t u;
  std::memcpy(&u, p, 4);
  return static_cast<std::int32_t>(GUINT32_FROM_LE(u));
}
// The narrow stores keep just the low bytes of v, so v must already lie in the target's range.
// to_int sees to that by clipping.
inline void store_le16(std::uint8_t *p, std::int32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void store_be16(std::uint8_t *p, std::int32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
inline void store_le24(std::uint8_t *p, std::int32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
}
inline void store_le32(std::uint8_t *p, std::int32_t v) {
  std::uint32_t u = GUINT32_TO_LE(static_cast<std::uint32_t>(v));
  std::memcpy(p, &u, 4);
}

// Scales a full-scale value to an integer of bits bits: clipped, then
// rounded half away from zero. The arithmetic is in T, except that 32-bit
// targets use double, whose 53 bits hold every such integer.
template <typename T, int Bits>
inline std::int32_t to_int(T x) {
  using W = std::conditional_t<(Bits > 24), double, T>;
  // Full scale as a power of two, 32768 for 16 bits. Multiplying by it changes only the exponent,
  // so no precision is lost before the rounding.
  constexpr W scale = static_cast<W>(std::int64_t{1} << (Bits - 1));
  W v = static_cast<W>(x) * scale;
  // Clipping has to come before the cast, since converting an out-of-range floating point value to
  // an integer is undefined. The top is one step lower than the bottom: at 16 bits an input of 1.0
  // gives 32768 and is held at 32767, while -1.0 gives -32768 exactly.
  v = std::clamp(v, -scale, scale - 1);
  // The cast drops the fraction towards zero, so adding a half with the sign of v rounds halves
  // outwards: 2.5 becomes 3 and -2.5 becomes -3. At the clipped top, 32767.5 still drops back to
  // 32767.
  return static_cast<std::int32_t>(v + (v >= 0 ? W(0.5) : W(-0.5)));
}

// The reciprocal of a power of two is exact, so multiplying by it gives the same result as the
// division.
template <typename T, int Bits>
constexpr T kInvScale = T(1) / static_cast<T>(std::int64_t{1} << (Bits - 1));

// IEEE floats of Stored (float or double) kept little-endian, as Bits
// (the unsigned integer of the same size) for the byte order.
template <typename Stored, typename Bits, typename T>
void unpack_ieee(std::span<const std::uint8_t> in, T *out) {
  // Bytes at the end that do not make up a whole sample are ignored.
  const std::size_t n = in.size() / sizeof(Stored);
  if constexpr (std::is_same_v<Stored, T> && G_BYTE_ORDER == G_LITTLE_ENDIAN) {  // the bytes as they are
    std::memcpy(out, in.data(), n * sizeof(Stored));
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    Bits u;
    std::memcpy(&u, in.data() + sizeof(Stored) * i, sizeof(Stored));
    u = sizeof(Bits) == 4 ? GUINT32_FROM_LE(u) : GUINT64_FROM_LE(u);
    Stored f;
    std::memcpy(&f, &u, sizeof(Stored));
    // Widening F32 to double is exact, while narrowing F64 to float rounds. Converter avoids that
    // narrowing by choosing double when either side is F64.
    out[i] = static_cast<T>(f);
  }
}

// The mirror of unpack_ieee. Nothing is clipped here, so values beyond 1.0 survive in the float
// formats and are cut only when an integer format is written.
template <typename Stored, typename Bits, typename T>
void pack_ieee(std::span<const T> in, std::uint8_t *out) {
  if constexpr (std::is_same_v<Stored, T> && G_BYTE_ORDER == G_LITTLE_ENDIAN) {
    std::memcpy(out, in.data(), in.size() * sizeof(Stored));
    return;
  }
  for (std::size_t i = 0; i < in.size(); ++i) {
    Stored f = static_cast<Stored>(in[i]);
    Bits u;
    std::memcpy(&u, &f, sizeof(Stored));
    u = sizeof(Bits) == 4 ? GUINT32_TO_LE(u) : GUINT64_TO_LE(u);
    std::memcpy(out + sizeof(Stored) * i, &u, sizeof(Stored));
  }
}

// Gives 0 for an unknown format. Callers must test for that before they divide by it.
int bytes_per_sample(TlxAudioFormat format) {
  const TlxAudioFormatInfo *info = tlx_audio_format_get_info(format);
  return info ? info->width / 8 : 0;
}

}  // namespace

template <typename T>
void unpack_samples(TlxAudioFormat format, std::span<const std::uint8_t> in, std::span<T> out) {
  const int width = bytes_per_sample(format);
  // The order of the two conditions matters: width is tested first so that the division is not
  // reached with 0. On failure GLib logs a critical message and out is left as it was.
  g_return_if_fail(width > 0 && out.size() >= in.size() / width);
  const std::size_t n = in.size() / width;
  const std::uint8_t *p = in.data();
  T *o = out.data();
  switch (format) {
    case TLX_AUDIO_FORMAT_S16LE:
      for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<T>(load_le16(p + 2 * i)) * kInvScale<T, 16>;
      break;
    case TLX_AUDIO_FORMAT_S16BE:
      for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<T>(load_be16(p + 2 * i)) * kInvScale<T, 16>;
      break;
    case TLX_AUDIO_FORMAT_S24LE:
      for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<T>(load_le24(p + 3 * i)) * kInvScale<T, 24>;
      break;
    case TLX_AUDIO_FORMAT_S32LE:
      for (std::size_t i = 0; i < n; ++i) {
        // Scaled in double even when T is float, since a float could not hold all 32 bits of the
        // integer. With T float the value is then rounded once, at the end.
        o[i] = static_cast<T>(static_cast<double>(load_le32(p + 4 * i)) * kInvScale<double, 32>);
      }
      break;
    case TLX_AUDIO_FORMAT_F32LE: unpack_ieee<float, std::uint32_t>(in, o); break;
    case TLX_AUDIO_FORMAT_F64LE: unpack_ieee<double, std::uint64_t>(in, o); break;
    case TLX_AUDIO_FORMAT_U8:
      // Silence at 128 maps to 0, the lowest byte 0 to -1.0 and the highest, 255, to 127/128.
      for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<T>(static_cast<int>(p[i]) - 128) * kInvScale<T, 8>;
      break;
    default: break;
  }
}

template <typename T>
void pack_samples(TlxAudioFormat format, std::span<const T> in, std::span<std::uint8_t> out) {
  const int width = bytes_per_sample(format);
  // Dividing the size of out, instead of multiplying the sample count by width, keeps the
  // comparison free of overflow.
  g_return_if_fail(width > 0 && out.size() / width >= in.size());
  const std::size_t n = in.size();
  std::uint8_t *p = out.data();
  const T *x = in.data();
  switch (format) {
    case TLX_AUDIO_FORMAT_S16LE:
      for (std::size_t i = 0; i < n; ++i) store_le16(p + 2 * i, to_int<T, 16>(x[i]));
      break;
    case TLX_AUDIO_FORMAT_S16BE:
      for (std::size_t i = 0; i < n; ++i) store_be16(p + 2 * i, to_int<T, 16>(x[i]));
      break;
    case TLX_AUDIO_FORMAT_S24LE:
      for (std::size_t i = 0; i < n; ++i) store_le24(p + 3 * i, to_int<T, 24>(x[i]));
      break;
    case TLX_AUDIO_FORMAT_S32LE:
      for (std::size_t i = 0; i < n; ++i) store_le32(p + 4 * i, to_int<T, 32>(x[i]));
      break;
    case TLX_AUDIO_FORMAT_F32LE: pack_ieee<float, std::uint32_t>(in, p); break;
    case TLX_AUDIO_FORMAT_F64LE: pack_ieee<double, std::uint64_t>(in, p); break;
    case TLX_AUDIO_FORMAT_U8:
      // to_int gives -128 to 127, so the shift by 128 lands in 0 to 255 and the cast loses
      // nothing.
      for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(to_int<T, 8>(x[i]) + 128);
      break;
    default: break;
  }
}

// The template bodies are visible only in this source file, so the two sample types that the
// header allows are instantiated here for other files to link against.
template void unpack_samples<float>(TlxAudioFormat, std::span<const std::uint8_t>, std::span<float>);
template void unpack_samples<double>(TlxAudioFormat, std::span<const std::uint8_t>, std::span<double>);
template void pack_samples<float>(TlxAudioFormat, std::span<const float>, std::span<std::uint8_t>);
template void pack_samples<double>(TlxAudioFormat, std::span<const double>, std::span<std::uint8_t>);

// All gains start at 0, so an output that is given none stays silent. float_gains_ takes its size
// from gains_, which works because gains_ is declared first in the class and so is built first.
MixMatrix::MixMatrix(int in_channels, int out_channels)
    : in_(in_channels),
      out_(out_channels),
      gains_(static_cast<std::size_t>(in_channels) * out_channels, 0.0),
      float_gains_(gains_.size(), 0.0f) {}

namespace {

// The output channel with the same position as input channel i, or -1.
int same_position(const TlxAudioInfo &in, int i, const TlxAudioInfo &out) {
  // One unpositioned side is enough to rule out matching, as its entries do not say where a
  // channel belongs.
  if ((in.flags | out.flags) & TLX_AUDIO_FLAG_UNPOSITIONED) return -1;
  for (int o = 0; o < out.channels; ++o) {
    if (out.position[o] == in.position[i]) return o;
  }
  return -1;
}

// Scales each row whose gains add up to more than 1 down to 1.
void normalise_rows(MixMatrix &m) {
  for (int o = 0; o < m.out_channels(); ++o) {
    double sum = 0;
    for (int i = 0; i < m.in_channels(); ++i) sum += m.gain(o, i);
    if (sum <= 1.0) continue;
    for (int i = 0; i < m.in_channels(); ++i) m.set_gain(o, i, m.gain(o, i) / sum);
  }
}

}  // namespace

MixMatrix MixMatrix::for_layouts(const TlxAudioInfo &in, const TlxAudioInfo &out) {
  MixMatrix m(in.channels, out.channels);
  // Tested before the case of one input, so mono to mono comes out as a single gain of 1, the
  // identity. Stereo gives 0.5 and 0.5.
  if (out.channels == 1) {
    for (int i = 0; i < in.channels; ++i) m.set_gain(0, i, 1.0 / in.channels);
    return m;
  }
  if (in.channels == 1) {
    for (int o = 0; o < out.channels; ++o) m.set_gain(o, 0, 1.0);
    return m;
  }
  std::vector<bool> placed(in.channels, false);
  // First pass: every input that has a counterpart goes there with gain 1. With unpositioned
  // layouts of equal size each channel keeps its index, which makes the matrix the identity.
  for (int i = 0; i < in.channels; ++i) {
    int o = same_position(in, i, out);
    if (o < 0 && in.channels == out.channels && same_position(in, 0, out) < 0) o = i;  // unpositioned: by index
    if (o >= 0) {
      m.set_gain(o, i, 1.0);
      placed[i] = true;
    }
  }
  // Second pass: inputs without a place are dealt to the outputs in turn, starting at output 0.
  // For 5.1 to stereo the front pair is already placed, then centre goes left, LFE right, rear
  // left to the left and rear right to the right. Each row then holds three gains of 1, which
  // normalise_rows turns into 1/3.
  int next = 0;
  for (int i = 0; i < in.channels; ++i) {
    if (placed[i]) continue;
    m.set_gain(next, i, 1.0);
    next = (next + 1) % out.channels;
  }
  normalise_rows(m);
  return m;
}

// The exact comparison is intended for gains set to literal 1 and 0. A gain even slightly off 1
// counts as a real mix, so Converter will not skip it.
bool MixMatrix::is_identity() const {
  if (in_ != out_) return false;
  for (int o = 0; o < out_; ++o) {
    for (int i = 0; i < in_; ++i) {
      if (gain(o, i) != (o == i ? 1.0 : 0.0)) return false;
    }
  }
  return true;
}

namespace {

// out = gains * in, frame by frame; gains holds out rows of in gains.
template <typename T>
void mix_frames(const T *gains, int in, int out, const T *x, T *y, std::size_t frames) {
  if (in == 2 && out == 1) {  // the common downmix, kept free of the inner loops
    const T a = gains[0], b = gains[1];
    for (std::size_t f = 0; f < frames; ++f) y[f] = a * x[2 * f] + b * x[2 * f + 1];
    return;
  }
  for (std::size_t f = 0; f < frames; ++f) {
    for (int o = 0; o < out; ++o) {
      const T *row = gains + static_cast<std::size_t>(o) * in;
      T sum = 0;
      for (int i = 0; i < in; ++i) sum += row[i] * x[i];
      y[o] = sum;
    }
    x += in;
    y += out;
  }
}

}  // namespace

void MixMatrix::apply(std::span<const float> in, std::span<float> out, std::size_t frames) const {
  // Spans may be longer than needed, and only the first frames frames are used. Converter relies
  // on this when it passes its whole scratch block as out.
  g_return_if_fail(in.size() >= frames * in_ && out.size() >= frames * out_);
  mix_frames(float_gains_.data(), in_, out_, in.data(), out.data(), frames);
}

void MixMatrix::apply(std::span<const double> in, std::span<double> out, std::size_t frames) const {
  g_return_if_fail(in.size() >= frames * in_ && out.size() >= frames * out_);
  mix_frames(gains_.data(), in_, out_, in.data(), out.data(), frames);
}

namespace {

// True for the formats whose samples a float cannot hold exactly (S32, F64).
bool needs_double(TlxAudioFormat format) {
  // S24 is not listed because its samples fit the 24-bit mantissa of a float.
  return format == TLX_AUDIO_FORMAT_S32LE || format == TLX_AUDIO_FORMAT_F64LE;
}

}  // namespace

Converter::Converter(const TlxAudioInfo &in, const TlxAudioInfo &out)
    : Converter(in, out, MixMatrix::for_layouts(in, out)) {}

// Both infos must have a format set, since finfo is dereferenced here and again in
// convert_through. They are copied, so the caller's structures need not outlive the converter.
Converter::Converter(const TlxAudioInfo &in, const TlxAudioInfo &out, MixMatrix matrix)
    : in_(in), out_(out), matrix_(std::move(matrix)) {
  g_return_if_fail(matrix_.in_channels() == in.channels && matrix_.out_channels() == out.channels);
  passthrough_ = tlx_audio_info_is_equal(&in, &out) && matrix_.is_identity();
  wide_ = needs_double(in.finfo->format) || needs_double(out.finfo->format);
}

// Does not look at passthrough_: a caller that wants to skip the work for identical layouts has to
// ask is_passthrough() itself. The scratch blocks are local to each call and no member changes.
void Converter::convert(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const {
  if (wide_) {
    convert_through<double>(in, out);
  } else {
    convert_through<float>(in, out);
  }
}

template <typename T>
void Converter::convert_through(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const {
  constexpr std::size_t kBlockSamples = 4096;  // 64 frames of 64 channels
  std::array<T, kBlockSamples> unpacked;
  std::array<T, kBlockSamples> mixed;
  // Sized by the larger channel count so that a block fits both arrays. From 2 to 6 channels that
  // is 4096 / 6 = 682 frames, which fill 1364 samples of unpacked and 4092 of mixed.
  const std::size_t block_frames = kBlockSamples / std::max(in_.channels, out_.channels);
  const std::size_t frames = in.size() / in_.bpf;
  g_return_if_fail(out.size() >= frames * out_.bpf);
  const TlxAudioFormat in_format = in_.finfo->format, out_format = out_.finfo->format;
  // Worked out once for the whole call, as is_identity() walks the entire matrix.
  const bool mix = !matrix_.is_identity();
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(block_frames, frames - done);
    const std::size_t in_samples = n * in_.channels;
    unpack_samples<T>(in_format, in.subspan(done * in_.bpf, n * in_.bpf), std::span(unpacked));
    // A view of the samples to be packed. It stays on unpacked when no mix is needed and moves to
    // mixed otherwise, so the identity case costs no extra copy.
    std::span<const T> result(unpacked.data(), in_samples);
    if (mix) {
      matrix_.apply(result, std::span(mixed), n);
      result = std::span<const T>(mixed.data(), n * out_.channels);
    }
    pack_samples<T>(out_format, result, out.subspan(done * out_.bpf, n * out_.bpf));
    done += n;
  }
}

// Works in place: each block is unpacked into samples before the same bytes are overwritten. The
// channel count is not needed because every sample gets the same factor, so blocks may split a
// frame. An S16 sample of 20000 at volume 2.0 becomes 40000 and is clipped to 32767, while float
// formats keep values beyond full scale.
void apply_gain(TlxAudioFormat format, std::span<std::uint8_t> data, double volume) {
  const int width = bytes_per_sample(format);
  g_return_if_fail(width > 0);
  // Unity gain leaves the data untouched and saves the round trip through double.
  if (volume == 1.0) return;
  constexpr std::size_t kBlock = 1024;
  std::array<double, kBlock> samples;
  const std::size_t total = data.size() / width;
  for (std::size_t done = 0; done < total;) {
    const std::size_t n = std::min(kBlock, total - done);
    auto bytes = data.subspan(done * width, n * width);
    unpack_samples<double>(format, bytes, std::span(samples));
    for (std::size_t i = 0; i < n; ++i) samples[i] *= volume;
    pack_samples<double>(format, std::span<const double>(samples.data(), n), bytes);
    done += n;
  }
}

}  // namespace tlx::audio
