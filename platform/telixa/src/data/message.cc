// Messages: one structure per type, holding what the parsers hand out.
#include <tlx/message.h>

#include <tlx/device.h>
#include <tlx/stream.h>
#include <tlx/value.h>

#include "data/record.h"

namespace {

// Private layout behind the TlxMessage pointers handed out here, with the fields kept in a
// structure after the public struct. message must stay the first member, because impl(),
// message_copy() and message_free() cast between the types without an offset. Messages therefore
// have to be created through tlx_message_new_custom(), which allocates the whole block.
struct MessageImpl {
  TlxMessage message;
  TlxStructure *structure;
};

MessageImpl *impl(TlxMessage *m) { return reinterpret_cast<MessageImpl *>(m); }

TlxMessage *message_copy(const TlxMessage *src);

// Undoes what tlx_message_new_custom() set up: the structure, then the reference on src, and last
// the block that holds both pointers.
void message_free(TlxMiniObject *obj) {
  auto *m = reinterpret_cast<MessageImpl *>(obj);
  tlx::free_structure(&m->structure);
  if (m->message.src) tlx_object_unref(m->message.src);
  g_free(m);
}

// Goes through tlx_message_new_custom(), so the copy holds its own reference on src and its own
// structure, and either message can be freed first. The fresh timestamp and seqnum are then
// overwritten, which makes the copy carry the same number as its source.
TlxMessage *message_copy(const TlxMessage *src) {
  auto *s = reinterpret_cast<const MessageImpl *>(src);
  TlxMessage *copy =
      tlx_message_new_custom(src->type, src->src, s->structure ? tlx_structure_copy(s->structure) : nullptr);
  copy->timestamp = src->timestamp;
  copy->seqnum = src->seqnum;
  return copy;
}

// The result belongs to the message's structure, so pointers read out of it last only as long as
// that field does. A message without a structure gives nullptr.
const GValue *field(TlxMessage *message, const char *name) {
  return impl(message)->structure ? tlx_structure_get_value(impl(message)->structure, name) : nullptr;
}

// One row that links a message type to the name used for display and for registration.
struct TypeName {
  TlxMessageType type;
  const char *name;
};

// Shared by tlx_message_type_get_name() and tlx_message_type_get_type(). A type missing here is
// named "unknown" and is also absent from the registered flags.
constexpr TypeName kTypeNames[] = {
    {TLX_MESSAGE_UNKNOWN, "unknown"},
    {TLX_MESSAGE_EOS, "eos"},
    {TLX_MESSAGE_ERROR, "error"},
    {TLX_MESSAGE_WARNING, "warning"},
    {TLX_MESSAGE_INFO, "info"},
    {TLX_MESSAGE_TAG, "tag"},
    {TLX_MESSAGE_BUFFERING, "buffering"},
    {TLX_MESSAGE_STATE_CHANGED, "state-changed"},
    {TLX_MESSAGE_STATE_DIRTY, "state-dirty"},
    {TLX_MESSAGE_STEP_DONE, "step-done"},
    {TLX_MESSAGE_CLOCK_PROVIDE, "clock-provide"},
    {TLX_MESSAGE_CLOCK_LOST, "clock-lost"},
    {TLX_MESSAGE_NEW_CLOCK, "new-clock"},
    {TLX_MESSAGE_STRUCTURE_CHANGE, "structure-change"},
    {TLX_MESSAGE_STREAM_STATUS, "stream-status"},
    {TLX_MESSAGE_APPLICATION, "application"},
    {TLX_MESSAGE_ELEMENT, "element"},
    {TLX_MESSAGE_SEGMENT_START, "segment-start"},
    {TLX_MESSAGE_SEGMENT_DONE, "segment-done"},
    {TLX_MESSAGE_DURATION_CHANGED, "duration-changed"},
    {TLX_MESSAGE_LATENCY, "latency"},
    {TLX_MESSAGE_ASYNC_START, "async-start"},
    {TLX_MESSAGE_ASYNC_DONE, "async-done"},
    {TLX_MESSAGE_REQUEST_STATE, "request-state"},
    {TLX_MESSAGE_STEP_START, "step-start"},
    {TLX_MESSAGE_QOS, "qos"},
    {TLX_MESSAGE_PROGRESS, "progress"},
    {TLX_MESSAGE_TOC, "toc"},
    {TLX_MESSAGE_RESET_TIME, "reset-time"},
    {TLX_MESSAGE_STREAM_START, "stream-start"},
    {TLX_MESSAGE_NEED_CONTEXT, "need-context"},
    {TLX_MESSAGE_HAVE_CONTEXT, "have-context"},
    {TLX_MESSAGE_DEVICE_ADDED, "device-added"},
    {TLX_MESSAGE_DEVICE_REMOVED, "device-removed"},
    {TLX_MESSAGE_PROPERTY_NOTIFY, "property-notify"},
    {TLX_MESSAGE_STREAM_COLLECTION, "stream-collection"},
    {TLX_MESSAGE_STREAMS_SELECTED, "streams-selected"},
    {TLX_MESSAGE_REDIRECT, "redirect"},
    {TLX_MESSAGE_DEVICE_CHANGED, "device-changed"},
    {TLX_MESSAGE_INSTANT_RATE_REQUEST, "instant-rate-request"},
    {TLX_MESSAGE_DEVICE_MONITOR_STARTED, "device-monitor-started"},
};

// Common body of the error, warning and info constructors, which differ only in type and structure
// name. error and debug stay with the caller, but details is consumed.
TlxMessage *new_report(TlxMessageType type, const char *name, TlxObject *src, GError *error, const gchar *debug,
                       TlxStructure *details) {
  TlxStructure *s = tlx_structure_new(name, "gerror", G_TYPE_ERROR, error, "debug", G_TYPE_STRING, debug, nullptr);
  if (details) {
    tlx_structure_set(s, "details", TLX_TYPE_STRUCTURE, details, nullptr);
    // The field was set from details just before, so the caller's structure can be released here.
    tlx_structure_free(details);
  }
  return tlx_message_new_custom(type, src, s);
}

// Hands out copies that the caller must free with g_error_free() and g_free(). Either output may
// be nullptr if it is not wanted.
void parse_report(TlxMessage *message, GError **gerror, gchar **debug) {
  if (gerror) {
    // The field can exist and still hold no error, when the message was built with a null one. The
    // boxed pointer is therefore tested too, since g_error_copy() needs a real error.
    const GValue *v = field(message, "gerror");
    *gerror = v && g_value_get_boxed(v) ? g_error_copy(static_cast<GError *>(g_value_get_boxed(v))) : nullptr;
  }
  if (debug) {
    const GValue *v = field(message, "debug");
    *debug = v ? g_value_dup_string(v) : nullptr;
  }
}

}  // namespace

