#include "frame_ops.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tranzo {

namespace {

struct Span {
  int64_t begin;
  int64_t end;
  bool empty() const { return begin >= end; }
  // Negative for a reversed span, so test empty() before casting this to size_t.
  int64_t size() const { return end - begin; }
};

// Clamps each end on one side only, so a range wholly outside comes out reversed: [12, 20) with
// limit 10 becomes [12, 10), which empty() catches.
Span clamp_span(int64_t begin, int64_t end, int64_t limit) {
  if (begin < 0) begin = 0;
  if (end > limit) end = limit;
  return {begin, end};
}

// An offset in pixels, not bytes. Both coordinates must already be clamped, as a negative one
// would wrap in the cast.
size_t index(const Frames &f, int64_t y, int64_t x) {
  return static_cast<size_t>(y) * static_cast<size_t>(f.w) + static_cast<size_t>(x);
}

constexpr int64_t kLine = 64 / 4;  // pixels per cache line, or less

// Output frames at least this large go past the caches anyway: their long
// copies store around them (as memcpy does for a whole frame), which saves
// reading each output line in before it is overwritten.
constexpr size_t kStreamedFrame = size_t{4} << 20;

bool streamed(const Frames &f) {
  return static_cast<size_t>(f.w) * static_cast<size_t>(f.h) * 4 >= kStreamedFrame;
}

// Asks early for pixels [begin, end) of the next row's run (none on the
// last row). Inlined always: the compiler takes a function that only
// prefetches for one without effect, and drops the calls to it.
[[gnu::always_inline]] inline void ask_ahead(const uint32_t *next, size_t begin, size_t end) {
  if (next != nullptr)
    for (size_t i = begin; i < end; i += kLine) __builtin_prefetch(next + i);
}

#if defined(__SSE2__)
// One cache line of `to` (aligned), with stores that bypass the caches.
void stream_line(uint32_t *to, const uint32_t *from) {
  for (size_t k = 0; k < kLine; k += 4)
    _mm_stream_si128(reinterpret_cast<__m128i *>(to + k),
                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + k)));
}
#else
// Without the vector unit nothing is streamed (see stores_for below); the
// writer's buffered path, built all the same, stores its lines plainly.
void stream_line(uint32_t *to, const uint32_t *from) { std::memcpy(to, from, kLine * 4); }
#endif

// The runs of a moved picture that leaves out a good part of each row
// (512 bytes or more beside a run of 512 bytes or more): the hardware,
// following a run's lines upwards, goes on fetching lines past its end (after
// a frame, they are found in the cache), which the frame never uses; at 1080p
// such rows take a third longer than a copy of the same bytes laid out
// without gaps. Taken from both ends at once, line by line, the run's two
// sweeps end where they meet, so what is fetched past either end is the
// other's. (Measured faster by 2 to 5 points of memcpy's speed for the
// slides and pushes at 1080p. At 4K it moved them by -4 to +9 points from
// one batch to the next, +1 on average: within the noise there. Slower for
// the wipes' runs beside their bands, which keep the upward sweep.)
constexpr size_t kBothEndsRun = 8 * kLine;
constexpr size_t kBothEndsLeftOut = 128;

void stream_lines_from_both_ends(uint32_t *to, const uint32_t *from, const uint32_t *next,
                                 size_t n) {
  auto line = [&](size_t i) {
    if (next != nullptr) __builtin_prefetch(next + i);
    stream_line(to + i, from + i);
  };
  size_t low = 0, high = n;
  while (high - low >= 2 * kLine) {
    high -= kLine;
    line(high);
    line(low);
    low += kLine;
  }
  if (low < high) line(low);
}

