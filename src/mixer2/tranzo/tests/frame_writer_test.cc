// The frame writer, in each of its ways of storing and orders of copying,
// against the same pieces written pixel by pixel: rows of random pieces
// (copies shifted either way, the darkened strip, ramps and single-weight
// blends), ranges running past the frame's edges, pieces that skip pixels or
// go back over earlier ones, on frames placed at every pixel offset within a
// cache line.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "../blend.h"
#include "../frame_ops.h"
#include "../transition.h"
#include "weights.h"

namespace tranzo {
namespace {

constexpr uint32_t kOutside = 0x5A5A5A5Au;

uint32_t darkened(uint32_t px) {
  unsigned char b[4];
  std::memcpy(b, &px, 4);
  for (int c = 0; c < 3; ++c) b[c] = static_cast<unsigned char>(b[c] >> 2);
  std::memcpy(&px, b, 4);
  return px;
}

// One output frame inside a larger block filled with kOutside, starting
// `offset` pixels after a 64-byte boundary.
class PlacedFrame {
 public:
  PlacedFrame(size_t pixels, size_t offset) : block_(pixels + 64 + 32, kOutside) {
    const auto address = reinterpret_cast<uintptr_t>(block_.data() + 16);
    start_ = static_cast<size_t>((64 - address % 64) % 64 / 4) + 16 + offset;
    pixels_ = pixels;
  }
  uint32_t *data() { return block_.data() + start_; }
  // Whether every pixel outside the frame still holds kOutside.
  bool untouched_outside() const {
    for (size_t i = 0; i < block_.size(); ++i)
      if ((i < start_ || i >= start_ + pixels_) && block_[i] != kOutside) return false;
    return true;
  }

 private:
  std::vector<uint32_t> block_;
  size_t start_ = 0, pixels_ = 0;
};

// Writes the same pieces through a writer and pixel by pixel into `expected`.
class Pieces {
 public:
  Pieces(const Frames &f, FrameWriter &writer, const Blender &blend,
         std::vector<uint32_t> &expected)
      : f_(f), writer_(writer), blend_(blend), expected_(expected) {}

  void copy(const uint32_t *src, int64_t y, int64_t x0, int64_t x1, int64_t dx) {
    writer_.copy(src, y, x0, x1, dx);
    for (int64_t x = x0; x < x1; ++x)
      if (inside(x, y) && x + dx >= 0 && x + dx < f_.w) at(x, y) = src[y * f_.w + x + dx];
  }
  void shadow(int64_t y, int64_t x0, int64_t x1) {
    writer_.shadow(y, x0, x1);
    for (int64_t x = x0; x < x1; ++x)
      if (inside(x, y)) at(x, y) = darkened(f_.in1[y * f_.w + x]);
  }
  void ramp(const uint32_t *a, const uint32_t *b, int64_t y, int64_t x0, int64_t base, int64_t i0,
            int64_t i1) {
    writer_.ramp(blend_, a, b, y, x0, base, i0, i1);
    for (int64_t i = i0; i < i1; ++i)
      if (inside(x0 + i, y)) at(x0 + i, y) = pixel_blend(a, b, x0 + i, y, base + i);
  }
  void blend(const uint32_t *a, const uint32_t *b, int64_t y, int64_t x0, int64_t x1,
             int64_t weight) {
    writer_.blend(blend_, a, b, y, x0, x1, weight);
    for (int64_t x = x0; x < x1; ++x)
      if (inside(x, y)) at(x, y) = pixel_blend(a, b, x, y, weight);
  }

 private:
  bool inside(int64_t x, int64_t y) const { return x >= 0 && x < f_.w && y >= 0 && y < f_.h; }
  uint32_t &at(int64_t x, int64_t y) { return expected_[static_cast<size_t>(y * f_.w + x)]; }
  uint32_t pixel_blend(const uint32_t *a, const uint32_t *b, int64_t x, int64_t y, int64_t weight) {
    const size_t i = static_cast<size_t>(y * f_.w + x);
    return blend_(a[i], b[i], weight);
  }