namespace tlx {

// Source of sequence numbers for both events and messages, and callable from several threads. Zero
// is never returned.
guint32 next_seqnum() {
  static gint counter = 0;
  guint32 value;
  do {
    // g_atomic_int_add() returns the old value, so the first call sees 0 and yields 1. When the
    // old value is -1, all bits set, adding 1 as unsigned gives 0; the loop then runs again, sees
    // 0 and yields 1.
    value = static_cast<guint32>(g_atomic_int_add(&counter, 1)) + 1;
  } while (value == 0);
  return value;
}

}  // namespace tlx

TLX_DEFINE_MINI_OBJECT_TYPE(TlxMessage, tlx_message)

GType tlx_message_type_get_type(void) {
  static gsize id = 0;
  // One thread builds the table and registers the type; others wait here until the id is stored.
  if (g_once_init_enter(&id)) {
    // Static because GLib keeps a pointer to the array after registration. The extra element
    // leaves room for the terminator even if no row is skipped.
    static GFlagsValue values[G_N_ELEMENTS(kTypeNames) + 1];
    guint n = 0;
    for (const TypeName &entry : kTypeNames) {
      // Flags hold the single-bit types; the extended values are not flags.
      if (entry.type == 0 || (static_cast<guint>(entry.type) & 0x80000000u)) continue;
      // n counts only the rows kept, so the table has no gaps. A zero row in the middle would end
      // the list early for GLib.
      values[n++] = {static_cast<guint>(entry.type), entry.name, entry.name};
    }
    values[n] = {0, nullptr, nullptr};
    g_once_init_leave(&id, g_flags_register_static("TlxMessageType", values));
  }
  return id;
}

// Matches the exact value, so a mask that joins several types, such as EOS and ERROR, gives
// "unknown". The returned string is a literal and must not be freed.
const gchar *tlx_message_type_get_name(TlxMessageType type) {
  for (const TypeName &entry : kTypeNames) {
    if (entry.type == type) return entry.name;
  }
  return "unknown";
}

// The other message constructors and message_copy() end up here. It takes over structure, which
// may be nullptr, but only adds a reference to src, so the caller keeps its own.
TlxMessage *tlx_message_new_custom(TlxMessageType type, TlxObject *src, TlxStructure *structure) {
  auto *m = g_new0(MessageImpl, 1);
  tlx_mini_object_init(&m->message.mini_object, 0, tlx_message_get_type(),
                       reinterpret_cast<TlxMiniObjectCopyFunction>(message_copy), message_free);
  m->message.type = type;
  // Held until message_free(), so src outlives the message even if its owner lets go first.
  m->message.src = src ? TLX_OBJECT(tlx_object_ref(src)) : nullptr;
  m->message.timestamp = TLX_CLOCK_TIME_NONE;
  // Each message starts with a new number; use tlx_message_set_seqnum() to tie it to an earlier
  // event or message.
  m->message.seqnum = tlx::next_seqnum();
  tlx::attach_structure(&m->message.mini_object, &m->structure, structure);
  return &m->message;
}

