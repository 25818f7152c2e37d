// Band-limited resampling with a polyphase table of Kaiser-windowed sincs.
#include "tlx/audio/audio_resample.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace tlx::audio {
namespace {

// The kernel works on blocks of 16 weights (two vectors of 8): rows of the
// table are padded to it with zero weights.
constexpr std::size_t kBlock = 16;
// Floats a table of one row per place may take; past it the rows sample a
// finer grid and outputs interpolate between two of them.
constexpr std::size_t kExactTableFloats = std::size_t{1} << 18;
constexpr std::uint64_t kMinGrid = 16, kMaxGrid = 1024;

// The modified Bessel function of the first kind, order 0, by its series.
double bessel_i0(double x) {
  double sum = 1, term = 1;
  const double q = x * x / 4;
  for (int k = 1; term > sum * 1e-17; ++k) {
    term *= q / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

// The lowpass the table samples: a sinc of cutoff (cycles per input frame)
// under a Kaiser window of half width half, at t input frames from the
// output's place.
struct Prototype {
  double cutoff;
  double half;
  double beta;
  double window_scale = 1 / bessel_i0(beta);

  double operator()(double t) const {
    if (std::abs(t) >= half) return 0;
    const double x = 2 * M_PI * cutoff * t;
    const double sinc = x == 0 ? 1 : std::sin(x) / x;
    const double r = t / half;
    return sinc * bessel_i0(beta * std::sqrt(1 - r * r)) * window_scale;
  }
};

// What a quality asks of the filter: zero crossings on each side at the
// lower rate, and the stopband attenuation in dB.
struct Design {
  int zero_crossings;
  double attenuation;
};
Design design_for(int quality) { return {8 + 6 * quality, 70.0 + 5.0 * quality}; }

// A Kaiser window of length taps (at the lower rate) reaching attenuation
// has a transition band this wide, in cycles per sample (Kaiser's formula).
double transition_width(const Design &d) { return (d.attenuation - 7.95) / (2.285 * 2 * M_PI * 2 * d.zero_crossings); }
double kaiser_beta(double attenuation) { return 0.1102 * (attenuation - 8.7); }

// Eight floats: the compiler maps it onto the machine's vector unit (two
// halves where it is narrower). Values of this type only live inside the
// kernels below, never in a call, whose ABI would depend on the unit.
using Vec = float __attribute__((vector_size(32)));

#define TLX_LOAD(v, p) std::memcpy(&(v), (p), sizeof(Vec))

// The weighted sum of n (a multiple of kBlock) samples, in two chains so
// that the additions overlap.
inline float dot(const float *x, const float *w, std::size_t n) {
  Vec a = {}, b = {};
  for (std::size_t k = 0; k < n; k += kBlock) {
    Vec x0, x1, w0, w1;
    TLX_LOAD(x0, x + k);
    TLX_LOAD(x1, x + k + 8);
    TLX_LOAD(w0, w + k);
    TLX_LOAD(w1, w + k + 8);
    a += x0 * w0;
    b += x1 * w1;
  }
  a += b;
  return ((a[0] + a[4]) + (a[1] + a[5])) + ((a[2] + a[6]) + (a[3] + a[7]));
}

// Two weighted sums of the same samples at once (for interpolated rows).
inline void dot2(const float *x, const float *w0, const float *w1, std::size_t n, float *s0, float *s1) {
  Vec a = {}, b = {};
  for (std::size_t k = 0; k < n; k += 8) {
    Vec v, u0, u1;
    TLX_LOAD(v, x + k);
    TLX_LOAD(u0, w0 + k);
    TLX_LOAD(u1, w1 + k);
    a += v * u0;
    b += v * u1;
  }
  *s0 = ((a[0] + a[4]) + (a[1] + a[5])) + ((a[2] + a[6]) + (a[3] + a[7]));
  *s1 = ((b[0] + b[4]) + (b[1] + b[5])) + ((b[2] + b[6]) + (b[3] + b[7]));
}

#undef TLX_LOAD

// Where the next output stands: its window's start in the history and its
// place past the window's centre.
struct Cursor {
  std::size_t pos;
  std::uint64_t frac;
};

struct Job {
  const std::vector<std::vector<float>> *history;
  std::size_t frames;  // in the history
  const float *table;
  std::size_t taps, stride;
  std::uint64_t out_rate, grid;
  std::size_t whole_step;  // in / out
  std::uint64_t frac_step;  // in % out
  int channels;
};

// Writes up to limit outputs whose windows lie in the history; the hot
// loop, built for the wider vector units as well where the machine has them.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
std::size_t
filter_outputs(const Job &job, Cursor &cursor, float *out, std::size_t limit) {
  std::size_t written = 0;
  const auto &history = *job.history;
  while (written < limit && cursor.pos + job.taps <= job.frames) {
    if (job.grid == 0) {
      const float *w = job.table + cursor.frac * job.stride;
      for (int c = 0; c < job.channels; ++c) *out++ = dot(history[c].data() + cursor.pos, w, job.stride);
    } else {
      const std::uint64_t place = cursor.frac * job.grid;
      const std::uint64_t row = place / job.out_rate;
      const float t = static_cast<float>(place % job.out_rate) / static_cast<float>(job.out_rate);
      const float *w0 = job.table + row * job.stride;
      for (int c = 0; c < job.channels; ++c) {
        float s0, s1;
        dot2(history[c].data() + cursor.pos, w0, w0 + job.stride, job.stride, &s0, &s1);
        *out++ = s0 + (s1 - s0) * t;
      }
    }
    ++written;
    // On by in / out frames, without a division or a branch (the carry
    // comes irregularly, and a mispredicted branch costs more than a dot).
    cursor.frac += job.frac_step;
    const std::uint64_t carry = cursor.frac >= job.out_rate;
    cursor.frac -= carry * job.out_rate;
    cursor.pos += job.whole_step + carry;
  }
  return written;
}

}  // namespace

Resampler::Resampler(int channels, int in_rate, int out_rate, int quality) : channels_(channels) {
  g_return_if_fail(channels >= 1 && in_rate >= 1 && out_rate >= 1);
  const std::uint64_t divisor = std::gcd(static_cast<std::uint64_t>(in_rate), static_cast<std::uint64_t>(out_rate));
  in_rate_ = static_cast<std::uint64_t>(in_rate) / divisor;
  out_rate_ = static_cast<std::uint64_t>(out_rate) / divisor;
  build_table(std::clamp(quality, kMinQuality, kMaxQuality));
  history_.assign(channels, {});
}

// Row r of the table holds the weights of the taps around an output at
// place r / rows past the centre frame (H - 1 into the window); the taps
// beyond 2H weigh nothing.
void Resampler::build_table(int quality) {
  if (in_rate_ == out_rate_) {  // a copy: weight 1 on the centre frame
    half_ = 1;
    taps_ = 2;
    stride_ = kBlock;
    grid_ = 0;
    table_.assign(stride_, 0.0f);
    table_[0] = 1.0f;
    return;
  }
  const Design d = design_for(quality);
  // Downsampling scales the filter to the output rate: the cutoff falls and
  // the window widens by the same factor.
  const double scale = std::min(1.0, static_cast<double>(out_rate_) / static_cast<double>(in_rate_));
  const double width = transition_width(d);
  half_ = static_cast<int>(std::ceil(d.zero_crossings / scale));
  taps_ = 2 * static_cast<std::size_t>(half_);
  stride_ = (taps_ + kBlock - 1) / kBlock * kBlock;
  // The stopband starts at the lower Nyquist frequency.
  const Prototype prototype{scale * (0.5 - width / 2), static_cast<double>(half_), kaiser_beta(d.attenuation)};
  std::uint64_t rows;
  if (out_rate_ * stride_ <= kExactTableFloats) {
    grid_ = 0;
    rows = out_rate_;
  } else {
    grid_ = std::clamp<std::uint64_t>(kExactTableFloats / stride_, kMinGrid, kMaxGrid);
    rows = grid_ + 1;  // the last row is the first one a frame later
  }
  const std::uint64_t per_frame = grid_ == 0 ? out_rate_ : grid_;
  table_.assign(rows * stride_, 0.0f);
  std::vector<double> row(taps_);
  for (std::uint64_t r = 0; r < rows; ++r) {
    const double place = static_cast<double>(r) / static_cast<double>(per_frame);
    double sum = 0;
    for (std::size_t k = 0; k < taps_; ++k) {
      row[k] = prototype(static_cast<double>(k) - (half_ - 1) - place);
      sum += row[k];
    }
    for (std::size_t k = 0; k < taps_; ++k) table_[r * stride_ + k] = static_cast<float>(row[k] / sum);
  }
}

std::size_t Resampler::max_output_frames(std::size_t in_frames) const {
  // The new frames complete the windows of outputs at most in_frames + 1
  // input frames apart.
  return static_cast<std::size_t>((static_cast<std::uint64_t>(in_frames) + 2) * out_rate_ / in_rate_ + 2);
}

// Output j has its window at pos_ + floor((frac_ + j * in) / out), which
// must end within the history: the count of j with
// frac_ + j * in < (frames - taps - pos_ + 1) * out.
std::size_t Resampler::output_frames(std::size_t in_frames) const {
  if (in_frames == 0) return 0;
  const std::size_t held = frames_ + in_frames + (primed_ ? 0 : static_cast<std::size_t>(half_ - 1));
  if (held + 1 <= pos_ + taps_) return 0;
  const std::uint64_t reach = static_cast<std::uint64_t>(held + 1 - pos_ - taps_) * out_rate_;
  if (reach <= frac_) return 0;
  return static_cast<std::size_t>((reach - frac_ + in_rate_ - 1) / in_rate_);
}

// The outputs left whose place, pos_ + H - 1 + (frac_ + j * in) / out, lies
// before the end of the input (frames_ in the history).
std::size_t Resampler::drain_frames() const {
  if (!primed_) return 0;
  const std::size_t centre = pos_ + static_cast<std::size_t>(half_ - 1);
  if (frames_ <= centre) return 0;
  const std::uint64_t reach = static_cast<std::uint64_t>(frames_ - centre) * out_rate_;
  if (reach <= frac_) return 0;
  return static_cast<std::size_t>((reach - frac_ + in_rate_ - 1) / in_rate_);
}

std::size_t Resampler::drain(std::span<float> out) {
  const std::size_t frames = std::min(drain_frames(), out.size() / channels_);
  std::size_t written = 0;
  if (frames > 0) {
    append_held(static_cast<std::size_t>(half_));
    written = produce(out.data(), frames);
  }
  reset();
  return written;
}

void Resampler::reset() {
  frames_ = 0;
  pos_ = 0;
  frac_ = 0;
  primed_ = false;
}

// Adds frames interleaved frames of in to the history, the spare frames
// after them zero (they meet zero weights, and must not be NaN).
void Resampler::append(std::span<const float> in, std::size_t frames) {
  if (!primed_) {
    // Before the stream, its first frame held: H - 1 copies of it.
    for (int c = 0; c < channels_; ++c) {
      history_[c].assign(static_cast<std::size_t>(half_ - 1) + frames + stride_, in[c]);
    }
    frames_ = static_cast<std::size_t>(half_ - 1);
    primed_ = true;
  }
  for (int c = 0; c < channels_; ++c) {
    std::vector<float> &h = history_[c];
    h.resize(std::max(h.size(), frames_ + frames + stride_));
    float *dst = h.data() + frames_;
    if (channels_ == 1) {
      std::memcpy(dst, in.data(), frames * sizeof(float));
    } else {
      for (std::size_t f = 0; f < frames; ++f) dst[f] = in[f * channels_ + c];
    }
    std::fill(dst + frames, dst + frames + stride_, 0.0f);
  }
  frames_ += frames;
}

// Past the end: the last frame again, frames times.
void Resampler::append_held(std::size_t frames) {
  for (int c = 0; c < channels_; ++c) {
    std::vector<float> &h = history_[c];
    const float last = h[frames_ - 1];
    h.resize(std::max(h.size(), frames_ + frames + stride_));
    std::fill(h.begin() + static_cast<std::ptrdiff_t>(frames_),
              h.begin() + static_cast<std::ptrdiff_t>(frames_ + frames), last);
    std::fill(h.begin() + static_cast<std::ptrdiff_t>(frames_ + frames),
              h.begin() + static_cast<std::ptrdiff_t>(frames_ + frames + stride_), 0.0f);
  }
  frames_ += frames;
}

std::size_t Resampler::produce(float *out, std::size_t limit) {
  const Job job{&history_, frames_, table_.data(), taps_, stride_, out_rate_, grid_,
                static_cast<std::size_t>(in_rate_ / out_rate_), in_rate_ % out_rate_, channels_};
  Cursor cursor{pos_, frac_};
  const std::size_t written = filter_outputs(job, cursor, out, limit);
  pos_ = cursor.pos;
  frac_ = cursor.frac;
  return written;
}

// Drops the frames no output needs any more.
void Resampler::compact() {
  const std::size_t keep = frames_ - std::min(pos_, frames_);
  for (auto &h : history_) {
    std::memmove(h.data(), h.data() + (frames_ - keep), (keep + stride_) * sizeof(float));
  }
  pos_ -= frames_ - keep;
  frames_ = keep;
}

std::size_t Resampler::process(std::span<const float> in, std::span<float> out) {
  const std::size_t frames = in.size() / channels_;
  if (frames == 0) return 0;
  append(in, frames);
  const std::size_t written = produce(out.data(), out.size() / channels_);
  compact();
  return written;
}

}  // namespace tlx::audio
