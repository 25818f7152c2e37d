// The framework's enumeration types, their names, and the registration of
// the framework's own types at initialisation.
#include <tlx/types.h>

#include <tlx/buffer.h>
#include <tlx/context.h>
#include <tlx/element.h>
#include <tlx/event.h>
#include <tlx/message.h>
#include <tlx/query.h>
#include <tlx/sample.h>
#include <tlx/taglist.h>
#include <tlx/toc.h>
#include <tlx/value.h>

#include <chrono>

#include "core/init_internal.h"

namespace {

// Registers the framework's enumerations with GObject, turns enum values into display text, and
// reads a monotonic clock. The macro below expands to one type function per enumeration: the first
// call registers its table and later calls return the stored id. _tlx_types_init calls these
// functions together with those of the framework's data types, so a lookup by type name works
// before other code has used the type. The name functions are separate switches that do not
// consult the registered tables, so a new state or state-change value has to be added in both
// places.
GType register_enum(const char *name, const GEnumValue *values) {
  return g_enum_register_static(name, values);
}

}  // namespace

// The entries come through __VA_ARGS__ because braces do not shield commas from the preprocessor:
// each {value, name, nick} group is split into several arguments and joined again here. GObject
// keeps a pointer to the table rather than copying it, so values must be static. The zeroed entry
// ends the table. g_once_init_enter lets one thread register while others wait, and the non-zero
// id marks the work as done.
#define TLX_DEFINE_ENUM_TYPE(func, TypeName, ...)                              \
  GType func(void) {                                                           \
    static gsize id = 0;                                                       \
    static const GEnumValue values[] = {__VA_ARGS__, {0, nullptr, nullptr}};   \
    if (g_once_init_enter(&id)) g_once_init_leave(&id, register_enum(TypeName, values)); \
    return id;                                                                 \
  }

// Each entry holds the number, the full constant name and a short nick. GObject can look a value
// up by either string, so renaming one changes which text is accepted.
TLX_DEFINE_ENUM_TYPE(tlx_state_get_type, "TlxState", {TLX_STATE_VOID_PENDING, "TLX_STATE_VOID_PENDING", "void-pending"},
                     {TLX_STATE_NULL, "TLX_STATE_NULL", "null"}, {TLX_STATE_READY, "TLX_STATE_READY", "ready"},
                     {TLX_STATE_PAUSED, "TLX_STATE_PAUSED", "paused"},
                     {TLX_STATE_PLAYING, "TLX_STATE_PLAYING", "playing"})
TLX_DEFINE_ENUM_TYPE(tlx_state_change_return_get_type, "TlxStateChangeReturn",
                     {TLX_STATE_CHANGE_FAILURE, "TLX_STATE_CHANGE_FAILURE", "failure"},
                     {TLX_STATE_CHANGE_SUCCESS, "TLX_STATE_CHANGE_SUCCESS", "success"},
                     {TLX_STATE_CHANGE_ASYNC, "TLX_STATE_CHANGE_ASYNC", "async"},
                     {TLX_STATE_CHANGE_NO_PREROLL, "TLX_STATE_CHANGE_NO_PREROLL", "no-preroll"})
TLX_DEFINE_ENUM_TYPE(tlx_format_get_type, "TlxFormat", {TLX_FORMAT_UNDEFINED, "TLX_FORMAT_UNDEFINED", "undefined"},
                     {TLX_FORMAT_DEFAULT, "TLX_FORMAT_DEFAULT", "default"},
                     {TLX_FORMAT_BYTES, "TLX_FORMAT_BYTES", "bytes"}, {TLX_FORMAT_TIME, "TLX_FORMAT_TIME", "time"},
                     {TLX_FORMAT_BUFFERS, "TLX_FORMAT_BUFFERS", "buffers"},
                     {TLX_FORMAT_PERCENT, "TLX_FORMAT_PERCENT", "percent"})
TLX_DEFINE_ENUM_TYPE(tlx_pad_direction_get_type, "TlxPadDirection", {TLX_PAD_UNKNOWN, "TLX_PAD_UNKNOWN", "unknown"},
                     {TLX_PAD_SRC, "TLX_PAD_SRC", "src"}, {TLX_PAD_SINK, "TLX_PAD_SINK", "sink"})
TLX_DEFINE_ENUM_TYPE(tlx_pad_presence_get_type, "TlxPadPresence", {TLX_PAD_ALWAYS, "TLX_PAD_ALWAYS", "always"},
                     {TLX_PAD_SOMETIMES, "TLX_PAD_SOMETIMES", "sometimes"},
                     {TLX_PAD_REQUEST, "TLX_PAD_REQUEST", "request"})
