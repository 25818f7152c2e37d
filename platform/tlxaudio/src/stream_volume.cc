// The stream volume interface: conversions between the scales, and the
// property reads and writes on its implementers.
#include <tlx/audio/stream_volume.h>

#include <algorithm>
#include <cmath>

// Defines the stream volume interface and converts volumes between linear, cubic and decibel
// scales. Linear is the hub: a conversion goes to linear first and from there to the target scale.
// The "volume" property of an implementer holds the linear value, so reading converts after the
// property read and writing converts before the property write. Mute is a property of its own and
// leaves the volume alone.
G_DEFINE_INTERFACE(TlxStreamVolume, tlx_stream_volume, G_TYPE_OBJECT)

// Implementers install "volume" and "mute" themselves, so that each keeps
// its own range and default.
static void tlx_stream_volume_default_init(TlxStreamVolumeInterface *) {}

namespace {

double to_linear(TlxStreamVolumeFormat from, double val) {
  switch (from) {
    case TLX_STREAM_VOLUME_FORMAT_CUBIC: {
      const double cubic = std::max(val, 0.0);
      // Cubic 0.5 becomes 0.125 linear; negative input counts as 0.
      return cubic * cubic * cubic;
    }
    case TLX_STREAM_VOLUME_FORMAT_DB:
      // -20 dB gives 0.1. Minus infinity gives 0, so the silence from_linear reports converts
      // back.
      return std::pow(10.0, val / 20.0);
    case TLX_STREAM_VOLUME_FORMAT_LINEAR:
      break;
  }
  return std::max(val, 0.0);
}

double from_linear(TlxStreamVolumeFormat to, double linear) {
  switch (to) {
    case TLX_STREAM_VOLUME_FORMAT_CUBIC:
      return std::cbrt(linear);
    case TLX_STREAM_VOLUME_FORMAT_DB:
      // Zero has no finite logarithm, so silence is reported as minus infinity.
      return linear > 0.0 ? 20.0 * std::log10(linear) : -HUGE_VAL;
    case TLX_STREAM_VOLUME_FORMAT_LINEAR:
      break;
  }
  return linear;
}

bool known_format(TlxStreamVolumeFormat format) {
  return format == TLX_STREAM_VOLUME_FORMAT_LINEAR || format == TLX_STREAM_VOLUME_FORMAT_CUBIC ||
         format == TLX_STREAM_VOLUME_FORMAT_DB;
}

}  // namespace

gdouble tlx_stream_volume_convert_volume(TlxStreamVolumeFormat from, TlxStreamVolumeFormat to, gdouble val) {
  g_return_val_if_fail(known_format(from) && known_format(to), val);
  // Equal scales hand val back unchanged, without the clamp at 0 that to_linear applies to linear
  // and cubic values.
  if (from == to) return val;
  return from_linear(to, to_linear(from, val));
}

gdouble tlx_stream_volume_get_volume(TlxStreamVolume *volume, TlxStreamVolumeFormat format) {
  g_return_val_if_fail(TLX_IS_STREAM_VOLUME(volume), 0.0);
  gdouble linear = 0.0;
  // g_object_get writes through the pointer in the property's own type, so an implementer's
  // "volume" must be a gdouble.
  g_object_get(volume, "volume", &linear, nullptr);
  return tlx_stream_volume_convert_volume(TLX_STREAM_VOLUME_FORMAT_LINEAR, format, linear);
}

void tlx_stream_volume_set_volume(TlxStreamVolume *volume, TlxStreamVolumeFormat format, gdouble val) {
  g_return_if_fail(TLX_IS_STREAM_VOLUME(volume));
  const gdouble linear = tlx_stream_volume_convert_volume(format, TLX_STREAM_VOLUME_FORMAT_LINEAR, val);
  g_object_set(volume, "volume", linear, nullptr);
}

gboolean tlx_stream_volume_get_mute(TlxStreamVolume *volume) {
  g_return_val_if_fail(TLX_IS_STREAM_VOLUME(volume), FALSE);
  gboolean mute = FALSE;
  g_object_get(volume, "mute", &mute, nullptr);
  return mute;
}

void tlx_stream_volume_set_mute(TlxStreamVolume *volume, gboolean mute) {
  g_return_if_fail(TLX_IS_STREAM_VOLUME(volume));
  g_object_set(volume, "mute", mute, nullptr);
}