guint32 tlx_message_get_seqnum(TlxMessage *message) { return message->seqnum; }
void tlx_message_set_seqnum(TlxMessage *message, guint32 seqnum) { message->seqnum = seqnum; }
const TlxStructure *tlx_message_get_structure(TlxMessage *message) { return impl(message)->structure; }

// Gives access for changing fields and creates the structure on first use, so setters also work on
// types built without one, such as EOS. The result stays owned by the message.
TlxStructure *tlx_message_writable_structure(TlxMessage *message) {
  // A message that is not writable may be shared, and a change would show up for the other
  // holders.
  g_return_val_if_fail(tlx_mini_object_is_writable(&message->mini_object), nullptr);
  if (!impl(message)->structure) {
    tlx::attach_structure(&message->mini_object, &impl(message)->structure,
                          tlx_structure_new_empty("TlxMessage"));
  }
  return impl(message)->structure;
}

// False for a message that has no structure.
gboolean tlx_message_has_name(TlxMessage *message, const gchar *name) {
  return impl(message)->structure && tlx_structure_has_name(impl(message)->structure, name);
}

// Returns the details set by a _with_details constructor or by tlx_message_set_details(), or
// nullptr. They are borrowed from the message and must not be freed.
const TlxStructure *tlx_message_get_details(TlxMessage *message) {
  const GValue *v = field(message, "details");
  return v ? static_cast<const TlxStructure *>(g_value_get_boxed(v)) : nullptr;
}

// Consumes details, as the _with_details constructors do, and needs a writable message.
void tlx_message_set_details(TlxMessage *message, TlxStructure *details) {
  TlxStructure *s = tlx_message_writable_structure(message);
  tlx_structure_set(s, "details", TLX_TYPE_STRUCTURE, details, nullptr);
  tlx_structure_free(details);
}

TlxMessage *tlx_message_new_eos(TlxObject *src) { return tlx_message_new_custom(TLX_MESSAGE_EOS, src, nullptr); }

// error and debug are not consumed, so the caller still frees both.
TlxMessage *tlx_message_new_error(TlxObject *src, GError *error, const gchar *debug) {
  return new_report(TLX_MESSAGE_ERROR, "TlxMessageError", src, error, debug, nullptr);
}
// Takes ownership of details; passing nullptr gives the same message as tlx_message_new_error().
TlxMessage *tlx_message_new_error_with_details(TlxObject *src, GError *error, const gchar *debug,
                                               TlxStructure *details) {
  return new_report(TLX_MESSAGE_ERROR, "TlxMessageError", src, error, debug, details);
}
TlxMessage *tlx_message_new_warning(TlxObject *src, GError *error, const gchar *debug) {
  return new_report(TLX_MESSAGE_WARNING, "TlxMessageWarning", src, error, debug, nullptr);
}
TlxMessage *tlx_message_new_warning_with_details(TlxObject *src, GError *error, const gchar *debug,
                                                 TlxStructure *details) {
  return new_report(TLX_MESSAGE_WARNING, "TlxMessageWarning", src, error, debug, details);
}
TlxMessage *tlx_message_new_info(TlxObject *src, GError *error, const gchar *debug) {
  return new_report(TLX_MESSAGE_INFO, "TlxMessageInfo", src, error, debug, nullptr);
}
TlxMessage *tlx_message_new_info_with_details(TlxObject *src, GError *error, const gchar *debug,
                                              TlxStructure *details) {
  return new_report(TLX_MESSAGE_INFO, "TlxMessageInfo", src, error, debug, details);
}

// Consumes the caller's reference to tag_list, so a caller that wants to go on using it must take
// another one first.
TlxMessage *tlx_message_new_tag(TlxObject *src, TlxTagList *tag_list) {
  TlxStructure *s = tlx_structure_new("TlxMessageTag", "taglist", TLX_TYPE_TAG_LIST, tag_list, nullptr);
  // Only after the structure has been built from the list, which might otherwise be freed too
  // early.
  tlx_tag_list_unref(tag_list);
  return tlx_message_new_custom(TLX_MESSAGE_TAG, src, s);
}