TLX_DEFINE_ENUM_TYPE(tlx_progress_type_get_type, "TlxProgressType",
                     {TLX_PROGRESS_TYPE_START, "TLX_PROGRESS_TYPE_START", "start"},
                     {TLX_PROGRESS_TYPE_CONTINUE, "TLX_PROGRESS_TYPE_CONTINUE", "continue"},
                     {TLX_PROGRESS_TYPE_COMPLETE, "TLX_PROGRESS_TYPE_COMPLETE", "complete"},
                     {TLX_PROGRESS_TYPE_CANCELED, "TLX_PROGRESS_TYPE_CANCELED", "canceled"},
                     {TLX_PROGRESS_TYPE_ERROR, "TLX_PROGRESS_TYPE_ERROR", "error"})
TLX_DEFINE_ENUM_TYPE(tlx_rank_get_type, "TlxRank", {TLX_RANK_NONE, "TLX_RANK_NONE", "none"},
                     {TLX_RANK_MARGINAL, "TLX_RANK_MARGINAL", "marginal"},
                     {TLX_RANK_SECONDARY, "TLX_RANK_SECONDARY", "secondary"},
                     {TLX_RANK_PRIMARY, "TLX_RANK_PRIMARY", "primary"})

const gchar *tlx_state_get_name(TlxState state) {
  switch (state) {
    case TLX_STATE_VOID_PENDING: return "VOID_PENDING";
    case TLX_STATE_NULL: return "NULL";
    case TLX_STATE_READY: return "READY";
    case TLX_STATE_PAUSED: return "PAUSED";
    case TLX_STATE_PLAYING: return "PLAYING";
  }
  // There is no default case, so a compiler that checks switches can report a missing enumerator.
  // A number outside the enumeration still gets a printable string. The results are literals and
  // must not be freed.
  return "UNKNOWN!";
}

// This is display text, not the registered nick: TLX_STATE_CHANGE_NO_PREROLL gives "NO PREROLL"
// here but has the nick "no-preroll" in the table above.
const gchar *tlx_state_change_return_get_name(TlxStateChangeReturn result) {
  switch (result) {
    case TLX_STATE_CHANGE_FAILURE: return "FAILURE";
    case TLX_STATE_CHANGE_SUCCESS: return "SUCCESS";
    case TLX_STATE_CHANGE_ASYNC: return "ASYNC";
    case TLX_STATE_CHANGE_NO_PREROLL: return "NO PREROLL";
  }
  return "UNKNOWN!";
}

const gchar *tlx_flow_get_name(TlxFlowReturn ret) {
  switch (ret) {
    case TLX_FLOW_OK: return "ok";
    case TLX_FLOW_NOT_LINKED: return "not-linked";
    case TLX_FLOW_FLUSHING: return "flushing";
    case TLX_FLOW_EOS: return "eos";
    case TLX_FLOW_NOT_NEGOTIATED: return "not-negotiated";
    case TLX_FLOW_ERROR: return "error";
  }
  // Flow values that match no named case share this one text, so the number itself is lost to the
  // reader.
  return "unknown";
}

// Nanoseconds on the steady clock, which does not jump when the wall clock is set. Its starting
// point is arbitrary, so only differences carry meaning: readings of 1500000000 and 1750000000 are
// 250 ms apart.
TlxClockTime tlx_util_get_timestamp(void) {
  return static_cast<TlxClockTime>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

void _tlx_types_init(void) {
  // Registered up front so that their names read back from text.
  GType (*const types[])() = {tlx_state_get_type,       tlx_state_change_return_get_type, tlx_format_get_type,
                              tlx_pad_direction_get_type, tlx_pad_presence_get_type,      tlx_progress_type_get_type,
                              tlx_rank_get_type,        tlx_seek_flags_get_type,          tlx_event_type_get_type,
                              tlx_message_type_get_type, tlx_toc_entry_type_get_type,     tlx_caps_get_type,
                              tlx_structure_get_type,   tlx_tag_list_get_type,            tlx_date_time_get_type,
                              tlx_sample_get_type,      tlx_fraction_get_type,            tlx_value_list_get_type,
                              tlx_value_array_get_type, tlx_buffer_get_type,              tlx_toc_get_type,
                              tlx_context_get_type,     tlx_message_get_type,             tlx_event_get_type,
                              tlx_query_get_type};
  // Calling type() is what registers each type, and g_type_ensure makes sure that call is not
  // dropped as having no effect.
  for (auto type : types) g_type_ensure(type());
  // Taking and releasing a class reference makes GObject initialise the element class now instead
  // of when the first element is created.
  g_type_class_unref(g_type_class_ref(TLX_TYPE_ELEMENT));
  // Runs last, when the types in the list above are already registered.
  _tlx_tag_table_init();
}
