// Bilinear scaling. Sample centres are aligned (output sample x sits at
// input position (x + 0.5) * in / out - 0.5, clamped to the edges), and
// weights are rounded to 8 fractional bits, so the result is exact for a
// flat picture and within two steps of the true bilinear value elsewhere.
#pragma once

#include <tlx/video/video_frame.h>

#include <vector>

namespace tlx::video {

// Scales one component grid of src size to dst size; the tables are made
// once and the scaler reused for every frame.
class ComponentScaler {
 public:
  ComponentScaler(int src_width, int src_height, int dst_width, int dst_height);
  void scale(const ConstComponent &src, const Component &dst) const;

 private:
  struct Tap {
    int index;   // the left (or upper) input sample
    int weight;  // of the right (or lower) one, 0..256
  };
  static std::vector<Tap> taps(int in, int out);
  int src_width_, src_height_, dst_width_, dst_height_;
  std::vector<Tap> x_taps_, y_taps_;
};

// All the components of a frame of one format from one size to another.
class FrameScaler {
 public:
  FrameScaler(const TlxVideoInfo &in, const TlxVideoInfo &out);
  // in and out hold at least their info's size.
  void scale(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const;

 private:
  TlxVideoInfo in_, out_;
  std::vector<ComponentScaler> components_;
};

}  // namespace tlx::video
