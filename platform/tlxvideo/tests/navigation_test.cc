// Navigation events and messages: made, carried in a message and read back
// as the player reads them.
#include <tlx/video/navigation.h>

#include <gtest/gtest.h>
#include <tlx/tlx.h>

namespace {

class NavigationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tlx_init(nullptr, nullptr); }
};

// The event the message carries, as a new reference.
TlxEvent *through_message(TlxEvent *event) {
  g_autoptr(TlxMessage) message = tlx_navigation_message_new_event(nullptr, event);
  tlx_event_unref(event);
  EXPECT_EQ(tlx_navigation_message_get_type(message), TLX_NAVIGATION_MESSAGE_EVENT);
  TlxEvent *parsed = nullptr;
  EXPECT_TRUE(tlx_navigation_message_parse_event(message, &parsed));
  return parsed;
}

TEST_F(NavigationTest, KeysReadBackThroughAMessage) {
  struct Case {
    TlxEvent *event;
    TlxNavigationEventType type;
    const char *key;
  };
  const Case cases[] = {
      {tlx_navigation_event_new_key_press("Left"), TLX_NAVIGATION_EVENT_KEY_PRESS, "Left"},
      {tlx_navigation_event_new_key_release("Shift_L"), TLX_NAVIGATION_EVENT_KEY_RELEASE, "Shift_L"},
      {tlx_navigation_event_new_key_press("a"), TLX_NAVIGATION_EVENT_KEY_PRESS, "a"},
  };
  for (const Case &c : cases) {
    g_autoptr(TlxEvent) event = through_message(c.event);
    EXPECT_TRUE(TLX_EVENT_IS_UPSTREAM(event));
    EXPECT_EQ(tlx_navigation_event_get_type(event), c.type);
    const gchar *key = nullptr;
    ASSERT_TRUE(tlx_navigation_event_parse_key_event(event, &key));
    EXPECT_STREQ(key, c.key);
    EXPECT_FALSE(tlx_navigation_event_parse_mouse_button_event(event, nullptr, nullptr, nullptr));
  }
}

TEST_F(NavigationTest, MouseAndCommands) {
  g_autoptr(TlxEvent) press = through_message(tlx_navigation_event_new_mouse_button_press(4, 10.5, 20.0));
  EXPECT_EQ(tlx_navigation_event_get_type(press), TLX_NAVIGATION_EVENT_MOUSE_BUTTON_PRESS);
  gint button = 0;
  gdouble x = 0, y = 0;
  ASSERT_TRUE(tlx_navigation_event_parse_mouse_button_event(press, &button, &x, &y));
  EXPECT_EQ(button, 4);
  EXPECT_EQ(x, 10.5);
  EXPECT_EQ(y, 20.0);
  EXPECT_FALSE(tlx_navigation_event_parse_key_event(press, nullptr));

  g_autoptr(TlxEvent) release = tlx_navigation_event_new_mouse_button_release(5, 0, 0);
  EXPECT_EQ(tlx_navigation_event_get_type(release), TLX_NAVIGATION_EVENT_MOUSE_BUTTON_RELEASE);
  g_autoptr(TlxEvent) move = tlx_navigation_event_new_mouse_move(3, 4);
  ASSERT_TRUE(tlx_navigation_event_parse_mouse_move_event(move, &x, &y));
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);
  g_autoptr(TlxEvent) command = tlx_navigation_event_new_command(TLX_NAVIGATION_COMMAND_ACTIVATE);
  TlxNavigationCommand read = TLX_NAVIGATION_COMMAND_INVALID;
  ASSERT_TRUE(tlx_navigation_event_parse_command(command, &read));
  EXPECT_EQ(read, TLX_NAVIGATION_COMMAND_ACTIVATE);
}

TEST_F(NavigationTest, OtherEventsAndMessagesAreNotNavigation) {
  g_autoptr(TlxEvent) eos = tlx_event_new_eos();
  g_autoptr(TlxEvent) custom = tlx_event_new_custom(TLX_EVENT_CUSTOM_UPSTREAM, tlx_structure_new_empty("x"));
  for (TlxEvent *event : {eos, custom}) {
    EXPECT_EQ(tlx_navigation_event_get_type(event), TLX_NAVIGATION_EVENT_INVALID);
    EXPECT_FALSE(tlx_navigation_event_parse_key_event(event, nullptr));
  }
  g_autoptr(TlxMessage) element = tlx_message_new_element(nullptr, tlx_structure_new_empty("something"));
  g_autoptr(TlxMessage) eos_message = tlx_message_new_eos(nullptr);
  for (TlxMessage *message : {element, eos_message}) {
    EXPECT_EQ(tlx_navigation_message_get_type(message), TLX_NAVIGATION_MESSAGE_INVALID);
    EXPECT_FALSE(tlx_navigation_message_parse_event(message, nullptr));
  }
  g_autoptr(TlxMessage) over = tlx_navigation_message_new_mouse_over(nullptr, TRUE);
  gboolean active = FALSE;
  EXPECT_EQ(tlx_navigation_message_get_type(over), TLX_NAVIGATION_MESSAGE_MOUSE_OVER);
  EXPECT_TRUE(tlx_navigation_message_parse_mouse_over(over, &active));
  EXPECT_TRUE(active);
  EXPECT_FALSE(tlx_navigation_message_parse_event(over, nullptr));
  g_autoptr(TlxMessage) changed = tlx_navigation_message_new_commands_changed(nullptr);
  EXPECT_EQ(tlx_navigation_message_get_type(changed), TLX_NAVIGATION_MESSAGE_COMMANDS_CHANGED);
}

}  // namespace
