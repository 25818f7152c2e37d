// Caps work shared by the raw video converters.
#pragma once

#include <tlx/basetransform.h>
#include <tlx/video/video.h>

#include "plugin_support.h"

namespace tlx::rawvideo {

using tlx::media::open_fields;

// The frame layout of caps for the converters' set_caps; FALSE with a
// negotiation error posted when the caps do not describe one (or describe
// a frame beyond the size bound).
gboolean read_info(TlxBaseTransform *trans, TlxCaps *caps, TlxVideoInfo *info);

// get_unit_size for raw video: the bytes of one frame.
gboolean frame_size(TlxBaseTransform *trans, TlxCaps *caps, gsize *size);

// The time of frame n at fps_n/fps_d frames per second (fps_n >= 1).
TlxClockTime frame_time(guint64 n, gint fps_n, gint fps_d);

}  // namespace tlx::rawvideo
