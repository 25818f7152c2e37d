// Navigation: what a person does in a video window (keys, mouse buttons,
// pointer moves, menu commands) as upstream events, and the element
// messages that bring them to the application.
//
// A navigation event is an upstream event with the structure
// "application/x-tlx-navigation": the field "event" names the kind
// ("key-press", "key-release", "mouse-button-press",
// "mouse-button-release", "mouse-move", "command"), then "key" (string:
// a key name such as "Left", "Shift_L", "space", "a"), "button" (int,
// from 1), "pointer_x" and "pointer_y" (double, pixels), or "command"
// (TlxNavigationCommand as uint). A navigation message is an element
// message with the structure "TlxNavigationMessage": "type" ("event",
// "mouse-over", "commands-changed") and, for events, "event" (the event).
#pragma once

#include <tlx/element.h>
#include <tlx/event.h>
#include <tlx/message.h>

G_BEGIN_DECLS

typedef enum {
  TLX_NAVIGATION_EVENT_INVALID = 0,
  TLX_NAVIGATION_EVENT_KEY_PRESS = 1,
  TLX_NAVIGATION_EVENT_KEY_RELEASE = 2,
  TLX_NAVIGATION_EVENT_MOUSE_BUTTON_PRESS = 3,
  TLX_NAVIGATION_EVENT_MOUSE_BUTTON_RELEASE = 4,
  TLX_NAVIGATION_EVENT_MOUSE_MOVE = 5,
  TLX_NAVIGATION_EVENT_COMMAND = 6,
} TlxNavigationEventType;

typedef enum {
  TLX_NAVIGATION_MESSAGE_INVALID = 0,
  TLX_NAVIGATION_MESSAGE_MOUSE_OVER = 1,
  TLX_NAVIGATION_MESSAGE_COMMANDS_CHANGED = 2,
  TLX_NAVIGATION_MESSAGE_EVENT = 4,
} TlxNavigationMessageType;

typedef enum {
  TLX_NAVIGATION_COMMAND_INVALID = 0,
  TLX_NAVIGATION_COMMAND_MENU1 = 1,  // MENU1 .. MENU7 are 1 .. 7
  TLX_NAVIGATION_COMMAND_MENU7 = 7,
  TLX_NAVIGATION_COMMAND_LEFT = 20,
  TLX_NAVIGATION_COMMAND_RIGHT = 21,
  TLX_NAVIGATION_COMMAND_UP = 22,
  TLX_NAVIGATION_COMMAND_DOWN = 23,
  TLX_NAVIGATION_COMMAND_ACTIVATE = 24,
  TLX_NAVIGATION_COMMAND_PREV_ANGLE = 30,
  TLX_NAVIGATION_COMMAND_NEXT_ANGLE = 31,
} TlxNavigationCommand;

// New events.
TlxEvent *tlx_navigation_event_new_key_press(const gchar *key);
TlxEvent *tlx_navigation_event_new_key_release(const gchar *key);
TlxEvent *tlx_navigation_event_new_mouse_button_press(gint button, gdouble x, gdouble y);
TlxEvent *tlx_navigation_event_new_mouse_button_release(gint button, gdouble x, gdouble y);
TlxEvent *tlx_navigation_event_new_mouse_move(gdouble x, gdouble y);
TlxEvent *tlx_navigation_event_new_command(TlxNavigationCommand command);

// INVALID for events that are not navigation events.
TlxNavigationEventType tlx_navigation_event_get_type(TlxEvent *event);
// Each FALSE when the event is not of that kind; out parameters may be
// NULL, the key is borrowed from the event.
gboolean tlx_navigation_event_parse_key_event(TlxEvent *event, const gchar **key);
gboolean tlx_navigation_event_parse_mouse_button_event(TlxEvent *event, gint *button, gdouble *x, gdouble *y);
gboolean tlx_navigation_event_parse_mouse_move_event(TlxEvent *event, gdouble *x, gdouble *y);
gboolean tlx_navigation_event_parse_command(TlxEvent *event, TlxNavigationCommand *command);

// New element messages from src (may be NULL). The event message adds a
// reference to event.
TlxMessage *tlx_navigation_message_new_event(TlxObject *src, TlxEvent *event);
TlxMessage *tlx_navigation_message_new_mouse_over(TlxObject *src, gboolean active);
TlxMessage *tlx_navigation_message_new_commands_changed(TlxObject *src);

// INVALID for messages that are not navigation messages.
TlxNavigationMessageType tlx_navigation_message_get_type(TlxMessage *message);
// *event becomes a new reference. FALSE when message is not an event message.
gboolean tlx_navigation_message_parse_event(TlxMessage *message, TlxEvent **event);
gboolean tlx_navigation_message_parse_mouse_over(TlxMessage *message, gboolean *active);

G_END_DECLS