// The statistics start as placeholders: stream mode, and -1 for both rates and for the time left.
// tlx_message_set_buffering_stats() replaces them later and leaves the percentage alone.
TlxMessage *tlx_message_new_buffering(TlxObject *src, gint percent) {
  // Both ends are allowed: 0 and 100 pass, while -1 and 101 give nullptr.
  g_return_val_if_fail(percent >= 0 && percent <= 100, nullptr);
  // The values go through variadic arguments, where nothing converts them to the named type. The
  // last one is therefore written as a 64-bit constant; a plain -1 would be passed as an int.
  return tlx_message_new_custom(
      TLX_MESSAGE_BUFFERING, src,
      tlx_structure_new("TlxMessageBuffering", "buffer-percent", G_TYPE_INT, percent, "buffering-mode", G_TYPE_INT,
                        TLX_BUFFERING_STREAM, "avg-in-rate", G_TYPE_INT, -1, "avg-out-rate", G_TYPE_INT, -1,
                        "buffering-left", G_TYPE_INT64, G_GINT64_CONSTANT(-1), nullptr));
}

// The three states are stored under the registered enum type, which is why the parser reads them
// with g_value_get_enum().
TlxMessage *tlx_message_new_state_changed(TlxObject *src, TlxState oldstate, TlxState newstate, TlxState pending) {
  return tlx_message_new_custom(TLX_MESSAGE_STATE_CHANGED, src,
                                tlx_structure_new("TlxMessageStateChanged", "old-state", TLX_TYPE_STATE, oldstate,
                                                  "new-state", TLX_TYPE_STATE, newstate, "pending-state",
                                                  TLX_TYPE_STATE, pending, nullptr));
}

// The clock is stored as a generic object and cast back by the parser. The caller's reference is
// not consumed.
TlxMessage *tlx_message_new_clock_provide(TlxObject *src, TlxClock *clock, gboolean ready) {
  return tlx_message_new_custom(TLX_MESSAGE_CLOCK_PROVIDE, src,
                                tlx_structure_new("TlxMessageClockProvide", "clock", TLX_TYPE_OBJECT, clock, "ready",
                                                  G_TYPE_BOOLEAN, ready, nullptr));
}

TlxMessage *tlx_message_new_clock_lost(TlxObject *src, TlxClock *clock) {
  return tlx_message_new_custom(TLX_MESSAGE_CLOCK_LOST, src,
                                tlx_structure_new("TlxMessageClockLost", "clock", TLX_TYPE_OBJECT, clock, nullptr));
}

TlxMessage *tlx_message_new_new_clock(TlxObject *src, TlxClock *clock) {
  return tlx_message_new_custom(TLX_MESSAGE_NEW_CLOCK, src,
                                tlx_structure_new("TlxMessageNewClock", "clock", TLX_TYPE_OBJECT, clock, nullptr));
}

// structure becomes the message's own and keeps the name the caller gave it, which
// tlx_message_has_name() can then test.
TlxMessage *tlx_message_new_application(TlxObject *src, TlxStructure *structure) {
  return tlx_message_new_custom(TLX_MESSAGE_APPLICATION, src, structure);
}

TlxMessage *tlx_message_new_element(TlxObject *src, TlxStructure *structure) {
  return tlx_message_new_custom(TLX_MESSAGE_ELEMENT, src, structure);
}

// Carries no value, so a receiver learns that the duration changed but not what it is now.
TlxMessage *tlx_message_new_duration_changed(TlxObject *src) {
  return tlx_message_new_custom(TLX_MESSAGE_DURATION_CHANGED, src, nullptr);
}

TlxMessage *tlx_message_new_latency(TlxObject *src) {
  return tlx_message_new_custom(TLX_MESSAGE_LATENCY, src, nullptr);
}

TlxMessage *tlx_message_new_async_start(TlxObject *src) {
  return tlx_message_new_custom(TLX_MESSAGE_ASYNC_START, src, nullptr);
}

// running_time is stored as given, without a validity check, so TLX_CLOCK_TIME_NONE passes through
// to the parser.
TlxMessage *tlx_message_new_async_done(TlxObject *src, TlxClockTime running_time) {
  return tlx_message_new_custom(
      TLX_MESSAGE_ASYNC_DONE, src,
      tlx_structure_new("TlxMessageAsyncDone", "running-time", G_TYPE_UINT64, running_time, nullptr));
}

// Uses the field name "new-state", as state-changed messages do, so the type has to be checked
// before the field is read.
TlxMessage *tlx_message_new_request_state(TlxObject *src, TlxState state) {
  return tlx_message_new_custom(TLX_MESSAGE_REQUEST_STATE, src,
                                tlx_structure_new("TlxMessageRequestState", "new-state", TLX_TYPE_STATE, state, nullptr));
}

