// tlx-viewer's keys: one key text becomes a playback action. Also the seek,
// rate, volume, mute, pause and trick-mode operations the bus reactions use.
#include <glib/gi18n-lib.h>
#include <tlx/audio/stream_volume.h>
#include <tlx/tlx.h>

#include <cmath>
#include <cstring>

#include "keyboard_reader.h"
#include "playback_keys.h"
#include "tlx-viewer.h"

namespace {

constexpr gint kInstantRateBit = 8;
constexpr guint kSeekFlush = 0x1;
constexpr guint kSeekAccurate = 0x2;
constexpr guint kSeekKeyUnit = 0x4;
constexpr guint kSeekInstantRateChange = 0x400;
constexpr gint64 kMinimumSeekStep = 1000000000;  // one second

using tlx::console::KeyHelp;
using tlx::console::kTrickModes;

constexpr KeyHelp kKeyHelp[] = {
    {"space", "pause/unpause"},
    {"q or ESC", "quit"},
    {"> or n", "play next"},
    {"< or b", "play previous"},
    {"\u2192", "seek forward"},
    {"\u2190", "seek backward"},
    {"\u2191", "volume up"},
    {"\u2193", "volume down"},
    {"m", "toggle audio mute on/off"},
    {"+", "increase playback rate"},
    {"-", "decrease playback rate"},
    {"d", "change playback direction"},
    {"t", "enable/disable trick modes"},
    {"A/a", "change to previous/next audio track"},
    {"V/v", "change to previous/next video track"},
    {"S/s", "change to previous/next subtitle track"},
    {"0", "seek to beginning"},
    {"k", "show keyboard shortcuts"},
};

TlxStreamVolume *volume_of(PlaySession *play) { return TLX_STREAM_VOLUME(play->playbin); }

gboolean play_set_rate_and_trick_mode(PlaySession *play, gint mode, gdouble rate) {
  g_return_val_if_fail(rate != 0, FALSE);
  gint64 position = 0;
  if (!tlx_element_query_position(play->playbin, TLX_FORMAT_TIME, &position)) return FALSE;
  return play_seek_with_flags(play, position, mode, rate);
}

void play_adjust_rate(PlaySession *play, gboolean reverse, gdouble step) {
  gdouble new_rate = play->rate + step;
  if (reverse) new_rate = -new_rate;
  const gint mode = play->trick_mode + (play_instant_rate_changes ? kInstantRateBit : 0);
  if (play_set_rate_and_trick_mode(play, mode, new_rate)) {
    play_print(_("Playback rate: %.2f"), new_rate);
    play_print("                               \n");
  } else {
    play_print("\n");
    play_print(_("Could not change playback rate to %.2f"), new_rate);
    play_print(".\n");
  }
}

void rate_up(PlaySession *play) {
  const gdouble r = play->rate;
  if (r > -0.2 && r < 0.0) {
    play_adjust_rate(play, TRUE, 0.0);
  } else if (std::fabs(r) < 2.0) {
    play_adjust_rate(play, FALSE, 0.1);
  } else if (std::fabs(r) < 4.0) {
    play_adjust_rate(play, FALSE, 0.5);
  } else {
    play_adjust_rate(play, FALSE, 1.0);
  }
}

void rate_down(PlaySession *play) {
  const gdouble r = play->rate;
  if (r > 0.0 && r < 0.2) {
    play_adjust_rate(play, TRUE, 0.0);
  } else if (std::fabs(r) <= 2.0) {
    play_adjust_rate(play, FALSE, -0.1);
  } else if (std::fabs(r) <= 4.0) {
    play_adjust_rate(play, FALSE, -0.5);
  } else {
    play_adjust_rate(play, FALSE, -1.0);
  }
}

void play_toggle_mute(PlaySession *play) {
  const gboolean mute = tlx_stream_volume_get_mute(volume_of(play));
  tlx_stream_volume_set_mute(volume_of(play), !mute);
  play_print(mute ? _("Mute: off") : _("Mute: on"));
  play_print("                  \n");
}

void play_toggle_pause(PlaySession *play) {
  play->desired_state = play->desired_state == TLX_STATE_PLAYING ? TLX_STATE_PAUSED : TLX_STATE_PLAYING;
  if (!play->buffering) {
    tlx_element_set_state(play->playbin, static_cast<TlxState>(play->desired_state));
  } else if (play->desired_state == TLX_STATE_PLAYING) {
    play_print("\nWill play as soon as buffering finishes)\n");
  }
}

void play_cycle_trick_mode(PlaySession *play) {
  const gint mode = tlx::console::next_trick_mode(play->trick_mode);
  play->trick_mode = mode;
  const gchar *text = kTrickModes[mode].text;
  if (play_set_rate_and_trick_mode(play, mode, play->rate)) {
    play_print("Rate: %.2f (%s)                      \n", play->rate, text);
  } else {
    play_print("\nCould not change trick mode to %s.\n", text);
  }
}

void print_keyboard_help(PlaySession *) {
  tlx::console::print_key_help(kKeyHelp, _("Interactive mode - keyboard controls:"), play_print);
}

void next_entry(PlaySession *play) {
  if (!play_advance(play)) play_quit_at_end_of_list(play);
}

void log_unknown_key(const gchar *key_input) {
  TLX_CAT_INFO_OBJECT(play_debug, nullptr, "keyboard input:");
  for (const gchar *p = key_input; *p != '\0'; ++p) {
    TLX_CAT_INFO_OBJECT(play_debug, nullptr, "  code %3d", *p);
  }
}

// The keys of one character, by the exact text.
gboolean handle_character(PlaySession *play, gchar key) {
  switch (key) {
    case ' ': play_toggle_pause(play); return TRUE;
    case 'q':
    case 'Q':
    case 27: g_main_loop_quit(play->loop); return TRUE;
    case '>':
    case 'n': next_entry(play); return TRUE;
    case '<':
    case 'b': play_go_back(play); return TRUE;
    case '+': rate_up(play); return TRUE;
    case '-': rate_down(play); return TRUE;
    case 'd': play_adjust_rate(play, TRUE, 0.0); return TRUE;
    case 't': play_cycle_trick_mode(play); return TRUE;
    case '0': play_seek_with_flags(play, 0, play->trick_mode, play->rate); return TRUE;
    case 'a':
    case 'A': play_switch_track(play, 1, key == 'a'); return TRUE;
    case 'v':
    case 'V': play_switch_track(play, 2, key == 'v'); return TRUE;
    case 's':
    case 'S': play_switch_track(play, 3, key == 's'); return TRUE;
    case 'm': play_toggle_mute(play); return TRUE;
    case 'k': print_keyboard_help(play); return TRUE;
    default: return FALSE;
  }
}

gboolean handle_arrow(PlaySession *play, const gchar *key) {
  if (strcmp(key, TLX_VIEWER_KB_RIGHT) == 0) {
    relative_seek(play, +0.08);
  } else if (strcmp(key, TLX_VIEWER_KB_LEFT) == 0) {
    relative_seek(play, -0.01);
  } else if (strcmp(key, TLX_VIEWER_KB_UP) == 0) {
    play_adjust_volume(play, +0.05);
  } else if (strcmp(key, TLX_VIEWER_KB_DOWN) == 0) {
    play_adjust_volume(play, -0.05);
  } else {
    return FALSE;
  }
  return TRUE;
}

// Seekable and the end of the seekable range, from a seeking query.
gboolean query_seeking(PlaySession *play, gboolean *seekable, gint64 *end) {
  g_autoptr(TlxQuery) query = tlx_query_new_seeking(TLX_FORMAT_TIME);
  const gboolean answered = tlx_element_query(play->playbin, query);
  if (answered) tlx_query_parse_seeking(query, nullptr, seekable, nullptr, end);
  return answered;
}

}  // namespace