// Streams n pixels (whole lines; `to` aligned), each line after asking for
// its counterpart in the next row (none on the last): a run of a few
// thousand bytes is over before the hardware has learnt to fetch it ahead.
// One line asked for per line stored keeps the requests a row ahead without
// the bursts that asking for a whole piece at a time makes. (Measured faster
// than pieces of 2 KiB each after asking for the next row's, which was
// faster than pieces of 1 or 4 KiB, at 1080p and at 4K.)
// With from_both_ends, a run of kBothEndsRun or more is taken from both
// ends (above).
void stream_lines(uint32_t *to, const uint32_t *from, const uint32_t *next, size_t n,
                  bool from_both_ends = false) {
  if (from_both_ends && n >= kBothEndsRun)
    stream_lines_from_both_ends(to, from, next, n);
  else if (next != nullptr)
    for (size_t i = 0; i < n; i += kLine) {
      __builtin_prefetch(next + i);
      stream_line(to + i, from + i);
    }
  else
    for (size_t i = 0; i < n; i += kLine) stream_line(to + i, from + i);
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
// The same with 256-bit stores, where the processor has them: they took the
// horizontal slides and pushes from 72-80 % of memcpy's speed to 80-90 % at
// 4K, and (with their runs streamed so at 1080p too, in place of the
// writer's buffer) from 76-86 % to 80-92 % at 1080p, in runs interleaved
// with the 128-bit build. (The sweep from both ends written as one loop that
// picks each line's place measured a few points slower than the paired
// steps below.)
#define TRANZO_WIDE __attribute__((target("avx2")))

TRANZO_WIDE inline void stream_line_wide(uint32_t *to, const uint32_t *from, const uint32_t *next) {
  if (next != nullptr) __builtin_prefetch(next);
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + 8));
  _mm256_stream_si256(reinterpret_cast<__m256i *>(to), low);
  _mm256_stream_si256(reinterpret_cast<__m256i *>(to + 8), high);
}

TRANZO_WIDE void stream_lines_wide(uint32_t *to, const uint32_t *from, const uint32_t *next,
                                   size_t n, bool from_both_ends) {
  auto ahead = [next](size_t i) { return next != nullptr ? next + i : nullptr; };
  if (!from_both_ends || n < kBothEndsRun) {
    for (size_t i = 0; i < n; i += kLine) stream_line_wide(to + i, from + i, ahead(i));
    return;
  }
  size_t low = 0, high = n;
  while (high - low >= 2 * kLine) {
    high -= kLine;
    stream_line_wide(to + high, from + high, ahead(high));
    stream_line_wide(to + low, from + low, ahead(low));
    low += kLine;
  }
  if (low < high) stream_line_wide(to + low, from + low, ahead(low));
}
#undef TRANZO_WIDE
#elif defined(__SSE2__)
void stream_lines_wide(uint32_t *to, const uint32_t *from, const uint32_t *next, size_t n,
                       bool from_both_ends) {
  stream_lines(to, from, next, n, from_both_ends);
}
#endif

#if defined(__SSE2__)
// Whether the processor has the 256-bit stores, as the band blends find it.
bool wide() { return detail::widest_vectors() != detail::Vectors::kBaseline; }
#endif

#if defined(__SSE2__)
// Copies a run of n pixels, its whole cache lines streamed. The partial
// lines at either end take plain stores: a line written partly each way is
// slow.
void stream_run(uint32_t *to, const uint32_t *from, const uint32_t *next, size_t n,
                bool from_both_ends) {
  const size_t head = std::min(n, ((64 - (reinterpret_cast<uintptr_t>(to) & 63)) & 63) / 4);
  ask_ahead(next, 0, head);
  std::memcpy(to, from, head * 4);
  const size_t whole = (n - head) / kLine * kLine;
  (wide() ? stream_lines_wide : stream_lines)(to + head, from + head,
                                              next != nullptr ? next + head : nullptr, whole,
                                              from_both_ends);
  const size_t done = head + whole;
  ask_ahead(next, done, n);
  std::memcpy(to + done, from + done, (n - done) * 4);
}
#endif

#if defined(__SSE2__)
constexpr bool kCanStream = true;
#else
constexpr bool kCanStream = false;
#endif

// Input 1 darkened: the first three bytes of each pixel in memory order (the
// low three of a little-endian word, the high three of a big-endian one)
// shifted right by 2, the fourth (alpha) kept.
void darken_run(uint32_t *to, const uint32_t *from, size_t n) {
  constexpr bool kLittle = std::endian::native == std::endian::little;
  constexpr uint32_t kKeep = kLittle ? 0xFF000000u : 0x000000FFu;
  constexpr uint32_t kDarken = kLittle ? 0x003F3F3Fu : 0x3F3F3F00u;
  for (size_t k = 0; k < n; ++k) {
    const uint32_t px = from[k];
    to[k] = kLittle ? (((px >> 2) & kDarken) | (px & kKeep))
                    : ((((px & ~kKeep) >> 2) & kDarken) | (px & kKeep));
  }
}

