// Navigation events and messages (the structures are described in
// navigation.h).
#include <tlx/video/navigation.h>

#include <tlx/structure.h>

#include <string_view>

namespace {

// Builds and reads navigation events and messages, which are ordinary events and messages told
// apart by the name of their structure and by a string field for the kind. The constructors end in
// new_event or new_message, which write that string from a table; the two get_type functions
// search the same tables the other way, so a new kind needs a row there. The parse functions check
// the kind first and only then fetch the structure again, which is why they use it without a null
// check. No state is kept between calls.
constexpr char kEventStructure[] = "application/x-tlx-navigation";
// Other code may read the structures directly, so this name, the one above and the strings in the
// tables are part of the format and cannot change alone.
constexpr char kMessageStructure[] = "TlxNavigationMessage";

struct EventName {
  TlxNavigationEventType type;
  const char *name;
};
// INVALID has no row, so a search that ends without a match is what reports it.
constexpr EventName kEventNames[] = {
    {TLX_NAVIGATION_EVENT_KEY_PRESS, "key-press"},
    {TLX_NAVIGATION_EVENT_KEY_RELEASE, "key-release"},
    {TLX_NAVIGATION_EVENT_MOUSE_BUTTON_PRESS, "mouse-button-press"},
    {TLX_NAVIGATION_EVENT_MOUSE_BUTTON_RELEASE, "mouse-button-release"},
    {TLX_NAVIGATION_EVENT_MOUSE_MOVE, "mouse-move"},
    {TLX_NAVIGATION_EVENT_COMMAND, "command"},
};

struct MessageName {
  TlxNavigationMessageType type;
  const char *name;
};
constexpr MessageName kMessageNames[] = {
    {TLX_NAVIGATION_MESSAGE_MOUSE_OVER, "mouse-over"},
    {TLX_NAVIGATION_MESSAGE_COMMANDS_CHANGED, "commands-changed"},
    {TLX_NAVIGATION_MESSAGE_EVENT, "event"},
};

// The result points to a string literal and is not to be freed.
const char *event_name(TlxNavigationEventType type) {
  for (const EventName &e : kEventNames) {
    if (e.type == type) return e.name;
  }
  return "";
}

// Takes over fields, which must already carry the name kEventStructure, and adds the kind to them.
// The event has to be of the custom upstream type, because event_structure accepts no other.
TlxEvent *new_event(TlxNavigationEventType type, TlxStructure *fields) {
  tlx_structure_set(fields, "event", G_TYPE_STRING, event_name(type), nullptr);
  return tlx_event_new_custom(TLX_EVENT_CUSTOM_UPSTREAM, fields);
}

TlxEvent *key_event(TlxNavigationEventType type, const gchar *key) {
  // A null key logs a critical warning and yields no event.
  g_return_val_if_fail(key != nullptr, nullptr);
  return new_event(type, tlx_structure_new(kEventStructure, "key", G_TYPE_STRING, key, nullptr));
}

TlxEvent *button_event(TlxNavigationEventType type, gint button, gdouble x, gdouble y) {
  return new_event(type, tlx_structure_new(kEventStructure, "button", G_TYPE_INT, button, "pointer_x",
                                           G_TYPE_DOUBLE, x, "pointer_y", G_TYPE_DOUBLE, y, nullptr));
}

// Returns null for a null event, another event type or a structure of another name, so callers
// need this one test. The pointer is borrowed and lasts no longer than the event.
const TlxStructure *event_structure(TlxEvent *event) {
  if (!event || TLX_EVENT_TYPE(event) != TLX_EVENT_CUSTOM_UPSTREAM) return nullptr;
  const TlxStructure *s = tlx_event_get_structure(event);
  return s && tlx_structure_has_name(s, kEventStructure) ? s : nullptr;
}

// The lookup results are ignored: a missing coordinate does not make a parse fail.
void read_pointer(const TlxStructure *s, gdouble *x, gdouble *y) {
  if (x) tlx_structure_get_double(s, "pointer_x", x);
  if (y) tlx_structure_get_double(s, "pointer_y", y);
}

// The counterpart of event_structure for messages: the type must be element, and the structure's
// name must match.
const TlxStructure *message_structure(TlxMessage *message) {
  if (!message || TLX_MESSAGE_TYPE(message) != TLX_MESSAGE_ELEMENT) return nullptr;
  const TlxStructure *s = tlx_message_get_structure(message);
  return s && tlx_structure_has_name(s, kMessageStructure) ? s : nullptr;
}

TlxMessage *new_message(TlxObject *src, TlxNavigationMessageType type, TlxStructure *fields) {
  // The kinds in the table are distinct, so at most one row sets the field and the loop needs no
  // early exit.
  for (const MessageName &m : kMessageNames) {
    if (m.type == type) tlx_structure_set(fields, "type", G_TYPE_STRING, m.name, nullptr);
  }
  return tlx_message_new_element(src, fields);
}

}  // namespace