// code and text are both required; without either one the result is nullptr.
TlxMessage *tlx_message_new_progress(TlxObject *src, TlxProgressType type, const gchar *code, const gchar *text) {
  g_return_val_if_fail(code != nullptr && text != nullptr, nullptr);
  // The percentage follows from the type alone: START gives 0, CONTINUE gives 50, and other types
  // give 100. tlx_message_parse_progress() does not hand it out, so readers have to take it from
  // the structure.
  gint percent = (type == TLX_PROGRESS_TYPE_START) ? 0 : (type == TLX_PROGRESS_TYPE_CONTINUE ? 50 : 100);
  return tlx_message_new_custom(
      TLX_MESSAGE_PROGRESS, src,
      tlx_structure_new("TlxMessageProgress", "type", TLX_TYPE_PROGRESS_TYPE, type, "code", G_TYPE_STRING, code,
                        "text", G_TYPE_STRING, text, "percent", G_TYPE_INT, percent, "timeout", G_TYPE_INT, -1, nullptr));
}

// The caller keeps its reference to toc; the parser hands out a duplicate.
TlxMessage *tlx_message_new_toc(TlxObject *src, TlxToc *toc, gboolean updated) {
  return tlx_message_new_custom(TLX_MESSAGE_TOC, src,
                                tlx_structure_new("TlxMessageToc", "toc", TLX_TYPE_TOC, toc, "updated", G_TYPE_BOOLEAN,
                                                  updated, nullptr));
}

TlxMessage *tlx_message_new_stream_start(TlxObject *src) {
  return tlx_message_new_custom(TLX_MESSAGE_STREAM_START, src, nullptr);
}

TlxMessage *tlx_message_new_reset_time(TlxObject *src, TlxClockTime running_time) {
  return tlx_message_new_custom(
      TLX_MESSAGE_RESET_TIME, src,
      tlx_structure_new("TlxMessageResetTime", "running-time", G_TYPE_UINT64, running_time, nullptr));
}

// context_type is the key a receiver reads back with tlx_message_parse_need_context() to learn
// which context is wanted.
TlxMessage *tlx_message_new_need_context(TlxObject *src, const gchar *context_type) {
  return tlx_message_new_custom(
      TLX_MESSAGE_NEED_CONTEXT, src,
      tlx_structure_new("TlxMessageNeedContext", "context-type", G_TYPE_STRING, context_type, nullptr));
}

// Consumes the caller's reference to context, unlike the clock, TOC and device constructors.
TlxMessage *tlx_message_new_have_context(TlxObject *src, TlxContext *context) {
  TlxMessage *m = tlx_message_new_custom(
      TLX_MESSAGE_HAVE_CONTEXT, src,
      tlx_structure_new("TlxMessageHaveContext", "context", TLX_TYPE_CONTEXT, context, nullptr));
  // Released last, once the message has been built from it.
  tlx_context_unref(context);
  return m;
}

// src is the object whose property changed; the parser returns it as object.
TlxMessage *tlx_message_new_property_notify(TlxObject *src, const gchar *property_name, GValue *val) {
  g_return_val_if_fail(property_name != nullptr, nullptr);
  TlxStructure *s = tlx_structure_new("TlxMessagePropertyNotify", "property-name", G_TYPE_STRING, property_name, nullptr);
  // Without val the field is left out altogether, and the parser then reports nullptr as the
  // value.
  if (val) tlx_structure_set_value(s, "property-value", val);
  return tlx_message_new_custom(TLX_MESSAGE_PROPERTY_NOTIFY, src, s);
}

// The type check comes before any output is written. On a mismatch *gerror and *debug keep their
// old contents, so callers should set them to nullptr beforehand. The warning and info parsers
// behave the same way.
void tlx_message_parse_error(TlxMessage *message, GError **gerror, gchar **debug) {
  g_return_if_fail(message->type == TLX_MESSAGE_ERROR);
  parse_report(message, gerror, debug);
}
void tlx_message_parse_warning(TlxMessage *message, GError **gerror, gchar **debug) {
  g_return_if_fail(message->type == TLX_MESSAGE_WARNING);
  parse_report(message, gerror, debug);
}
void tlx_message_parse_info(TlxMessage *message, GError **gerror, gchar **debug) {
  g_return_if_fail(message->type == TLX_MESSAGE_INFO);
  parse_report(message, gerror, debug);
}
// Here structure must not be nullptr, as it is written without a test. The result is borrowed from
// the message, and is nullptr when no details were given.
void tlx_message_parse_error_details(TlxMessage *message, const TlxStructure **structure) {
  *structure = tlx_message_get_details(message);
}
void tlx_message_parse_warning_details(TlxMessage *message, const TlxStructure **structure) {
  *structure = tlx_message_get_details(message);
}
void tlx_message_parse_info_details(TlxMessage *message, const TlxStructure **structure) {
  *structure = tlx_message_get_details(message);
}