  const Frames &f_;
  FrameWriter &writer_;
  const Blender &blend_;
  std::vector<uint32_t> &expected_;
};

// Row y as random pieces from a little before the left edge to a little past
// the right one; now and then a piece skips ahead or goes back.
void write_row(Pieces &pieces, const Frames &f, int border, int64_t y, std::mt19937 &random) {
  auto pick = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(random);
  };
  int64_t x = -pick(0, 3);
  while (x < f.w + 2) {
    if (pick(0, 9) == 0) x += pick(1, 5);                 // a gap
    if (pick(0, 9) == 0) x -= pick(1, 20);                // back over written pixels
    const int64_t n = pick(0, 3) == 0 ? pick(0, 3) : pick(1, 2 * border + 40);
    const int64_t x1 = x + n;
    switch (pick(0, 5)) {
      case 0: pieces.copy(f.in1, y, x, x1, 0); break;
      case 1: pieces.copy(f.in2, y, x, x1, pick(-f.w, f.w)); break;
      case 2: pieces.shadow(y, x, x1); break;
      case 3: {
        // Weights base + i for i in [i0, i1) stay in the table.
        const int64_t run = std::min<int64_t>(n, border);
        const int64_t i0 = pick(0, border - run);
        pieces.ramp(f.in1, f.in2, y, x - i0, pick(0, border - run - i0), i0, i0 + run);
        x += run - n;
        break;
      }
      default: pieces.blend(f.in2, f.in1, y, x, x1, pick(0, border - 1)); break;
    }
    x += n;
  }
}

struct Layout {
  int w, h;
};

// A way of storing and an order of copying (which only streamed lines
// follow).
struct Way {
  FrameWriter::Stores stores;
  FrameWriter::Copies copies;
};

TEST(FrameWriter, StoresEveryPieceWhereItBelongs) {
  const Layout kLayouts[] = {{1, 1},  {3, 2},  {15, 3},  {16, 2},
                             {17, 3}, {40, 4}, {300, 3}, {700, 2}};
  const Way kWays[] = {{FrameWriter::Stores::kCached, FrameWriter::Copies::kUpwards},
                       {FrameWriter::Stores::kRuns, FrameWriter::Copies::kUpwards},
                       {FrameWriter::Stores::kRuns, FrameWriter::Copies::kFromBothEnds},
                       {FrameWriter::Stores::kLines, FrameWriter::Copies::kUpwards},
                       {FrameWriter::Stores::kLines, FrameWriter::Copies::kFromBothEnds}};
  uint32_t seed = 1;
  for (int border : {1, 4, 67, 181, 300}) {
    const Weights weights(border);
    const Blender blend(weights.instance());
    for (const Layout &layout : kLayouts)
      for (const Way &way : kWays)
        for (size_t offset = 0; offset < 16; ++offset) {
          const size_t size = static_cast<size_t>(layout.w) * static_cast<size_t>(layout.h);
          std::mt19937 random(seed++);
          std::vector<uint32_t> in1(size), in2(size), expected(size, kOutside);
          for (size_t i = 0; i < size; ++i) {
            in1[i] = random();
            in2[i] = random();
          }
          PlacedFrame out(size, offset);
          const Frames f{in1.data(), in2.data(), out.data(), layout.w, layout.h};
          {
            FrameWriter writer(f, way.stores, way.copies);
            Pieces pieces(f, writer, blend, expected);
            for (int64_t y = -1; y <= layout.h; ++y) write_row(pieces, f, border, y, random);
            // A last piece back in the first row, after everything else.
            pieces.copy(f.in2, 0, 0, 2, 0);
          }
          finish_writes();
          const auto where = testing::Message()
                             << layout.w << "x" << layout.h << " border " << border << " stores "
                             << static_cast<int>(way.stores) << " copies "
                             << static_cast<int>(way.copies) << " offset " << offset;
          ASSERT_TRUE(out.untouched_outside()) << where;
          for (size_t i = 0; i < size; ++i)
            ASSERT_EQ(out.data()[i], expected[i]) << where << ": pixel " << i;
        }
  }
}

// finish() stores everything held, and the writer goes on after it.
TEST(FrameWriter, GoesOnAfterFinish) {
  std::vector<uint32_t> in1(64 * 2), in2(64 * 2);
  for (size_t i = 0; i < in1.size(); ++i) {
    in1[i] = static_cast<uint32_t>(i);
    in2[i] = static_cast<uint32_t>(i) | 0x80000000u;
  }
  PlacedFrame out(in1.size(), 3);
  const Frames f{in1.data(), in2.data(), out.data(), 64, 2};
  FrameWriter writer(f, FrameWriter::Stores::kLines);
  writer.copy(f.in1, 0, 0, 21);
  writer.finish();
  EXPECT_EQ(std::memcmp(out.data(), in1.data(), 21 * 4), 0);
  writer.copy(f.in2, 0, 21, 64);
  writer.copy(f.in2, 1, 0, 64);
  writer.finish();
  finish_writes();
  EXPECT_EQ(std::memcmp(out.data() + 21, in2.data() + 21, (128 - 21) * 4), 0);
  EXPECT_TRUE(out.untouched_outside());
}

}  // namespace
}  // namespace tranzo