void keyboard_cb(const gchar *key_input, gpointer user_data) {
  auto *play = static_cast<PlaySession *>(user_data);
  const gboolean handled = (strlen(key_input) == 1 && handle_character(play, key_input[0])) ||
                           handle_arrow(play, key_input);
  if (!handled) log_unknown_key(key_input);
}

gboolean play_seek_with_flags(PlaySession *play, gint64 pos, gint mode, gdouble new_rate) {
  gboolean seekable = FALSE;
  if (!query_seeking(play, &seekable, nullptr) || !seekable) return FALSE;
  const gint base_mode = mode & ~kInstantRateBit;
  const guint trick = kTrickModes[base_mode].seek_flags;
  if ((mode & kInstantRateBit) && play->rate * new_rate > 0) {
    TlxEvent *seek = tlx_event_new_seek(new_rate, TLX_FORMAT_TIME, static_cast<TlxSeekFlags>(trick | kSeekInstantRateChange),
                                        TLX_SEEK_TYPE_NONE, -1, TLX_SEEK_TYPE_NONE, -1);
    if (tlx_element_send_event(play->playbin, seek)) {
      play->rate = new_rate;
      play->trick_mode = base_mode;
      return TRUE;
    }
  }
  const guint flags = trick | (play->accurate_seeks ? kSeekFlush | kSeekAccurate : kSeekFlush | kSeekKeyUnit);
  TlxEvent *seek = new_rate >= 0 ? tlx_event_new_seek(new_rate, TLX_FORMAT_TIME, static_cast<TlxSeekFlags>(flags),
                                                      TLX_SEEK_TYPE_SET, pos, TLX_SEEK_TYPE_SET, -1)
                                 : tlx_event_new_seek(new_rate, TLX_FORMAT_TIME, static_cast<TlxSeekFlags>(flags),
                                                      TLX_SEEK_TYPE_SET, 0, TLX_SEEK_TYPE_SET, pos);
  if (!tlx_element_send_event(play->playbin, seek)) return FALSE;
  play->rate = new_rate;
  play->trick_mode = base_mode;
  return TRUE;
}

void relative_seek(PlaySession *play, gdouble percent) {
  g_return_if_fail(percent >= -1.0 && percent <= 1.0);
  gint64 position = -1;
  gint64 duration = -1;
  gboolean seekable = FALSE;
  if (!tlx_element_query_position(play->playbin, TLX_FORMAT_TIME, &position) ||
      !query_seeking(play, &seekable, &duration) || !seekable || duration <= 0) {
    play_print("\nCould not seek.\n");
    return;
  }
  gint64 step = static_cast<gint64>(static_cast<gdouble>(duration) * percent);
  if (ABS(step) < kMinimumSeekStep) step = percent < 0 ? -kMinimumSeekStep : kMinimumSeekStep;
  gint64 target = position + step;
  if (target > duration) {
    if (!play_advance(play)) play_quit_at_end_of_list(play);
    return;
  }
  if (target < 0) target = 0;
  play_seek_with_flags(play, target, play->trick_mode, play->rate);
}

void play_adjust_volume(PlaySession *play, gdouble volume_step) {
  const gdouble volume = tlx_stream_volume_get_volume(volume_of(play), TLX_STREAM_VOLUME_FORMAT_CUBIC);
  gdouble v = std::round((volume + volume_step) * 20.0) / 20.0;
  v = CLAMP(v, 0.0, 10.0);
  tlx_stream_volume_set_volume(volume_of(play), TLX_STREAM_VOLUME_FORMAT_CUBIC, v);
  play_print(_("Volume: %.0f%%"), v * 100);
  play_print("                  \n");
}