// The strip of a horizontal slide is a short run of its own on each row,
// which the hardware does not fetch ahead: its lines would miss each time.
// Pixels [i, i + n) of row y; the output's too when it takes plain stores.
// Inlined always, as ask_ahead.
[[gnu::always_inline]] inline void ask_for_strip(const Frames &f, int64_t y, size_t i, size_t n,
                                                 bool output) {
  if (y + 1 >= f.h) return;
  ask_ahead(f.in1 + i + f.w, 0, n);
  if (output)
    for (size_t k = 0; k < n; k += kLine) __builtin_prefetch(f.out + i + f.w + k, 1);
}

// Columns [x0, x1) of row y of a and b (and of the output, when it takes
// plain stores: streamed lines are never read). Inlined always, as
// ask_ahead.
[[gnu::always_inline]] inline void ask_for_band(const Frames &f, const uint32_t *a,
                                                const uint32_t *b, int64_t y, int64_t x0,
                                                int64_t x1, bool output) {
  if (y < 0 || y >= f.h) return;
  Span cols = clamp_span(x0, x1, f.w);
  if (cols.empty()) return;
  const size_t begin = index(f, y, cols.begin), end = index(f, y, cols.end - 1);
  for (size_t i = begin; i <= end; i += kLine) {
    __builtin_prefetch(a + i);
    __builtin_prefetch(b + i);
    if (output) __builtin_prefetch(f.out + i, 1);
  }
  // The last line, which the steps above may pass over.
  __builtin_prefetch(a + end);
  __builtin_prefetch(b + end);
  if (output) __builtin_prefetch(f.out + end, 1);
}

// Copies a run of n pixels of one row, asking early for the same run of the
// next row (none on the last): a run of a few thousand bytes is over before
// the hardware has learnt to fetch it ahead, and each row's run starts far
// from the last. A large frame's runs are streamed (above). Otherwise short
// rows (up to 8 KiB, a 1080p frame's) are copied in pieces of 2 KiB, each
// after asking for its counterpart, so that the requests keep a row ahead; a
// long row's run is copied whole after asking for the first piece of the
// next one, the hardware taking over from there, unless source and
// destination stand at different offsets within a cache line (a shifted
// picture): a long copy between such addresses runs well below the speed of
// the same copy in pieces of 2 KiB.
// Measured on frames rotated through memory, as the benchmark does.
void copy_run(uint32_t *to, const uint32_t *from, const uint32_t *next, size_t n, size_t row,
              bool stream, bool from_both_ends = false) {
#if defined(__SSE2__)
  if (stream) {
    stream_run(to, from, next, n, from_both_ends);
    return;
  }
#else
  (void)stream;
  (void)from_both_ends;
#endif
  constexpr size_t kPiece = 512;
  constexpr size_t kShortRow = 2048;
  const bool same_line_offset =
      ((reinterpret_cast<uintptr_t>(to) ^ reinterpret_cast<uintptr_t>(from)) % 64) == 0;
  if (row > kShortRow && same_line_offset) {
    ask_ahead(next, 0, std::min(n, kPiece));
    std::memcpy(to, from, n * 4);
    return;
  }
  size_t done = 0;
  for (; n - done > kPiece; done += kPiece) {
    ask_ahead(next, done, done + kPiece);
    std::memcpy(to + done, from + done, kPiece * 4);
  }
  ask_ahead(next, done, n);
  std::memcpy(to + done, from + done, (n - done) * 4);
}

// Columns [x0, x1) of row y of the output and where they come from: columns
// [x0 + dx, x1 + dx) of the same row of src, and of the next row (none on
// the last). Source columns outside the frame are never read (the
// destination range shrinks instead). False when nothing is left.
struct Run {
  uint32_t *to;
  const uint32_t *from, *next;
  size_t n;
};

