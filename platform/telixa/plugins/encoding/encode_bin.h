// "encodebin": encodes raw streams as its "profile" (a TlxEncodingProfile)
// says. Each request pad audio_%u or video_%u takes the next stream
// profile of its kind that still has room (its presence) and becomes
//
//   converters -> restriction -> [encoder -> format] -> muxer (or "src")
//
// where the converters are audioformat ! resample, or videoformat !
// videosize ! framerate; restriction is a capsfilter of the stream's
// restriction (for a raw format, the restriction within the format); the
// encoder is the highest-ranked "Encoder" factory whose output can be the
// stream's format, and is left out for raw formats, which the converters
// pass through when they are already what the profile asks. The muxer is
// the highest-ranked "Muxer" factory whose output can be the container's
// format; a profile without a container takes one stream, whose end is
// "src".
//
// A profile that names a format nothing here writes is refused when the bin
// goes to READY, with the error "no encoder for <caps>" (or "no muxer for")
// and a missing-plug-in message. A stream profile's restriction changed
// while the bin runs goes to its capsfilter, and the converters negotiate
// again before their next buffer.
#pragma once

#include <tlx/bin.h>

G_BEGIN_DECLS

GType tlx_encode_bin_get_type(void);

G_END_DECLS
