// Encoding profiles from what discovery found: the same formats in the
// same order, so that two files of equal formats give equal profiles.
#include <tlx/pbutils/encoding_profile.h>
#include <tlx/pbutils/probe.h>

namespace {

// One stream's profile: exactly its format, one stream of it; NULL for a
// stream that is neither audio nor video (subtitles), which the profile
// leaves out.
TlxEncodingProfile *stream_profile(TlxProbeStreamInfo *stream) {
  g_autoptr(TlxCaps) caps = tlx_probe_stream_info_get_caps(stream);
  if (!caps) return nullptr;
  if (TLX_IS_PROBE_AUDIO_INFO(stream)) {
    return TLX_ENCODING_PROFILE(tlx_encoding_audio_profile_new(caps, nullptr, nullptr, 1));
  }
  if (TLX_IS_PROBE_VIDEO_INFO(stream)) {
    return TLX_ENCODING_PROFILE(tlx_encoding_video_profile_new(caps, nullptr, nullptr, 1));
  }
  return nullptr;
}

TlxEncodingProfile *container_profile(TlxProbeStreamInfo *top) {
  g_autoptr(TlxCaps) caps = tlx_probe_stream_info_get_caps(top);
  if (!caps) return nullptr;
  TlxEncodingContainerProfile *container = tlx_encoding_container_profile_new(nullptr, nullptr, caps, nullptr);
  GList *streams = tlx_probe_container_info_get_streams(TLX_PROBE_CONTAINER_INFO(top));
  for (GList *l = streams; l; l = l->next) {
    if (TlxEncodingProfile *profile = stream_profile(TLX_PROBE_STREAM_INFO(l->data))) {
      tlx_encoding_container_profile_add_profile(container, profile);
    }
  }
  tlx_probe_stream_info_list_free(streams);
  return TLX_ENCODING_PROFILE(container);
}

}  // namespace

TlxEncodingProfile *tlx_encoding_profile_from_discoverer(TlxProbeInfo *info) {
  g_return_val_if_fail(info != nullptr, nullptr);
  TlxProbeStreamInfo *top = tlx_probe_info_get_stream_info(info);
  if (!top) return nullptr;
  TlxEncodingProfile *profile =
      TLX_IS_PROBE_CONTAINER_INFO(top) ? container_profile(top) : stream_profile(top);
  tlx_probe_stream_info_unref(top);
  return profile;
}