TlxEvent *tlx_navigation_event_new_key_press(const gchar *key) {
  return key_event(TLX_NAVIGATION_EVENT_KEY_PRESS, key);
}
TlxEvent *tlx_navigation_event_new_key_release(const gchar *key) {
  return key_event(TLX_NAVIGATION_EVENT_KEY_RELEASE, key);
}
TlxEvent *tlx_navigation_event_new_mouse_button_press(gint button, gdouble x, gdouble y) {
  return button_event(TLX_NAVIGATION_EVENT_MOUSE_BUTTON_PRESS, button, x, y);
}
TlxEvent *tlx_navigation_event_new_mouse_button_release(gint button, gdouble x, gdouble y) {
  return button_event(TLX_NAVIGATION_EVENT_MOUSE_BUTTON_RELEASE, button, x, y);
}
TlxEvent *tlx_navigation_event_new_mouse_move(gdouble x, gdouble y) {
  return new_event(TLX_NAVIGATION_EVENT_MOUSE_MOVE, tlx_structure_new(kEventStructure, "pointer_x", G_TYPE_DOUBLE,
                                                                      x, "pointer_y", G_TYPE_DOUBLE, y, nullptr));
}
TlxEvent *tlx_navigation_event_new_command(TlxNavigationCommand command) {
  // Variadic arguments are not converted to the type named before them, so the enum is made a
  // guint to match G_TYPE_UINT; LEFT travels as 20.
  return new_event(TLX_NAVIGATION_EVENT_COMMAND,
                   tlx_structure_new(kEventStructure, "command", G_TYPE_UINT, guint{command}, nullptr));
}

TlxNavigationEventType tlx_navigation_event_get_type(TlxEvent *event) {
  const TlxStructure *s = event_structure(event);
  const char *name = s ? tlx_structure_get_string(s, "event") : nullptr;
  for (const EventName &e : kEventNames) {
    // The string_view makes this a comparison of text; two char pointers would compare addresses.
    if (name && std::string_view(name) == e.name) return e.type;
  }
  return TLX_NAVIGATION_EVENT_INVALID;
}

gboolean tlx_navigation_event_parse_key_event(TlxEvent *event, const gchar **key) {
  const TlxNavigationEventType type = tlx_navigation_event_get_type(event);
  if (type != TLX_NAVIGATION_EVENT_KEY_PRESS && type != TLX_NAVIGATION_EVENT_KEY_RELEASE) return FALSE;
  const char *name = tlx_structure_get_string(event_structure(event), "key");
  // Unlike a missing button or coordinate, a missing key makes the parse fail, and *key is then
  // left alone.
  if (!name) return FALSE;
  if (key) *key = name;
  return TRUE;
}

