/*
 * Registers the playback flags with GObject as a flags type on first use and returns the same type
 * id on later calls.
 */
#include "play_flags.h"

GType tlx_play_flags_get_type(void) {
  static gsize id = 0;
  // GObject keeps a pointer to this table instead of copying it, so it must stay static, and the
  // zero entry marks its end.
  static const GFlagsValue values[] = {
      {TLX_PLAY_FLAG_VIDEO, "TLX_PLAY_FLAG_VIDEO", "video"},
      {TLX_PLAY_FLAG_AUDIO, "TLX_PLAY_FLAG_AUDIO", "audio"},
      {TLX_PLAY_FLAG_TEXT, "TLX_PLAY_FLAG_TEXT", "text"},
      {TLX_PLAY_FLAG_VIS, "TLX_PLAY_FLAG_VIS", "vis"},
      {TLX_PLAY_FLAG_SOFT_VOLUME, "TLX_PLAY_FLAG_SOFT_VOLUME", "soft-volume"},
      {TLX_PLAY_FLAG_NATIVE_AUDIO, "TLX_PLAY_FLAG_NATIVE_AUDIO", "native-audio"},
      {TLX_PLAY_FLAG_NATIVE_VIDEO, "TLX_PLAY_FLAG_NATIVE_VIDEO", "native-video"},
      {TLX_PLAY_FLAG_DOWNLOAD, "TLX_PLAY_FLAG_DOWNLOAD", "download"},
      {TLX_PLAY_FLAG_BUFFERING, "TLX_PLAY_FLAG_BUFFERING", "buffering"},
      {TLX_PLAY_FLAG_DEINTERLACE, "TLX_PLAY_FLAG_DEINTERLACE", "deinterlace"},
      {TLX_PLAY_FLAG_SOFT_COLORBALANCE, "TLX_PLAY_FLAG_SOFT_COLORBALANCE", "soft-colorbalance"},
      {TLX_PLAY_FLAG_FORCE_FILTERS, "TLX_PLAY_FLAG_FORCE_FILTERS", "force-filters"},
      {TLX_PLAY_FLAG_FORCE_SW_DECODERS, "TLX_PLAY_FLAG_FORCE_SW_DECODERS", "force-sw-decoders"},
      {0, nullptr, nullptr}};
  // The first caller registers while other threads wait here; later calls find id nonzero and skip
  // registration.
  if (g_once_init_enter(&id)) g_once_init_leave(&id, g_flags_register_static("TlxPlayFlags", values));
  return id;
}