// Hands out a duplicate that the caller must release, whereas tlx_event_parse_tag() only lends the
// list.
void tlx_message_parse_tag(TlxMessage *message, TlxTagList **tag_list) {
  g_return_if_fail(message->type == TLX_MESSAGE_TAG);
  const GValue *v = field(message, "taglist");
  if (tag_list) *tag_list = v ? static_cast<TlxTagList *>(g_value_dup_boxed(v)) : nullptr;
}

// Relies on "buffer-percent", which tlx_message_new_buffering() sets on each message it builds.
void tlx_message_parse_buffering(TlxMessage *message, gint *percent) {
  g_return_if_fail(message->type == TLX_MESSAGE_BUFFERING);
  if (percent) *percent = g_value_get_int(field(message, "buffer-percent"));
}

// Values never set with tlx_message_set_buffering_stats() read as the constructor's placeholders,
// so a rate of -1 means that none was supplied.
void tlx_message_parse_buffering_stats(TlxMessage *message, TlxBufferingMode *mode, gint *avg_in, gint *avg_out,
                                       gint64 *buffering_left) {
  g_return_if_fail(message->type == TLX_MESSAGE_BUFFERING);
  if (mode) *mode = static_cast<TlxBufferingMode>(g_value_get_int(field(message, "buffering-mode")));
  if (avg_in) *avg_in = g_value_get_int(field(message, "avg-in-rate"));
  if (avg_out) *avg_out = g_value_get_int(field(message, "avg-out-rate"));
  if (buffering_left) *buffering_left = g_value_get_int64(field(message, "buffering-left"));
}

// Needs a writable message. The field names and types repeat those of tlx_message_new_buffering()
// and have to stay in step with it, or the stats parser would use the wrong getter.
void tlx_message_set_buffering_stats(TlxMessage *message, TlxBufferingMode mode, gint avg_in, gint avg_out,
                                     gint64 buffering_left) {
  tlx_structure_set(tlx_message_writable_structure(message), "buffering-mode", G_TYPE_INT, mode, "avg-in-rate",
                    G_TYPE_INT, avg_in, "avg-out-rate", G_TYPE_INT, avg_out, "buffering-left", G_TYPE_INT64,
                    buffering_left, nullptr);
}

// Any output may be nullptr. The three reads are independent, so a caller interested only in
// newstate can skip the others.
void tlx_message_parse_state_changed(TlxMessage *message, TlxState *oldstate, TlxState *newstate,
                                     TlxState *pending) {
  g_return_if_fail(message->type == TLX_MESSAGE_STATE_CHANGED);
  if (oldstate) *oldstate = static_cast<TlxState>(g_value_get_enum(field(message, "old-state")));
  if (newstate) *newstate = static_cast<TlxState>(g_value_get_enum(field(message, "new-state")));
  if (pending) *pending = static_cast<TlxState>(g_value_get_enum(field(message, "pending-state")));
}

// The clock is borrowed: g_value_get_object() adds no reference, so take one to use it after the
// message is gone. The clock-lost and new-clock parsers lend it in the same way.
void tlx_message_parse_clock_provide(TlxMessage *message, TlxClock **clock, gboolean *ready) {
  if (clock) *clock = reinterpret_cast<TlxClock *>(g_value_get_object(field(message, "clock")));
  if (ready) *ready = g_value_get_boolean(field(message, "ready"));
}

void tlx_message_parse_clock_lost(TlxMessage *message, TlxClock **clock) {
  if (clock) *clock = reinterpret_cast<TlxClock *>(g_value_get_object(field(message, "clock")));
}

void tlx_message_parse_new_clock(TlxMessage *message, TlxClock **clock) {
  if (clock) *clock = reinterpret_cast<TlxClock *>(g_value_get_object(field(message, "clock")));
}

// Expects a message that holds "running-time", as built by tlx_message_new_async_done().
void tlx_message_parse_async_done(TlxMessage *message, TlxClockTime *running_time) {
  if (running_time) *running_time = g_value_get_uint64(field(message, "running-time"));
}

void tlx_message_parse_request_state(TlxMessage *message, TlxState *state) {
  g_return_if_fail(message->type == TLX_MESSAGE_REQUEST_STATE);
  if (state) *state = static_cast<TlxState>(g_value_get_enum(field(message, "new-state")));
}

// code and text are duplicated, so the caller frees each one it asked for with g_free().
void tlx_message_parse_progress(TlxMessage *message, TlxProgressType *type, gchar **code, gchar **text) {
  g_return_if_fail(message->type == TLX_MESSAGE_PROGRESS);
  if (type) *type = static_cast<TlxProgressType>(g_value_get_enum(field(message, "type")));
  if (code) *code = g_value_dup_string(field(message, "code"));
  if (text) *text = g_value_dup_string(field(message, "text"));
}