bool row_run(const Frames &f, const uint32_t *src, int64_t y, int64_t x0, int64_t x1, int64_t dx,
             Run &run) {
  if (y < 0 || y >= f.h) return false;
  Span cols = clamp_span(x0, x1, f.w);
  Span source = clamp_span(cols.begin + dx, cols.end + dx, f.w);
  cols = {source.begin - dx, source.end - dx};
  if (cols.empty()) return false;
  run.from = src + index(f, y, source.begin);
  run.next = y + 1 < f.h ? run.from + f.w : nullptr;
  run.to = f.out + index(f, y, cols.begin);
  run.n = static_cast<size_t>(cols.size());
  return true;
}

// The stores a frame writer takes by the frame's size and its rows: see
// FrameWriter.
constexpr size_t kLinesRow = 2048;

FrameWriter::Stores stores_for(const Frames &f, FrameWriter::Stores asked,
                               FrameWriter::Copies copies) {
  const bool whole_pixels = reinterpret_cast<uintptr_t>(f.out) % 4 == 0;
  if (!kCanStream || !whole_pixels) return FrameWriter::Stores::kCached;
  if (asked != FrameWriter::Stores::kBySize) return asked;
  if (!streamed(f)) return FrameWriter::Stores::kCached;
  if (copies == FrameWriter::Copies::kFromBothEnds) return FrameWriter::Stores::kRuns;
  return static_cast<size_t>(f.w) <= kLinesRow ? FrameWriter::Stores::kLines
                                                : FrameWriter::Stores::kRuns;
}

}  // namespace

void copy_area(const Frames &f, const uint32_t *src, int64_t y0, int64_t y1, int64_t x0,
               int64_t x1) {
  Span rows = clamp_span(y0, y1, f.h);
  Span cols = clamp_span(x0, x1, f.w);
  if (rows.empty() || cols.empty()) return;
  if (cols.size() == f.w) {
    // Whole rows are one contiguous block.
    size_t start = index(f, rows.begin, 0);
    std::memcpy(f.out + start, src + start,
                static_cast<size_t>(rows.size()) * static_cast<size_t>(f.w) * 4);
    return;
  }
  for (int64_t y = rows.begin; y < rows.end; ++y) copy_row(f, src, y, cols.begin, cols.end);
}

void copy_rows_shifted(const Frames &f, const uint32_t *src, int64_t y0, int64_t y1,
                       int64_t dy) {
  Span rows = clamp_span(y0, y1, f.h);
  // The clamped destination is moved to source rows, clamped again and moved back. With 10 rows,
  // [0, 10) and dy = 4, the source [4, 14) shrinks to [4, 10), so rows [0, 6) are written.
  Span source = clamp_span(rows.begin + dy, rows.end + dy, f.h);
  rows = {source.begin - dy, source.end - dy};
  if (rows.empty()) return;
  std::memcpy(f.out + index(f, rows.begin, 0), src + index(f, source.begin, 0),
              static_cast<size_t>(rows.size()) * static_cast<size_t>(f.w) * 4);
}

void copy_row(const Frames &f, const uint32_t *src, int64_t y, int64_t x0, int64_t x1,
              int64_t dx) {
  Run run;
  if (row_run(f, src, y, x0, x1, dx, run))
    copy_run(run.to, run.from, run.next, run.n, static_cast<size_t>(f.w), streamed(f));
}

void blend_area(const Frames &f, const Blender &blend, const uint32_t *a, const uint32_t *b,
                int64_t y0, int64_t y1, int64_t x0, int64_t x1, int64_t weight) {
  Span rows = clamp_span(y0, y1, f.h);
  Span cols = clamp_span(x0, x1, f.w);
  if (rows.empty() || cols.empty()) return;
  for (int64_t y = rows.begin; y < rows.end; ++y) {
    const size_t i = index(f, y, cols.begin);
    blend.run(f.out + i, a + i, b + i, static_cast<size_t>(cols.size()), weight);
  }
}

void prefetch_run(const Frames &f, const uint32_t *a, const uint32_t *b, int64_t y, int64_t x0,
                  int64_t x1) {
  ask_for_band(f, a, b, y, x0, x1, true);
}

