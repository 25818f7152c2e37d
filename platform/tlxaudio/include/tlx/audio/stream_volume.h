// TlxStreamVolume: the interface of elements that set the loudness of a
// stream (the volume element, the playback element). Implementers have a
// "volume" property (double, linear: 1.0 leaves the samples as they are)
// and a "mute" property (boolean).
//
// Volumes are given in one of three scales: linear (the factor the
// samples are multiplied by), cubic (linear = cubic³, which follows how
// loud a change sounds, for volume controls) and decibels (linear =
// 10^(dB / 20)).
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

typedef enum {
  TLX_STREAM_VOLUME_FORMAT_LINEAR = 0,
  TLX_STREAM_VOLUME_FORMAT_CUBIC = 1,
  TLX_STREAM_VOLUME_FORMAT_DB = 2,
} TlxStreamVolumeFormat;

#define TLX_TYPE_STREAM_VOLUME (tlx_stream_volume_get_type())
#define TLX_STREAM_VOLUME(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_STREAM_VOLUME, TlxStreamVolume))
#define TLX_IS_STREAM_VOLUME(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_STREAM_VOLUME))

typedef struct _TlxStreamVolume TlxStreamVolume;
typedef struct _TlxStreamVolumeInterface TlxStreamVolumeInterface;

struct _TlxStreamVolumeInterface {
  GTypeInterface iface;
};

GType tlx_stream_volume_get_type(void);

// The "volume" property in format.
gdouble tlx_stream_volume_get_volume(TlxStreamVolume *volume, TlxStreamVolumeFormat format);
// Sets the "volume" property from val in format.
void tlx_stream_volume_set_volume(TlxStreamVolume *volume, TlxStreamVolumeFormat format, gdouble val);
gboolean tlx_stream_volume_get_mute(TlxStreamVolume *volume);
void tlx_stream_volume_set_mute(TlxStreamVolume *volume, gboolean mute);

// val in from as a volume in to. A linear or cubic volume below 0 counts
// as 0; 0 is minus infinity in decibels.
gdouble tlx_stream_volume_convert_volume(TlxStreamVolumeFormat from, TlxStreamVolumeFormat to, gdouble val);

G_END_DECLS
