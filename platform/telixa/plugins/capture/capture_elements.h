// The element types of the capture plug-in.
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

GType tlx_audio_capture_sink_get_type(void);
GType tlx_video_capture_sink_get_type(void);
GType tlx_text_capture_sink_get_type(void);
GType tlx_auto_audio_sink_get_type(void);
GType tlx_auto_video_sink_get_type(void);

G_END_DECLS