void finish_writes() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

void shadow_area(const Frames &f, int64_t y0, int64_t y1, int64_t x0, int64_t x1) {
  Span rows = clamp_span(y0, y1, f.h);
  for (int64_t y = rows.begin; y < rows.end; ++y) shadow_row(f, y, x0, x1);
}

void shadow_row(const Frames &f, int64_t y, int64_t x0, int64_t x1) {
  if (y < 0 || y >= f.h) return;
  Span cols = clamp_span(x0, x1, f.w);
  if (cols.empty()) return;
  const size_t i = index(f, y, cols.begin), n = static_cast<size_t>(cols.size());
  ask_for_strip(f, y, i, n, true);
  darken_run(f.out + i, f.in1 + i, n);
}

FrameWriter::FrameWriter(const Frames &f, Stores stores, Copies copies)
    : f_(f), stores_(stores_for(f, stores, copies)), copies_(copies) {}

void FrameWriter::move_to(size_t at) {
  if (line_ != nullptr && line_ + held_ == f_.out + at) return;
  finish();
  uint32_t *to = f_.out + at;
  line_ = reinterpret_cast<uint32_t *>(reinterpret_cast<uintptr_t>(to) & ~uintptr_t{63});
  held_ = mine_ = static_cast<size_t>(to - line_);
}

void FrameWriter::store_lines() {
  const size_t lines = held_ / kLine;
  if (lines == 0) return;
  size_t k = 0;
  if (mine_ > 0) {
    // The first line starts before the frame or before a jump: only its own
    // part is stored.
    std::memcpy(line_ + mine_, buffer_ + mine_, (kLine - mine_) * 4);
    k = kLine;
    mine_ = 0;
  }
  for (; k < lines * kLine; k += kLine) stream_line(line_ + k, buffer_ + k);
  const size_t rest = held_ - lines * kLine;
  std::memcpy(buffer_, buffer_ + lines * kLine, rest * 4);
  line_ += lines * kLine;
  held_ = rest;
}

void FrameWriter::finish() {
  if (line_ == nullptr) return;
  store_lines();
  // The part line at the end, or before a jump.
  if (held_ > mine_) std::memcpy(line_ + mine_, buffer_ + mine_, (held_ - mine_) * 4);
  line_ = nullptr;  // the next piece finds its line afresh
  held_ = mine_ = 0;
}

template <typename Make>
void FrameWriter::compute(size_t at, size_t n, Make make) {
  move_to(at);
  for (size_t k = 0; k < n;) {
    if (held_ == kHeld) store_lines();
    const size_t m = std::min(n - k, kHeld - held_);
    make(buffer_ + held_, k, m);
    held_ += m;
    k += m;
  }
}

void FrameWriter::copy(const uint32_t *src, int64_t y, int64_t x0, int64_t x1, int64_t dx) {
  Run run;
  if (!row_run(f_, src, y, x0, x1, dx, run)) return;
  const bool from_both_ends = copies_ == Copies::kFromBothEnds &&
                              static_cast<size_t>(f_.w) - run.n >= kBothEndsLeftOut;
  // At 1080p such runs ask for their counterparts two rows ahead, which
  // measured 1 to 5 points of memcpy's speed faster than one row ahead for
  // the horizontal slides and pushes; at 4K, and for the wipes' runs, it
  // measured slower.
  if (from_both_ends && static_cast<size_t>(f_.w) <= kLinesRow)
    run.next = y + 2 < f_.h ? run.from + 2 * f_.w : nullptr;
  if (stores_ != Stores::kLines)
    return copy_run(run.to, run.from, run.next, run.n, static_cast<size_t>(f_.w),
                    stores_ == Stores::kRuns, from_both_ends);
  const uint32_t *from = run.from, *next = run.next;
  size_t n = run.n;
  move_to(static_cast<size_t>(run.to - f_.out));
  // Up to the end of the part line held, through the buffer.
  const size_t top = std::min(n, (kLine - held_ % kLine) % kLine);
  ask_ahead(next, 0, top);
  std::memcpy(buffer_ + held_, from, top * 4);
  held_ += top;
  if (n == top) return;
  from += top;
  if (next != nullptr) next += top;
  n -= top;
  // Then whole lines straight from the source, before the lines held: their
  // stores have reached the cache by then. Streamed straight away, they
  // would wait for the buffer's stores, which cannot be forwarded to their
  // loads and wait in turn behind every streamed store before them (at 4K,
  // a quarter of the frame time).
  const size_t whole = n / kLine * kLine;
  stream_lines(line_ + held_, from, next, whole, from_both_ends);
  store_lines();
  line_ += whole;
  // What is left into the buffer.
  ask_ahead(next, whole, n);
  std::memcpy(buffer_, from + whole, (n - whole) * 4);
  held_ = n - whole;
}

