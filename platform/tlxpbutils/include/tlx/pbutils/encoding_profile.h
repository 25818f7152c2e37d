// Encoding profiles: what an encode should produce. A container profile
// (the file format) holds one stream profile per kind of stream it takes;
// a stream profile gives the encoded format, optionally the raw format the
// stream is converted to first (its restriction), a preset and how many
// streams it may take (its presence, 0 for any number).
//
// Profiles are also written as text (tlx_encoding_profile_from_string):
//
//   profile    = target-name | container ":" | [container ":"] stream [":" stream ...]
//   container  = caps ["+" preset]
//   stream     = [restriction "->"] caps ["+" preset] ["|" presence]
//
// where caps is a caps text, presence a decimal count and target-name one
// of "wav", "y4m", "mkv", "ogg" (or an extension they go by). A stream is
// audio when its format is "audio/...", video for "video/..." or
// "image/...". A container followed by ":" alone has no stream profiles
// (its streams come from another profile).
#pragma once

#include <glib-object.h>
#include <tlx/caps.h>

G_BEGIN_DECLS

#define TLX_TYPE_ENCODING_PROFILE (tlx_encoding_profile_get_type())
G_DECLARE_DERIVABLE_TYPE(TlxEncodingProfile, tlx_encoding_profile, TLX, ENCODING_PROFILE, GObject)
struct _TlxEncodingProfileClass {
  GObjectClass parent_class;
};

#define TLX_TYPE_ENCODING_CONTAINER_PROFILE (tlx_encoding_container_profile_get_type())
G_DECLARE_FINAL_TYPE(TlxEncodingContainerProfile, tlx_encoding_container_profile, TLX, ENCODING_CONTAINER_PROFILE,
                     TlxEncodingProfile)
#define TLX_TYPE_ENCODING_VIDEO_PROFILE (tlx_encoding_video_profile_get_type())
G_DECLARE_FINAL_TYPE(TlxEncodingVideoProfile, tlx_encoding_video_profile, TLX, ENCODING_VIDEO_PROFILE,
                     TlxEncodingProfile)
#define TLX_TYPE_ENCODING_AUDIO_PROFILE (tlx_encoding_audio_profile_get_type())
G_DECLARE_FINAL_TYPE(TlxEncodingAudioProfile, tlx_encoding_audio_profile, TLX, ENCODING_AUDIO_PROFILE,
                     TlxEncodingProfile)

// New profiles. format is copied (a ref); name, description, preset and
// restriction may be NULL.
TlxEncodingContainerProfile *tlx_encoding_container_profile_new(const gchar *name, const gchar *description,
                                                                TlxCaps *format, const gchar *preset);
TlxEncodingVideoProfile *tlx_encoding_video_profile_new(TlxCaps *format, const gchar *preset, TlxCaps *restriction,
                                                        guint presence);
TlxEncodingAudioProfile *tlx_encoding_audio_profile_new(TlxCaps *format, const gchar *preset, TlxCaps *restriction,
                                                        guint presence);

// Borrowed texts, NULL when unset.
const gchar *tlx_encoding_profile_get_name(TlxEncodingProfile *profile);
const gchar *tlx_encoding_profile_get_description(TlxEncodingProfile *profile);
const gchar *tlx_encoding_profile_get_preset(TlxEncodingProfile *profile);
void tlx_encoding_profile_set_name(TlxEncodingProfile *profile, const gchar *name);
void tlx_encoding_profile_set_description(TlxEncodingProfile *profile, const gchar *description);
// A new ref of the format.
TlxCaps *tlx_encoding_profile_get_format(TlxEncodingProfile *profile);
// A new ref of the restriction, NULL when there is none.
TlxCaps *tlx_encoding_profile_get_restriction(TlxEncodingProfile *profile);
// Takes restriction (NULL removes it) and notifies "restriction-caps", so
// that an encode under way can follow.
void tlx_encoding_profile_set_restriction(TlxEncodingProfile *profile, TlxCaps *restriction);
guint tlx_encoding_profile_get_presence(TlxEncodingProfile *profile);

// Adds profile (taken) as the container's next stream profile. FALSE (and
// profile dropped) for a container profile: containers do not nest.
gboolean tlx_encoding_container_profile_add_profile(TlxEncodingContainerProfile *container,
                                                    TlxEncodingProfile *profile);
// The stream profiles in order, borrowed.
const GList *tlx_encoding_container_profile_get_profiles(TlxEncodingContainerProfile *container);

// Same kind, format, restriction, presence, preset and, for containers,
// equal stream profiles in the same order. Names and descriptions are not
// compared.
gboolean tlx_encoding_profile_is_equal(TlxEncodingProfile *a, TlxEncodingProfile *b);

// The profile of a text in the grammar above, or NULL when it does not
// parse; tlx_encoding_profile_parse says why in error (domain
// TLX_ENCODING_PROFILE_ERROR, code 0).
#define TLX_ENCODING_PROFILE_ERROR (tlx_encoding_profile_error_quark())
GQuark tlx_encoding_profile_error_quark(void);
TlxEncodingProfile *tlx_encoding_profile_from_string(const gchar *text);
TlxEncodingProfile *tlx_encoding_profile_parse(const gchar *text, GError **error);
// The profile of a discovered file: a container profile of its container
// format with one stream profile (presence 1, no restriction) of each
// audio and video stream's format, in the file's order; a lone stream's
// profile for a file without a container; NULL when nothing was found.
// Equal formats give equal profiles.
typedef struct _TlxProbeInfo TlxProbeInfo;
TlxEncodingProfile *tlx_encoding_profile_from_discoverer(TlxProbeInfo *info);

// The profile's text in the grammar above (new text); it parses back to an
// equal profile.
gchar *tlx_encoding_profile_to_string(TlxEncodingProfile *profile);

G_END_DECLS
