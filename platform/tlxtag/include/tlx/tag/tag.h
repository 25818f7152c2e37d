// tlxtag-1.0: helpers around tags.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// The English name of the language with the ISO 639-1 code ("de") or ISO
// 639-2 code, terminological or bibliographic ("deu", "ger"), in any case:
// "German". Borrowed (valid for the process's life); NULL when the code is
// unknown. The names come from Debian's iso-codes data
// ($TLX_ISO_CODES_JSON, else /usr/share/iso-codes/json/iso_639-2.json);
// without it, from a built-in table of the common codes.
const gchar *tlx_tag_get_language_name(const gchar *language_code);

G_END_DECLS