// *toc is a duplicate for the caller to release, as with tlx_event_parse_toc().
void tlx_message_parse_toc(TlxMessage *message, TlxToc **toc, gboolean *updated) {
  g_return_if_fail(message->type == TLX_MESSAGE_TOC);
  if (toc) *toc = static_cast<TlxToc *>(g_value_dup_boxed(field(message, "toc")));
  if (updated) *updated = g_value_get_boolean(field(message, "updated"));
}

// The string is borrowed from the message; copy it if it has to last longer.
void tlx_message_parse_need_context(TlxMessage *message, const gchar **context_type) {
  if (context_type) *context_type = g_value_get_string(field(message, "context-type"));
}

// The caller receives a context of its own and must release it.
void tlx_message_parse_have_context(TlxMessage *message, TlxContext **context) {
  g_return_if_fail(message->type == TLX_MESSAGE_HAVE_CONTEXT);
  if (context) *context = static_cast<TlxContext *>(g_value_dup_boxed(field(message, "context")));
}

// All three results are borrowed from the message, so none of them may be freed or used after it
// is gone.
void tlx_message_parse_property_notify(TlxMessage *message, TlxObject **object, const gchar **property_name,
                                       const GValue **property_value) {
  g_return_if_fail(message->type == TLX_MESSAGE_PROPERTY_NOTIFY);
  if (object) *object = message->src;
  if (property_name) *property_name = g_value_get_string(field(message, "property-name"));
  // nullptr here means that the notification was sent without a value.
  if (property_value) *property_value = field(message, "property-value");
}

// The check rejects a null pointer as well as an object of another type, before anything is
// allocated. The caller keeps its reference to device.
TlxMessage *tlx_message_new_device_added(TlxObject *src, TlxDevice *device) {
  g_return_val_if_fail(TLX_IS_DEVICE(device), nullptr);
  return tlx_message_new_custom(
      TLX_MESSAGE_DEVICE_ADDED, src,
      tlx_structure_new("TlxMessageDeviceAdded", "device", TLX_TYPE_DEVICE, device, nullptr));
}

TlxMessage *tlx_message_new_device_removed(TlxObject *src, TlxDevice *device) {
  g_return_val_if_fail(TLX_IS_DEVICE(device), nullptr);
  return tlx_message_new_custom(
      TLX_MESSAGE_DEVICE_REMOVED, src,
      tlx_structure_new("TlxMessageDeviceRemoved", "device", TLX_TYPE_DEVICE, device, nullptr));
}

// Both devices are required, and their order matters: the first is read back from "device" and the
// second from "device-changed".
TlxMessage *tlx_message_new_device_changed(TlxObject *src, TlxDevice *device, TlxDevice *changed_device) {
  g_return_val_if_fail(TLX_IS_DEVICE(device) && TLX_IS_DEVICE(changed_device), nullptr);
  return tlx_message_new_custom(TLX_MESSAGE_DEVICE_CHANGED, src,
                                tlx_structure_new("TlxMessageDeviceChanged", "device", TLX_TYPE_DEVICE, device,
                                                  "device-changed", TLX_TYPE_DEVICE, changed_device, nullptr));
}

TlxMessage *tlx_message_new_device_monitor_started(TlxObject *src, gboolean success) {
  return tlx_message_new_custom(
      TLX_MESSAGE_DEVICE_MONITOR_STARTED, src,
      tlx_structure_new("TlxMessageDeviceMonitorStarted", "success", G_TYPE_BOOLEAN, success, nullptr));
}

namespace {

// Shared by the device parsers. The device comes with a new reference that the caller must drop,
// and a null output pointer skips the lookup, so no reference is left over.
void dup_device(TlxMessage *message, const char *name, TlxDevice **device) {
  if (device) *device = TLX_DEVICE(g_value_dup_object(field(message, name)));
}

}  // namespace

void tlx_message_parse_device_added(TlxMessage *message, TlxDevice **device) {
  g_return_if_fail(message->type == TLX_MESSAGE_DEVICE_ADDED);
  dup_device(message, "device", device);
}

void tlx_message_parse_device_removed(TlxMessage *message, TlxDevice **device) {
  g_return_if_fail(message->type == TLX_MESSAGE_DEVICE_REMOVED);
  dup_device(message, "device", device);
}

// Each output that is asked for carries its own reference, so two devices mean two unrefs.
void tlx_message_parse_device_changed(TlxMessage *message, TlxDevice **device, TlxDevice **changed_device) {
  g_return_if_fail(message->type == TLX_MESSAGE_DEVICE_CHANGED);
  dup_device(message, "device", device);
  dup_device(message, "device-changed", changed_device);
}

void tlx_message_parse_device_monitor_started(TlxMessage *message, gboolean *success) {
  g_return_if_fail(message->type == TLX_MESSAGE_DEVICE_MONITOR_STARTED);
  if (success) *success = g_value_get_boolean(field(message, "success"));
}

