// The arithmetic of layer mixing, apart from any element: audio layers are
// summed (each scaled by its clip's volume) and clipped to the format's
// range; video layers are laid over each other by priority, each with its
// clip's alpha.
#pragma once

#include <glib.h>

#include <cstdint>
#include <span>

namespace rvl::mix {

// The raw formats the layers are mixed in.
enum class SampleFormat { kS16, kS32, kF32, kF64 };

gsize sample_size(SampleFormat format);

// Adds the samples of src, scaled by volume, to acc (one double per sample).
void accumulate(std::span<double> acc, const guint8 *src, SampleFormat format, double volume);
// Writes acc as samples of format to dest, clipped to the format's range
// (integers: its minimum and maximum; floats: -1.0 to 1.0).
void store_clipped(std::span<const double> acc, guint8 *dest, SampleFormat format);

// Lays the bytes of src over dest with opacity alpha (0 to 1): every byte of
// a planar 8-bit frame is a sample of its plane, so one rule serves all
// planes. alpha 1 copies src.
void blend(std::span<guint8> dest, std::span<const guint8> src, double alpha);

}  // namespace rvl::mix