gboolean tlx_navigation_event_parse_mouse_button_event(TlxEvent *event, gint *button, gdouble *x, gdouble *y) {
  const TlxNavigationEventType type = tlx_navigation_event_get_type(event);
  if (type != TLX_NAVIGATION_EVENT_MOUSE_BUTTON_PRESS && type != TLX_NAVIGATION_EVENT_MOUSE_BUTTON_RELEASE) {
    return FALSE;
  }
  const TlxStructure *s = event_structure(event);
  // Only the kind decides the result, so TRUE does not promise that the button field was there.
  if (button) tlx_structure_get_int(s, "button", button);
  read_pointer(s, x, y);
  return TRUE;
}

gboolean tlx_navigation_event_parse_mouse_move_event(TlxEvent *event, gdouble *x, gdouble *y) {
  if (tlx_navigation_event_get_type(event) != TLX_NAVIGATION_EVENT_MOUSE_MOVE) return FALSE;
  read_pointer(event_structure(event), x, y);
  return TRUE;
}

gboolean tlx_navigation_event_parse_command(TlxEvent *event, TlxNavigationCommand *command) {
  if (tlx_navigation_event_get_type(event) != TLX_NAVIGATION_EVENT_COMMAND) return FALSE;
  // The field is read into a real guint, since the enum's own storage type need not be the same.
  guint value = TLX_NAVIGATION_COMMAND_INVALID;
  tlx_structure_get_uint(event_structure(event), "command", &value);
  // The number is not checked against the enumerators: 3, a menu command without an enumerator,
  // comes through as 3.
  if (command) *command = static_cast<TlxNavigationCommand>(value);
  return TRUE;
}

TlxMessage *tlx_navigation_message_new_event(TlxObject *src, TlxEvent *event) {
  g_return_val_if_fail(event != nullptr, nullptr);
  // "event" serves twice in this message: as the field that holds the event and, through
  // new_message, as the value of "type".
  return new_message(src, TLX_NAVIGATION_MESSAGE_EVENT,
                     tlx_structure_new(kMessageStructure, "event", TLX_TYPE_EVENT, event, nullptr));
}

TlxMessage *tlx_navigation_message_new_mouse_over(TlxObject *src, gboolean active) {
  return new_message(src, TLX_NAVIGATION_MESSAGE_MOUSE_OVER,
                     tlx_structure_new(kMessageStructure, "active", G_TYPE_BOOLEAN, active, nullptr));
}

TlxMessage *tlx_navigation_message_new_commands_changed(TlxObject *src) {
  return new_message(src, TLX_NAVIGATION_MESSAGE_COMMANDS_CHANGED, tlx_structure_new_empty(kMessageStructure));
}

TlxNavigationMessageType tlx_navigation_message_get_type(TlxMessage *message) {
  const TlxStructure *s = message_structure(message);
  const char *name = s ? tlx_structure_get_string(s, "type") : nullptr;
  for (const MessageName &m : kMessageNames) {
    if (name && std::string_view(name) == m.name) return m.type;
  }
  return TLX_NAVIGATION_MESSAGE_INVALID;
}

gboolean tlx_navigation_message_parse_event(TlxMessage *message, TlxEvent **event) {
  if (tlx_navigation_message_get_type(message) != TLX_NAVIGATION_MESSAGE_EVENT) return FALSE;
  const GValue *value = tlx_structure_get_value(message_structure(message), "event");
  // A structure with the right name and type can be built elsewhere, so the field must exist, hold
  // an event and not be null before it is used.
  if (!value || !G_VALUE_HOLDS(value, TLX_TYPE_EVENT) || !g_value_get_boxed(value)) return FALSE;
  // The duplicate is the caller's own reference, to be released by the caller, and it stays valid
  // after the message is gone. With a null out parameter no reference is taken, so none can leak.
  if (event) *event = static_cast<TlxEvent *>(g_value_dup_boxed(value));
  return TRUE;
}

gboolean tlx_navigation_message_parse_mouse_over(TlxMessage *message, gboolean *active) {
  if (tlx_navigation_message_get_type(message) != TLX_NAVIGATION_MESSAGE_MOUSE_OVER) return FALSE;
  if (active) tlx_structure_get_boolean(message_structure(message), "active", active);
  return TRUE;
}
