// Caps work shared by the raw video converters.
#include "raw_video_caps.h"

namespace tlx::rawvideo {

// Posts the error itself, so a set_caps that gets FALSE only has to return it.
gboolean read_info(TlxBaseTransform *trans, TlxCaps *caps, TlxVideoInfo *info) {
  if (tlx_video_info_from_caps(info, caps)) return TRUE;
  g_autofree gchar *text = tlx_caps_to_string(caps);
  TLX_ELEMENT_ERROR(trans, CORE, NEGOTIATION, ("Could not read the video format."), ("caps %s", text));
  return FALSE;
}

gboolean frame_size(TlxBaseTransform *, TlxCaps *caps, gsize *size) {
  TlxVideoInfo info;
  if (!tlx_video_info_from_caps(&info, caps)) return FALSE;
  *size = info.size;
  return TRUE;
}

// The product is formed in 128 bits because it can pass 64 for a large n. Working from n, not
// adding up frame lengths, keeps rounding from building up: at 30/1, frame 1 is TLX_SECOND / 30
// rounded down, yet frame 30 is exactly TLX_SECOND.
TlxClockTime frame_time(guint64 n, gint fps_n, gint fps_d) {
  const unsigned __int128 t = static_cast<unsigned __int128>(n) * static_cast<guint64>(fps_d) * TLX_SECOND;
  return static_cast<TlxClockTime>(t / static_cast<guint64>(fps_n));
}

}  // namespace tlx::rawvideo
