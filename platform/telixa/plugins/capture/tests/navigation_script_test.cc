// Navigation scripts: the actions read from text, in time order, and the
// lines refused.
#include "navigation_script.h"

#include <gtest/gtest.h>
#include <tlx/tlx.h>
#include <tlx/video/navigation.h>

#include <string>
#include <vector>

namespace {

class NavigationScriptTest : public ::testing::Test {
 protected:
  // The library is set up before a test makes its first event.
  static void SetUpTestSuite() { tlx_init(nullptr, nullptr); }
};

// "key-press Left" and the like for each event, dropping the events.
std::vector<std::string> describe(const std::vector<TlxEvent *> &events) {
  std::vector<std::string> out;
  for (TlxEvent *event : events) {
    const gchar *key = nullptr;
    gint button = 0;
    gdouble x = 0, y = 0;
    // Asks for the type first, since each kind of event has its own parse function.
    switch (tlx_navigation_event_get_type(event)) {
      case TLX_NAVIGATION_EVENT_KEY_PRESS:
      case TLX_NAVIGATION_EVENT_KEY_RELEASE:
        tlx_navigation_event_parse_key_event(event, &key);
        out.push_back(std::string(tlx_navigation_event_get_type(event) == TLX_NAVIGATION_EVENT_KEY_PRESS
                                      ? "press "
                                      : "release ") +
                      key);
        break;
      case TLX_NAVIGATION_EVENT_MOUSE_BUTTON_PRESS:
      case TLX_NAVIGATION_EVENT_MOUSE_BUTTON_RELEASE:
        tlx_navigation_event_parse_mouse_button_event(event, &button, &x, &y);
        // Coordinates are cut to whole numbers, so tests should use whole ones.
        out.push_back("button " + std::to_string(button) + " " + std::to_string(int(x)) + "," +
                      std::to_string(int(y)));
        break;
      case TLX_NAVIGATION_EVENT_MOUSE_MOVE:
        tlx_navigation_event_parse_mouse_move_event(event, &x, &y);
        out.push_back("move " + std::to_string(int(x)) + "," + std::to_string(int(y)));
        break;
      default:
        out.push_back("?");
    }
    // take_due and take_rest give the events away, so they are released here. A list passed in
    // must not be used again afterwards.
    tlx_event_unref(event);
  }
  return out;
}

TEST_F(NavigationScriptTest, ActionsComeDueInTimeOrder) {
  tlx::capture::NavigationScript script;
  std::string error;
  // Besides the order of times, the text tries a comment, an empty line, a "\r\n" ending, leading
  // spaces, a tab between words and a last line without a newline.
  ASSERT_TRUE(script.parse("# a person at the window\n"
                           "0.7 button-press 4\n"
                           "\n"
                           "0.5 key-press Left\r\n"
                           "  0.6\tkey-release Shift_L\n"
                           "0.6 key-press a\n"
                           "1 mouse-move 10 20\n"
                           "2.5 button-release 5 3 4",
                           &error))
      << error;
  // The earliest action is at 500 ms, so nothing is due at 400 ms.
  EXPECT_TRUE(describe(script.take_due(400 * TLX_MSECOND)).empty());
  // An action at exactly the time asked is due. Both lines at 0.6 s come out in the order written,
  // after the one at 0.5 s, although that stands later than 0.7 in the text.
  EXPECT_EQ(describe(script.take_due(600 * TLX_MSECOND)),
            (std::vector<std::string>{"press Left", "release Shift_L", "press a"}));
  // Calls go on where the last one stopped: only the actions after 600 ms and up to 1 s come out.
  // The button press has no position and reads as 0,0.
  EXPECT_EQ(describe(script.take_due(TLX_SECOND)), (std::vector<std::string>{"button 4 0,0", "move 10,20"}));
  EXPECT_FALSE(script.empty());
  EXPECT_EQ(describe(script.take_rest()), (std::vector<std::string>{"button 5 3,4"}));
  EXPECT_TRUE(script.empty());
}

TEST_F(NavigationScriptTest, RefusesLinesThatDoNotRead) {
  struct Case {
    const char *text;
    const char *error;
  };
  const Case cases[] = {
      {"0.5 key-press", "line 1: expected one key name after key-press"},
      {"0.5 key-press a b", "line 1: expected one key name after key-press"},
      {"# fine\n-1 key-press a", "line 2: expected a time in seconds and an action"},
      {"soon key-press a", "line 1: expected a time in seconds and an action"},
      {"0.5", "line 1: expected a time in seconds and an action"},
      {"nan key-press a", "line 1: expected a time in seconds and an action"},
      {"0.5 button-press 0", "line 1: expected a button from 1 to 32 and optionally x and y after button-press"},
      {"0.5 button-press 4 10", "line 1: expected a button from 1 to 32 and optionally x and y after button-press"},
      {"0.5 button-press x", "line 1: expected a button from 1 to 32 and optionally x and y after button-press"},
      {"0.5 mouse-move 1", "line 1: expected x and y after mouse-move"},
      {"0.5 wave-hands", "line 1: unknown action \"wave-hands\""},
  };
  for (const Case &c : cases) {
    tlx::capture::NavigationScript script;
    std::string error;
    EXPECT_FALSE(script.parse(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_TRUE(script.empty());
  }
}

TEST_F(NavigationScriptTest, ParsingAgainReplacesTheActions) {
  tlx::capture::NavigationScript script;
  std::string error;
  ASSERT_TRUE(script.parse("0 key-press a\n1 key-press b", &error));
  // Takes one of the two actions, so the next parse meets a script that is half used: "a" has been
  // given away and released, "b" still belongs to the script.
  EXPECT_EQ(describe(script.take_due(0)), (std::vector<std::string>{"press a"}));
  // Fails on its second line. The old "b" and the new "c" must both be gone, while "a" must not be
  // released a second time.
  ASSERT_FALSE(script.parse("0 key-press c\n1 nonsense", &error));
  EXPECT_TRUE(script.empty());
  // Empty text is a valid script without actions, not an error.
  ASSERT_TRUE(script.parse("", &error));
  EXPECT_TRUE(script.empty());
}

}  // namespace
