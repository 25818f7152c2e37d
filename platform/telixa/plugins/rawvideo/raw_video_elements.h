// The element types of the raw video plug-in.
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

GType tlx_pattern_src_get_type(void);
GType tlx_pattern_get_type(void);
GType tlx_video_format_convert_get_type(void);
GType tlx_video_size_get_type(void);
GType tlx_frame_rate_get_type(void);

G_END_DECLS
