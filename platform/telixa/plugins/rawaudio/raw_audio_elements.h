// The element types of the raw audio plug-in.
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

GType tlx_tone_src_get_type(void);
GType tlx_tone_wave_get_type(void);
GType tlx_audio_format_convert_get_type(void);
GType tlx_resample_get_type(void);
GType tlx_gain_get_type(void);

G_END_DECLS
