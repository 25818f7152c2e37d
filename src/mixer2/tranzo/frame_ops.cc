#include "frame_ops.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tranzo {

namespace {

struct Span {
  int64_t begin;
  int64_t end;
  bool empty() const { return begin >= end; }
  int64_t size() const { return end - begin; }
};

Span clamp_span(int64_t begin, int64_t end, int64_t limit) {
  if (begin < 0) begin = 0;
  if (end > limit) end = limit;
  return {begin, end};
}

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

// Copies a run of n pixels, its whole cache lines streamed in pieces of
// 2 KiB, each after asking for its counterpart in the next row (the hardware
// would not learn a run this short in time). The partial lines at either
// end take plain stores: a line written partly each way is slow. (Pieces of
// 1 and 4 KiB measured slower, at 1080p and at 4K.)
void stream_run(uint32_t *to, const uint32_t *from, const uint32_t *next, size_t n) {
  constexpr size_t kPiece = 512;
  const size_t head = std::min(n, ((64 - (reinterpret_cast<uintptr_t>(to) & 63)) & 63) / 4);
  ask_ahead(next, 0, head);
  std::memcpy(to, from, head * 4);
  size_t done = head;
  while (n - done >= kLine) {
    const size_t piece = std::min(kPiece, (n - done) / kLine * kLine);
    ask_ahead(next, done, done + piece);
    for (size_t i = done; i < done + piece; i += kLine) stream_line(to + i, from + i);
    done += piece;
  }
  ask_ahead(next, done, n);
  std::memcpy(to + done, from + done, (n - done) * 4);
}
#endif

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
              bool stream) {
#if defined(__SSE2__)
  if (stream) {
    stream_run(to, from, next, n);
    return;
  }
#else
  (void)stream;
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
  Span source = clamp_span(rows.begin + dy, rows.end + dy, f.h);
  rows = {source.begin - dy, source.end - dy};
  if (rows.empty()) return;
  std::memcpy(f.out + index(f, rows.begin, 0), src + index(f, source.begin, 0),
              static_cast<size_t>(rows.size()) * static_cast<size_t>(f.w) * 4);
}

void copy_row(const Frames &f, const uint32_t *src, int64_t y, int64_t x0, int64_t x1,
              int64_t dx) {
  if (y < 0 || y >= f.h) return;
  Span cols = clamp_span(x0, x1, f.w);
  Span source = clamp_span(cols.begin + dx, cols.end + dx, f.w);
  cols = {source.begin - dx, source.end - dx};
  if (cols.empty()) return;
  const uint32_t *from = src + index(f, y, source.begin);
  copy_run(f.out + index(f, y, cols.begin), from, y + 1 < f.h ? from + f.w : nullptr,
           static_cast<size_t>(cols.size()), static_cast<size_t>(f.w), streamed(f));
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
  if (y < 0 || y >= f.h) return;
  Span cols = clamp_span(x0, x1, f.w);
  if (cols.empty()) return;
  const size_t begin = index(f, y, cols.begin), end = index(f, y, cols.end - 1);
  for (size_t i = begin; i <= end; i += kLine) {
    __builtin_prefetch(a + i);
    __builtin_prefetch(b + i);
    __builtin_prefetch(f.out + i, 1);
  }
  // The last line, which the steps above may pass over.
  __builtin_prefetch(a + end);
  __builtin_prefetch(b + end);
  __builtin_prefetch(f.out + end, 1);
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
  // The first three bytes in memory order are the low three of a
  // little-endian word and the high three of a big-endian one.
  constexpr bool kLittle = std::endian::native == std::endian::little;
  constexpr uint32_t kKeep = kLittle ? 0xFF000000u : 0x000000FFu;
  constexpr uint32_t kDarken = kLittle ? 0x003F3F3Fu : 0x3F3F3F00u;
  size_t i = index(f, y, cols.begin);
  // The strip of a horizontal slide is a short run of its own on each row,
  // which the hardware does not fetch ahead: its lines would miss each time.
  if (y + 1 < f.h) {
    const size_t n = static_cast<size_t>(cols.size());
    ask_ahead(f.in1 + i + f.w, 0, n);
    for (size_t k = 0; k < n; k += kLine) __builtin_prefetch(f.out + i + f.w + k, 1);
  }
  for (int64_t x = cols.begin; x < cols.end; ++x, ++i) {
    const uint32_t px = f.in1[i];
    f.out[i] = kLittle ? (((px >> 2) & kDarken) | (px & kKeep))
                       : ((((px & ~kKeep) >> 2) & kDarken) | (px & kKeep));
  }
}

}  // namespace tranzo
