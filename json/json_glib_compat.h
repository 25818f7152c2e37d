// Calls of newer json-glib versions, for older ones. Each stand-in is guarded
// by the version that brought the call, so a newer json-glib's own is used.
#pragma once

#include <json-glib/json-glib.h>

#if !JSON_CHECK_VERSION(1, 10, 0)
// The strict flag is kept on the parser object; the JSON tools run their own
// strict check (tlx::json::check_strict) before parsing when it is set.
inline constexpr const char kJsonParserStrictKey[] = "tlx-json-parser-strict";

static inline void json_parser_set_strict(JsonParser *parser, gboolean strict) {
  g_object_set_data(G_OBJECT(parser), kJsonParserStrictKey, GINT_TO_POINTER(strict ? 1 : 0));
}

static inline gboolean json_parser_get_strict(JsonParser *parser) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(parser), kJsonParserStrictKey)) != 0;
}
#endif
