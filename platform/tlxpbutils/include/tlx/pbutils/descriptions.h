// Names of formats, codecs and elements for people ("FLAC", "Matroska",
// "Raw 16-bit PCM audio"). All results are new texts.
#pragma once

#include <tlx/caps.h>

G_BEGIN_DECLS

// The description of the format of fixed caps (the first structure), or
// NULL when the caps are not fixed or their media type is unknown.
gchar *tlx_pb_utils_get_codec_description(const TlxCaps *caps);
// "FLAC decoder", "Vorbis encoder": the codec description with the job,
// or the media type when the codec has none. NULL for caps that are not
// fixed.
gchar *tlx_pb_utils_get_decoder_description(const TlxCaps *caps);
gchar *tlx_pb_utils_get_encoder_description(const TlxCaps *caps);
// "HTTP protocol source", "FILE protocol sink".
gchar *tlx_pb_utils_get_source_description(const gchar *protocol);
gchar *tlx_pb_utils_get_sink_description(const gchar *protocol);
// "Telixa element wav-mux".
gchar *tlx_pb_utils_get_element_description(const gchar *factory_name);

G_END_DECLS
