// "uridecoder": "decoder" with its bytes from a URI (the "uri" property):
// the source is the highest-ranked element factory that reads the URI's
// scheme. A scheme no element reads is an error, with a missing-plug-in
// message of type "urisource" for the scheme.
#pragma once

#include <tlx/bin.h>

G_BEGIN_DECLS

GType tlx_uri_decoder_get_type(void);

G_END_DECLS
