// Writes into an output frame of w × h 32-bit pixels, row after row without
// padding. Every range is given as [begin, end) and clamped to the frame
// here, so callers may pass ranges that run past an edge or are empty.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blend.h"

namespace tranzo {

struct Frames {
  const uint32_t *in1;  // the frame the transition leaves
  const uint32_t *in2;  // the frame it reveals
  uint32_t *out;
  int64_t w;
  int64_t h;
};

// Rows [y0, y1), columns [x0, x1) of out from the same place in src.
void copy_area(const Frames &f, const uint32_t *src, int64_t y0, int64_t y1, int64_t x0,
               int64_t x1);

// Whole rows [y0, y1) of out from src rows [y0 + dy, y1 + dy): the moving
// pictures of vertical slides and pushes. Source rows outside the frame are
// never read (the destination range shrinks instead).
void copy_rows_shifted(const Frames &f, const uint32_t *src, int64_t y0, int64_t y1, int64_t dy);

// One output row at a time, for transitions that build each row from
// several pieces: finishing a row before the next keeps the frame's writes
// one forward sweep, as a whole-frame copy makes them, where a sweep per
// piece restarts the streams of every row several times.
//
// Columns [x0, x1) of row y of out from columns [x0 + dx, x1 + dx) of the
// same row of src: with dx, the moving pictures of horizontal slides and
// pushes. Source columns outside the frame are never read (the destination
// range shrinks instead).
void copy_row(const Frames &f, const uint32_t *src, int64_t y, int64_t x0, int64_t x1,
              int64_t dx = 0);

// Columns [x0, x1) of row y of out as input 1 darkened (shadow_area below).
void shadow_row(const Frames &f, int64_t y, int64_t x0, int64_t x1);

// Rows [y0, y1), columns [x0, x1) of out as blend(a, b, T[weight]).
void blend_area(const Frames &f, const Blender &blend, const uint32_t *a, const uint32_t *b,
                int64_t y0, int64_t y1, int64_t x0, int64_t x1, int64_t weight);

// Asks the memory system early for columns [x0, x1) of row y of a, b and
// out, for a band that moves down the frame a row at a time: its short runs
// are too brief for the hardware to predict, and their misses dominate.
void prefetch_run(const Frames &f, const uint32_t *a, const uint32_t *b, int64_t y, int64_t x0,
                  int64_t x1);

// Rows ahead of the band's current one that prefetch_run asks for.
constexpr int64_t kPrefetchRows = 3;

// Rows [y0, y1), columns [x0, x1) of out as input 1 darkened: the first
// three bytes of each pixel shifted right by 2, the fourth (alpha) kept.
void shadow_area(const Frames &f, int64_t y0, int64_t y1, int64_t x0, int64_t x1);

// Writes an output frame in one forward sweep, row after row and each row's
// columns left to right, as a run of pieces: copies, the darkened strip, band
// blends. How it stores them (Stores) follows the frame's size:
// - frames under 4 MiB stay in the caches, and take plain stores;
// - in larger frames with rows of up to 8 KiB (1080p), every whole cache line
//   of the output is stored once, around the caches: the pieces' pixels go
//   into a small aligned buffer that mirrors the output's lines wherever a
//   piece ends inside a line or is computed, and whole lines of it are
//   streamed out, so that no output line is read in before it is
//   overwritten;
// - in larger frames with longer rows (4K), the whole lines of copies, of
//   band rows of one weight and of ramps are streamed and every other store
//   is plain: there the buffer's lines made a frame of copies a fifth
//   slower, where at 1080p they make the wipes' frames a fifth faster.
//   (Streaming the band rows' lines took the rectangle from 60-62 % of
//   memcpy's speed to 63-65 %. The ramps' gained nothing while their
//   arithmetic took 256-bit vectors; in 512-bit ones, streaming them took
//   the rectangle from 71-75 % to 73-77 % and the vertical barn door by a
//   point or two. With the buffer's lines at 4K, the vertical barn door and
//   the rectangle, whose rows are mostly computed pieces, measured faster
//   than with the runs in one hour and slower in the next, and 3-5 points
//   slower once more with the 512-bit ramps: they keep the runs.)
// Rows made of moved pictures (Copies::kFromBothEnds) are two long copies
// and at most a short strip: they take the runs at either size, which
// measured faster than the buffer's lines at 1080p too.
//
// A piece that does not start where the last one ended is still written
// right: the lines around the jump take plain stores. Ranges are clamped as
// the functions above clamp them. Everything is stored by the time the
// writer is destroyed or finish() returns.
class FrameWriter {
 public:
  enum class Stores {
    kBySize,  // as above; the others are for tests, on frames of any size
    kCached,  // plain stores
    kRuns,    // the whole lines of copies, band rows and ramps streamed
    kLines,   // every whole line streamed once, through the buffer
  };
  // The order of a copy's streamed lines (kRuns and kLines): kFromBothEnds,
  // for rows made of moved pictures, takes a run that leaves out much of its
  // row from both ends at once (see frame_ops.cc); the band transitions'
  // runs do not gain from it.
  enum class Copies { kUpwards, kFromBothEnds };
  explicit FrameWriter(const Frames &f, Stores stores = Stores::kBySize,
                       Copies copies = Copies::kUpwards);
  ~FrameWriter() { finish(); }
  FrameWriter(const FrameWriter &) = delete;
  FrameWriter &operator=(const FrameWriter &) = delete;

  // Columns [x0, x1) of row y from columns [x0 + dx, x1 + dx) of src, as
  // copy_row.
  void copy(const uint32_t *src, int64_t y, int64_t x0, int64_t x1, int64_t dx = 0);
  // Columns [x0, x1) of row y as input 1 darkened, as shadow_row.
  void shadow(int64_t y, int64_t x0, int64_t x1);
  // Columns x0 + i of row y for i in [i0, i1): blend(a, b, T[base + i]).
  void ramp(const Blender &blend, const uint32_t *a, const uint32_t *b, int64_t y, int64_t x0,
            int64_t base, int64_t i0, int64_t i1);
  // Columns [x0, x1) of row y: blend(a, b, T[weight]).
  void blend(const Blender &blend, const uint32_t *a, const uint32_t *b, int64_t y, int64_t x0,
             int64_t x1, int64_t weight);
  // Stores what is still held; the writer may go on after it.
  void finish();

 private:
  static constexpr size_t kHeld = 256;  // pixels the buffer holds: 16 cache lines

  // Makes pixel `at` of the output the next one the buffer takes.
  void move_to(size_t at);
  // Streams the whole lines held, keeping the part line at the end.
  void store_lines();
  // n pixels computed by make(to, k, m): pixels [k, k + m) of the piece.
  template <typename Make>
  void compute(size_t at, size_t n, Make make);
  // The same, for the runs (Stores::kRuns): the whole lines through the
  // buffer and streamed at once, the part lines at either end stored plainly.
  template <typename Make>
  void stream_computed(size_t at, size_t n, Make make);

  Frames f_;
  Stores stores_;
  Copies copies_;
  uint32_t *line_ = nullptr;  // the output line the buffer's first one mirrors
  size_t held_ = 0;           // pixels held, counted from line_
  size_t mine_ = 0;           // held pixels before this one are outside the frame or not ours
  alignas(64) uint32_t buffer_[kHeld];
};

// Orders the update's streamed stores (see copy_row) before whatever the
// caller does with the frame next: to be called once an update is done.
void finish_writes();

}  // namespace tranzo