namespace {

// Name of the array field that the streams-selected functions below share.
constexpr char kStreams[] = "streams";

}  // namespace

// The caller keeps its reference to collection.
TlxMessage *tlx_message_new_stream_collection(TlxObject *src, TlxStreamCollection *collection) {
  g_return_val_if_fail(TLX_IS_STREAM_COLLECTION(collection), nullptr);
  return tlx_message_new_custom(TLX_MESSAGE_STREAM_COLLECTION, src,
                                tlx_structure_new("TlxMessageStreamCollection", "collection",
                                                  TLX_TYPE_STREAM_COLLECTION, collection, nullptr));
}

// Adds a reference for the caller, who has to release the collection.
void tlx_message_parse_stream_collection(TlxMessage *message, TlxStreamCollection **collection) {
  g_return_if_fail(message->type == TLX_MESSAGE_STREAM_COLLECTION);
  if (collection) *collection = TLX_STREAM_COLLECTION(g_value_dup_object(field(message, "collection")));
}

// Starts with an empty list of streams; the selected ones follow through
// tlx_message_streams_selected_add().
TlxMessage *tlx_message_new_streams_selected(TlxObject *src, TlxStreamCollection *collection) {
  g_return_val_if_fail(TLX_IS_STREAM_COLLECTION(collection), nullptr);
  TlxStructure *structure = tlx_structure_new("TlxMessageStreamsSelected", "collection",
                                              TLX_TYPE_STREAM_COLLECTION, collection, nullptr);
  GValue streams = G_VALUE_INIT;
  g_value_init(&streams, TLX_TYPE_ARRAY);
  // Storing the empty array now means that the size reads as 0 and that the add function has an
  // array to copy from. The structure takes over the contents of the local value, so it is not
  // unset here.
  tlx_structure_take_value(structure, kStreams, &streams);
  return tlx_message_new_custom(TLX_MESSAGE_STREAMS_SELECTED, src, structure);
}

// Appends by rebuilding the array: the stored one is only available as const, so it is copied,
// extended and put back. Streams keep the order in which they were added. The message must be
// writable, so add streams before sharing it.
void tlx_message_streams_selected_add(TlxMessage *message, TlxStream *stream) {
  g_return_if_fail(message->type == TLX_MESSAGE_STREAMS_SELECTED);
  g_return_if_fail(TLX_IS_STREAM(stream));
  TlxStructure *structure = tlx_message_writable_structure(message);
  GValue streams = G_VALUE_INIT;
  // g_value_copy() needs a destination that is already initialised to a compatible type.
  g_value_init(&streams, TLX_TYPE_ARRAY);
  g_value_copy(tlx_structure_get_value(structure, kStreams), &streams);
  GValue entry = G_VALUE_INIT;
  g_value_init(&entry, TLX_TYPE_STREAM);
  // Takes a reference for the entry, so the caller's own reference to stream is untouched.
  g_value_set_object(&entry, stream);
  // The array takes over entry, which must not be unset afterwards.
  tlx_value_array_append_and_take_value(&streams, &entry);
  // Replaces the old array under the same name and hands over the local one. Pointers into the old
  // array, for example from tlx_structure_get_value(), are stale from here on.
  tlx_structure_take_value(structure, kStreams, &streams);
}

// Upper bound for the index of tlx_message_streams_selected_get_stream(); a message of another
// type counts as 0.
guint tlx_message_streams_selected_get_size(TlxMessage *message) {
  g_return_val_if_fail(message->type == TLX_MESSAGE_STREAMS_SELECTED, 0);
  return tlx_value_array_get_size(field(message, kStreams));
}

// Returns a new reference that the caller must release.
TlxStream *tlx_message_streams_selected_get_stream(TlxMessage *message, guint index) {
  g_return_val_if_fail(message->type == TLX_MESSAGE_STREAMS_SELECTED, nullptr);
  const GValue *streams = field(message, kStreams);
  // Indexes start at 0: with two streams, 1 gives the second and 2 gives nullptr. Running past the
  // end is a normal result, with no critical logged by this test.
  if (index >= tlx_value_array_get_size(streams)) return nullptr;
  return TLX_STREAM(g_value_dup_object(tlx_value_array_get_value(streams, index)));
}

// Gives only the collection, with a reference for the caller; the selected streams are read one at
// a time through the size and index functions.
void tlx_message_parse_streams_selected(TlxMessage *message, TlxStreamCollection **collection) {
  g_return_if_fail(message->type == TLX_MESSAGE_STREAMS_SELECTED);
  if (collection) *collection = TLX_STREAM_COLLECTION(g_value_dup_object(field(message, "collection")));
}
