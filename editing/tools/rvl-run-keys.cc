// rvl-run's keys while a timeline plays: pause, quit, seeks, rate steps and
// trick modes on the editing pipeline.
#include <cmath>
#include <cstring>

#include "keyboard_reader.h"
#include "playback_keys.h"
#include "rvl-run.h"

namespace {

constexpr guint kSeekFlushAccurate = 0x3;
constexpr gint64 kMinimumSeekStep = 1000000000;  // one second

using tlx::console::KeyHelp;
using tlx::console::kTrickModes;

constexpr KeyHelp kKeyHelp[] = {
    {"space", "pause/unpause"},
    {"q or ESC", "quit"},
    {"\u2192", "seek forward"},
    {"\u2190", "seek backward"},
    {"+", "increase playback rate"},
    {"-", "decrease playback rate"},
    {"t", "enable/disable trick modes"},
    {"s", "change subtitle track"},
    {"0", "seek to beginning"},
    {"k", "show keyboard shortcuts"},
};

TlxElement *pipeline_of(RVLRunner *runner) { return TLX_ELEMENT(runner_get_private(runner)->pipeline); }

gboolean seek_with_flags(RVLRunner *runner, gint64 position, gint mode, gdouble new_rate) {
  RunnerPrivate *priv = runner_get_private(runner);
  const auto flags = static_cast<TlxSeekFlags>(kTrickModes[mode].seek_flags | kSeekFlushAccurate);
  TlxEvent *seek = new_rate >= 0
                       ? tlx_event_new_seek(new_rate, TLX_FORMAT_TIME, flags, TLX_SEEK_TYPE_SET, position,
                                            TLX_SEEK_TYPE_SET, -1)
                       : tlx_event_new_seek(new_rate, TLX_FORMAT_TIME, flags, TLX_SEEK_TYPE_SET, 0,
                                            TLX_SEEK_TYPE_SET, position);
  if (!tlx_element_send_event(pipeline_of(runner), seek)) return FALSE;
  priv->rate = new_rate;
  priv->trick_mode = mode;
  return TRUE;
}

gboolean set_rate_and_trick_mode(RVLRunner *runner, gint mode, gdouble rate) {
  g_return_val_if_fail(rate != 0, FALSE);
  gint64 position = 0;
  if (!tlx_element_query_position(pipeline_of(runner), TLX_FORMAT_TIME, &position)) return FALSE;
  return seek_with_flags(runner, position, mode, rate);
}

void adjust_rate(RVLRunner *runner, gdouble step) {
  RunnerPrivate *priv = runner_get_private(runner);
  const gdouble new_rate = priv->rate + step;
  if (set_rate_and_trick_mode(runner, priv->trick_mode, new_rate)) {
    tlx_print("Playback rate: %.2f", new_rate);
    tlx_print("                               \n");
  } else {
    tlx_print("\n");
    tlx_print("Could not change playback rate to %.2f", new_rate);
    tlx_print(".\n");
  }
}

void rate_up(RVLRunner *runner) {
  const gdouble magnitude = std::fabs(runner_get_private(runner)->rate);
  adjust_rate(runner, magnitude < 2.0 ? 0.1 : magnitude < 4.0 ? 0.5 : 1.0);
}

void rate_down(RVLRunner *runner) {
  const gdouble magnitude = std::fabs(runner_get_private(runner)->rate);
  adjust_rate(runner, magnitude <= 2.0 ? -0.1 : magnitude <= 4.0 ? -0.5 : -1.0);
}

void toggle_pause(RVLRunner *runner) {
  RunnerPrivate *priv = runner_get_private(runner);
  priv->desired_state = priv->desired_state == TLX_STATE_PLAYING ? TLX_STATE_PAUSED : TLX_STATE_PLAYING;
  tlx_element_set_state(pipeline_of(runner), static_cast<TlxState>(priv->desired_state));
}

void cycle_trick_mode(RVLRunner *runner) {
  RunnerPrivate *priv = runner_get_private(runner);
  const gint mode = tlx::console::next_trick_mode(priv->trick_mode);
  priv->trick_mode = mode;
  const gchar *text = kTrickModes[mode].text;
  if (set_rate_and_trick_mode(runner, mode, priv->rate)) {
    tlx_print("Rate: %.2f (%s)                      \n", priv->rate, text);
  } else {
    tlx_print("\nCould not change trick mode to %s.\n", text);
  }
}

void print_keyboard_help() {
  tlx::console::print_key_help(kKeyHelp, "Interactive mode - keyboard controls:", tlx_print);
}

void relative_seek(RVLRunner *runner, gdouble percent) {
  g_return_if_fail(percent >= -1.0 && percent <= 1.0);
  RunnerPrivate *priv = runner_get_private(runner);
  gint64 position = -1;
  gint64 duration = -1;
  if (!tlx_element_query_position(pipeline_of(runner), TLX_FORMAT_TIME, &position) ||
      !tlx_element_query_duration(pipeline_of(runner), TLX_FORMAT_TIME, &duration)) {
    tlx_print("\nCould not seek.\n");
    return;
  }
  gint64 step = static_cast<gint64>(static_cast<gdouble>(duration) * percent);
  if (ABS(step) < kMinimumSeekStep) step = percent < 0 ? -kMinimumSeekStep : kMinimumSeekStep;
  gint64 target = position + step;
  if (target > duration) {
    tlx_print("\n%s\n", "Reached end of self list.");
    g_application_quit(G_APPLICATION(runner));
    return;
  }
  if (target < 0) target = 0;
  seek_with_flags(runner, target, priv->trick_mode, priv->rate);
}

void log_unknown_key(const gchar *key_input) {
  TLX_INFO("keyboard input:");
  for (const gchar *p = key_input; *p != '\0'; ++p) TLX_INFO("  code %3d", *p);
}

// The keys of one character, lower-cased first.
gboolean handle_character(RVLRunner *runner, gchar key) {
  RunnerPrivate *priv = runner_get_private(runner);
  switch (g_ascii_tolower(key)) {
    case 27:
    case 'q': g_application_quit(G_APPLICATION(runner)); return TRUE;
    case ' ': toggle_pause(runner); return TRUE;
    case '+': rate_up(runner); return TRUE;
    case '-': rate_down(runner); return TRUE;
    case '0': seek_with_flags(runner, 0, priv->trick_mode, priv->rate); return TRUE;
    case 't': cycle_trick_mode(runner); return TRUE;
    case 'k': print_keyboard_help(); return TRUE;
    default: return FALSE;
  }
}

gboolean handle_arrow(RVLRunner *runner, const gchar *key) {
  if (strcmp(key, TLX_VIEWER_KB_RIGHT) == 0) {
    relative_seek(runner, +0.08);
  } else if (strcmp(key, TLX_VIEWER_KB_LEFT) == 0) {
    relative_seek(runner, -0.01);
  } else {
    return FALSE;
  }
  return TRUE;
}

}  // namespace

void keyboard_cb(const gchar *key_input, gpointer user_data) {
  auto *runner = static_cast<RVLRunner *>(user_data);
  // Before the pipeline exists (or once it is gone) only quitting means anything.
  if (runner_get_private(runner)->pipeline == nullptr) {
    if (strlen(key_input) == 1 && (g_ascii_tolower(key_input[0]) == 'q' || key_input[0] == 27)) {
      g_application_quit(G_APPLICATION(runner));
    }
    return;
  }
  const gboolean handled =
      (strlen(key_input) == 1 && handle_character(runner, key_input[0])) || handle_arrow(runner, key_input);
  if (!handled) log_unknown_key(key_input);
}
