// tlxtranscoder-1.0: turns one media file into another. A transcoder owns a
// pipeline of
//
//   uridecoder (src-uri) -> encodebin (profile) -> filesink (dest-uri)
//
// whose decoded audio and video streams each take a stream of the profile;
// a stream the profile has no room for is decoded and dropped. Only file://
// destinations are written.
#pragma once

#include <glib-object.h>
#include <tlx/pipeline.h>

G_BEGIN_DECLS

#define TLX_TYPE_TRANSCODER (tlx_transcoder_get_type())
G_DECLARE_FINAL_TYPE(TlxTranscoder, tlx_transcoder, TLX, TRANSCODER, GObject)

// The pipeline type: a TlxPipeline with the properties "profile" (a
// TlxEncodingProfile), "src-uri" and "dest-uri".
#define TLX_TYPE_TRANSCODE_PIPELINE (tlx_transcode_pipeline_get_type())
GType tlx_transcode_pipeline_get_type(void);

#define TLX_TRANSCODER_ERROR (tlx_transcoder_error_quark())
GQuark tlx_transcoder_error_quark(void);
typedef enum {
  TLX_TRANSCODER_ERROR_PROFILE,  // the profile text does not parse
  TLX_TRANSCODER_ERROR_URI,      // the destination is not a file:// URI
  TLX_TRANSCODER_ERROR_STOPPED,  // a request to stop came before the end of stream
} TlxTranscoderError;

// A transcoder of src_uri into dest_uri as profile_text (the grammar of
// tlx_encoding_profile_from_string) says. Never NULL for non-NULL URIs: a
// profile that does not parse makes tlx_transcoder_run fail.
TlxTranscoder *tlx_transcoder_new(const gchar *src_uri, const gchar *dest_uri, const gchar *profile_text);
// Kept for callers that ask for it: every stream here is raw, so there is
// no encoded stream whose re-encoding could be avoided.
void tlx_transcoder_set_avoid_reencoding(TlxTranscoder *transcoder, gboolean avoid_reencoding);
gboolean tlx_transcoder_get_avoid_reencoding(TlxTranscoder *transcoder);
// A new reference to the pipeline.
TlxPipeline *tlx_transcoder_get_pipeline(TlxTranscoder *transcoder);
// Plays the pipeline to its end, iterating the default main context (so
// that sources attached there, such as scenario actions, run meanwhile).
// TRUE at the end of stream; FALSE with error set on an element's error
// (its message), a profile that does not parse, or a request to go to NULL
// ("stopped before end of stream"). The pipeline is back in NULL after.
gboolean tlx_transcoder_run(TlxTranscoder *transcoder, GError **error);

G_END_DECLS
