// The select-streams event: an upstream event whose structure
// "TlxEventSelectStreams" holds the ids to play, in order, as an array of
// strings in the field "streams".
#include <tlx/stream.h>

#include <tlx/structure.h>
#include <tlx/value.h>

namespace {

// Used by both the constructor and the check, so the two agree on the name that marks this event.
constexpr char kSelectStreams[] = "TlxEventSelectStreams";

}  // namespace

// The strings are copied, so the caller keeps streams and its text. An empty or null list gives an
// event with an array of size 0.
TlxEvent *tlx_event_new_select_streams(GList *streams) {
  GValue ids = G_VALUE_INIT;
  g_value_init(&ids, TLX_TYPE_ARRAY);
  for (GList *l = streams; l; l = l->next) {
    GValue id = G_VALUE_INIT;
    g_value_init(&id, G_TYPE_STRING);
    g_value_set_string(&id, static_cast<const gchar *>(l->data));
    // Moves id into ids, which is why id is not unset here.
    tlx_value_array_append_and_take_value(&ids, &id);
  }
  TlxStructure *structure = tlx_structure_new_empty(kSelectStreams);
  tlx_structure_take_value(structure, "streams", &ids);
  return tlx_event_new_custom(TLX_EVENT_CUSTOM_UPSTREAM, structure);
}

gboolean tlx_event_is_select_streams(TlxEvent *event) {
  return event && TLX_EVENT_TYPE(event) == TLX_EVENT_CUSTOM_UPSTREAM && tlx_event_has_name(event, kSelectStreams);
}

// The caller owns the resulting list and its strings. The list is cleared first, so an event
// without the field yields null.
void tlx_event_parse_select_streams(TlxEvent *event, GList **streams) {
  g_return_if_fail(tlx_event_is_select_streams(event));
  if (!streams) return;
  *streams = nullptr;
  const GValue *ids = tlx_structure_get_value(tlx_event_get_structure(event), "streams");
  const guint size = ids ? tlx_value_array_get_size(ids) : 0;
  for (guint i = 0; i < size; ++i) {
    *streams = g_list_append(*streams, g_value_dup_string(tlx_value_array_get_value(ids, i)));
  }
}
