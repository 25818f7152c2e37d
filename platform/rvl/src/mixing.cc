// Layer mixing arithmetic.
#include "mixing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace rvl::mix {

namespace {

// Sums audio layers in doubles and writes them back clipped, and blends video bytes with integer
// weights. For audio, the caller runs accumulate once per layer on the same accumulator and then
// store_clipped once; clipping only at the end lets loud layers cancel out first. The public
// functions pick a template by sample format, and load and save move each sample through memcpy,
// so the byte buffers need no alignment.
template <typename T>
T load(const guint8 *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void save(guint8 *p, T v) {
  std::memcpy(p, &v, sizeof v);
}

template <typename T>
void accumulate_ints(std::span<double> acc, const guint8 *src, double volume) {
  for (gsize i = 0; i < acc.size(); i++) {
    double v = static_cast<double>(load<T>(src + i * sizeof(T)));
    // Whole samples at unit volume stay whole, so a single layer comes out
    // exactly as it went in.
    acc[i] += volume == 1.0 ? v : std::nearbyint(v * volume);
  }
}

template <typename T>
void accumulate_floats(std::span<double> acc, const guint8 *src, double volume) {
  for (gsize i = 0; i < acc.size(); i++) acc[i] += static_cast<double>(load<T>(src + i * sizeof(T))) * volume;
}

// Clamping comes before the cast because converting an out-of-range double to an integer is
// undefined. For 16 bits, 30000 + 10000 = 40000 is stored as 32767.
template <typename T>
void store_ints(std::span<const double> acc, guint8 *dest) {
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
  for (gsize i = 0; i < acc.size(); i++) save<T>(dest + i * sizeof(T), static_cast<T>(std::clamp(acc[i], lo, hi)));
}

template <typename T>
void store_floats(std::span<const double> acc, guint8 *dest) {
  for (gsize i = 0; i < acc.size(); i++) save<T>(dest + i * sizeof(T), static_cast<T>(std::clamp(acc[i], -1.0, 1.0)));
}

}  // namespace

gsize sample_size(SampleFormat format) {
  switch (format) {
    case SampleFormat::kS16: return 2;
    case SampleFormat::kS32: return 4;
    case SampleFormat::kF32: return 4;
    case SampleFormat::kF64: return 8;
  }
  return 0;
}

// The size of acc sets the sample count, so src must hold acc.size() * sample_size(format) bytes.
// Values are added to what acc holds, so it has to be zeroed before the first layer.
void accumulate(std::span<double> acc, const guint8 *src, SampleFormat format, double volume) {
  switch (format) {
    case SampleFormat::kS16: accumulate_ints<gint16>(acc, src, volume); break;
    case SampleFormat::kS32: accumulate_ints<gint32>(acc, src, volume); break;
    case SampleFormat::kF32: accumulate_floats<float>(acc, src, volume); break;
    case SampleFormat::kF64: accumulate_floats<double>(acc, src, volume); break;
  }
}

void store_clipped(std::span<const double> acc, guint8 *dest, SampleFormat format) {
  switch (format) {
    case SampleFormat::kS16: store_ints<gint16>(acc, dest); break;
    case SampleFormat::kS32: store_ints<gint32>(acc, dest); break;
    case SampleFormat::kF32: store_floats<float>(acc, dest); break;
    case SampleFormat::kF64: store_floats<double>(acc, dest); break;
  }
}

// Only the shorter of the two lengths is touched.
void blend(std::span<guint8> dest, std::span<const guint8> src, double alpha) {
  gsize n = std::min(dest.size(), src.size());
  // Alpha becomes a weight from 0 to 255: 0.5 gives 127.5, rounded to 128.
  auto a = static_cast<guint>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255.0));
  if (a == 255) {
    std::memcpy(dest.data(), src.data(), n);
    return;
  }
  if (a == 0) return;
  // Adding 127 rounds the division to nearest. With a = 128, src 200 over dest 100 gives (25600 +
  // 12700 + 127) / 255 = 150.
  for (gsize i = 0; i < n; i++) dest[i] = static_cast<guint8>((src[i] * a + dest[i] * (255 - a) + 127) / 255);
}

}  // namespace rvl::mix