template <typename Make>
void FrameWriter::stream_computed(size_t at, size_t n, Make make) {
  uint32_t *to = f_.out + at;
  const size_t head = std::min(n, ((64 - (reinterpret_cast<uintptr_t>(to) & 63)) & 63) / 4);
  make(to, 0, head);
  size_t k = head;
  const size_t whole = head + (n - head) / kLine * kLine;
  while (k < whole) {
    const size_t m = std::min(whole - k, kHeld);
    make(buffer_, k, m);
    for (size_t i = 0; i < m; i += kLine) stream_line(to + k + i, buffer_ + i);
    k += m;
  }
  make(to + k, k, n - k);
}

void FrameWriter::shadow(int64_t y, int64_t x0, int64_t x1) {
  if (y < 0 || y >= f_.h) return;
  Span cols = clamp_span(x0, x1, f_.w);
  if (cols.empty()) return;
  const size_t i = index(f_, y, cols.begin), n = static_cast<size_t>(cols.size());
  ask_for_strip(f_, y, i, n, stores_ != Stores::kLines);
  const uint32_t *from = f_.in1 + i;
  if (stores_ != Stores::kLines) return darken_run(f_.out + i, from, n);
  compute(i, n, [&](uint32_t *to, size_t k, size_t m) { darken_run(to, from + k, m); });
}

void FrameWriter::ramp(const Blender &blend, const uint32_t *a, const uint32_t *b, int64_t y,
                       int64_t x0, int64_t base, int64_t i0, int64_t i1) {
  if (y < 0 || y >= f_.h) return;
  if (x0 + i0 < 0) i0 = -x0;
  if (x0 + i1 > f_.w) i1 = f_.w - x0;
  if (i0 >= i1) return;
  ask_for_band(f_, a, b, y + kPrefetchRows, x0 + i0, x0 + i1, stores_ == Stores::kCached);
  const size_t at = index(f_, y, x0 + i0), n = static_cast<size_t>(i1 - i0);
  auto make = [&](uint32_t *to, size_t k, size_t m) {
    blend.ramp(to, a + at + k, b + at + k, m, base + i0 + static_cast<int64_t>(k));
  };
  if (stores_ == Stores::kRuns) return stream_computed(at, n, make);
  if (stores_ == Stores::kCached) return make(f_.out + at, 0, n);
  compute(at, n, make);
}

void FrameWriter::blend(const Blender &blend, const uint32_t *a, const uint32_t *b, int64_t y,
                        int64_t x0, int64_t x1, int64_t weight) {
  if (y < 0 || y >= f_.h) return;
  Span cols = clamp_span(x0, x1, f_.w);
  if (cols.empty()) return;
  const size_t at = index(f_, y, cols.begin), n = static_cast<size_t>(cols.size());
  // The rows of a band across the frame come one after another: each part
  // asks for its counterpart in the next row, as a copy does.
  const bool last = y + 1 == f_.h;
  auto make = [&](uint32_t *to, size_t k, size_t m) {
    ask_ahead(last ? nullptr : a + at + f_.w, k, k + m);
    ask_ahead(last ? nullptr : b + at + f_.w, k, k + m);
    blend.run(to, a + at + k, b + at + k, m, weight);
  };
  if (stores_ == Stores::kRuns) return stream_computed(at, n, make);
  if (stores_ == Stores::kCached) return make(f_.out + at, 0, n);
  compute(at, n, make);
}

}  // namespace tranzo
