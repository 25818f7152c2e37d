// tlx-viewer's player: the record and its playback element, starting
// entries, the gapless hand-over, the position line, and the reactions to
// the messages of the element's bus.
#include <glib/gi18n-lib.h>
#include <tlx/pbutils/pbutils.h>
#include <tlx/stream.h>
#include <tlx/tlx.h>
#include <tlx/video/navigation.h>

#include <cstring>

#include "keyboard_reader.h"
#include "tlx-viewer.h"

namespace {

constexpr guint kPositionIntervalMs = 100;
constexpr int kClockTextLength = 9;  // hours, minutes, seconds and tenths below ten hours

gboolean play_bus_msg(TlxBus *bus, TlxMessage *msg, gpointer user_data);
gboolean play_print_position(gpointer user_data);

// A sink from its text: a bin description when it holds a blank, else a factory.
TlxElement *make_sink(const gchar *text) {
  if (strchr(text, ' ') != nullptr) return tlx_parse_bin_from_description(text, TRUE, nullptr);
  return tlx_element_factory_make(text, nullptr);
}

void set_sink(PlaySession *play, const gchar *text, const gchar *property, const gchar *warning) {
  if (text == nullptr) return;
  TlxElement *sink = make_sink(text);
  if (sink != nullptr) {
    g_object_set(play->playbin, property, sink, nullptr);
  } else {
    g_warning(warning, text);
  }
}

void set_flags(PlaySession *play, const gchar *flags_string) {
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(play->playbin), "flags");
  if (pspec == nullptr) return;
  g_auto(GValue) value = G_VALUE_INIT;
  g_value_init(&value, pspec->value_type);
  if (tlx_value_deserialize(&value, flags_string)) {
    g_object_set_property(G_OBJECT(play->playbin), "flags", &value);
  } else {
    tlx_printerr("Couldn't convert '%s' to playbin flags!\n", flags_string);
  }
}

void play_on_about_to_finish(TlxElement *, gpointer user_data) {
  auto *play = static_cast<PlaySession *>(user_data);
  if (!play->gapless) return;
  const gint next = g_atomic_int_get(&play->cur_idx) + 1;
  if (next >= static_cast<gint>(play->num_uris)) return;
  const gchar *next_uri = play->uris[next];
  g_autofree gchar *name = uri_display_name(play, next_uri);
  play_print(_("About to finish, preparing next title: %s"), name);
  play_print("\n");
  g_object_set(play->playbin, "uri", next_uri, nullptr);
  g_atomic_int_inc(&play->cur_idx);
}

gchar *clock_time_text(TlxClockTime time) {
  if (time == TLX_CLOCK_TIME_NONE) return g_strdup("99:99:99.999999999");
  const guint64 second = TLX_SECOND;
  return g_strdup_printf("%u:%02u:%02u.%09u", static_cast<guint>(time / (second * 3600)),
                         static_cast<guint>((time / (second * 60)) % 60), static_cast<guint>((time / second) % 60),
                         static_cast<guint>(time % second));
}

gchar *short_clock_time_text(gint64 time) {
  gchar *text = clock_time_text(static_cast<TlxClockTime>(time));
  if (strlen(text) > kClockTextLength) text[kClockTextLength] = '\0';
  return text;
}

gboolean play_print_position(gpointer user_data) {
  auto *play = static_cast<PlaySession *>(user_data);
  const gchar *paused = _("Paused");
  if (play->buffering) return TRUE;
  gint64 position = -1;
  gint64 duration = -1;
  tlx_element_query_position(play->playbin, TLX_FORMAT_TIME, &position);
  tlx_element_query_duration(play->playbin, TLX_FORMAT_TIME, &duration);
  g_autofree gchar *status = play->desired_state == TLX_STATE_PAUSED ? g_strdup(paused)
                                                                    : g_strnfill(g_utf8_strlen(paused, -1), ' ');
  if (position >= 0) {
    g_autofree gchar *position_text = short_clock_time_text(position);
    g_autofree gchar *duration_text = short_clock_time_text(duration);
    play_print("%s / %s %s\r", position_text, duration_text, status);
  }
  return TRUE;
}

// The message's error or warning on standard error: "<LABEL> <message><suffix>"
// and, when a debug text came, "<LABEL> debug information: <text>".
void print_problem(TlxMessage *msg, void (*parse)(TlxMessage *, GError **, gchar **), const gchar *label,
                   const gchar *suffix) {
  g_autoptr(GError) error = nullptr;
  g_autofree gchar *debug = nullptr;
  parse(msg, &error, &debug);
  tlx_printerr("%s %s%s\n", label, error != nullptr ? error->message : "(NULL)", suffix);
  if (debug != nullptr) tlx_printerr("%s debug information: %s\n", label, debug);
}

void print_error_message(PlaySession *play, TlxMessage *msg) {
  const gint idx = play_current_index(play);
  const gchar *uri = idx >= 0 && idx < static_cast<gint>(play->num_uris) ? play->uris[idx] : "(NULL)";
  g_autofree gchar *suffix = g_strdup_printf(" for %s", uri);
  print_problem(msg, tlx_message_parse_error, "ERROR", suffix);
}

// The same entry again after plug-ins were installed.
void retry_entry(PlaySession *play) {
  play_print("New plugins installed, trying again...\n");
  tlx_element_set_state(play->playbin, TLX_STATE_NULL);
  g_atomic_int_add(&play->cur_idx, -1);
  play_advance(play);
}

void advance_or_quit(PlaySession *play) {
  if (!play_advance(play)) {
    play_print("%s\n", _("Reached end of play list."));
    g_main_loop_quit(play->loop);
  }
}

void on_end_of_stream(PlaySession *play) {
  play_print_position(play);
  play_print("\n");
  if (play_wait_on_eos) return;
  advance_or_quit(play);
}

void on_error(PlaySession *play, TlxMessage *msg) {
  tlx_debug_bin_to_dot_file_with_ts(TLX_BIN(play->playbin), TLX_DEBUG_GRAPH_SHOW_ALL, "tlx-viewer.error");
  print_error_message(play, msg);
  tlx_element_set_state(play->playbin, TLX_STATE_NULL);
  if (play->missing != nullptr && play_retry_after_installation(play)) {
    retry_entry(play);
    return;
  }
  advance_or_quit(play);
}

void on_buffering(PlaySession *play, TlxMessage *msg) {
  if (!play->buffering) play_print("\n");
  gint percent = 0;
  tlx_message_parse_buffering(msg, &percent);
  play_print("%s %d%%  \r", _("Buffering..."), percent);
  if (percent == 100) {
    if (play->buffering) {
      play->buffering = FALSE;
      if (!play->is_live) tlx_element_set_state(play->playbin, static_cast<TlxState>(play->desired_state));
    }
  } else if (!play->buffering) {
    if (!play->is_live) tlx_element_set_state(play->playbin, TLX_STATE_PAUSED);
    play->buffering = TRUE;
  }
}

void on_async_done(PlaySession *play) {
  tlx_debug_bin_to_dot_file_with_ts(TLX_BIN(play->playbin), TLX_DEBUG_GRAPH_SHOW_ALL, "tlx-viewer.async-done");
  play_print("Prerolled.\r");
  if (play->missing != nullptr && play_retry_after_installation(play)) retry_entry(play);
  if (play->start_position > 0.0) {
    play_seek_with_flags(play, static_cast<gint64>(play->start_position * TLX_SECOND), play->trick_mode, play->rate);
    play->start_position = 0.0;
  }
}

void on_request_state(PlaySession *play, TlxMessage *msg) {
  TlxState state = TLX_STATE_VOID_PENDING;
  tlx_message_parse_request_state(msg, &state);
  g_autofree gchar *name = tlx_object_get_path_string(msg->src);
  play_print("Setting state to %s as requested by %s...\n", tlx_element_state_get_name(state), name);
  tlx_element_set_state(play->playbin, state);
}

gchar *value_text(const GValue *value) {
  if (value == nullptr) return g_strdup("(no value)");
  if (G_VALUE_HOLDS_STRING(value)) return g_value_dup_string(value);
  if (G_VALUE_HOLDS(value, TLX_TYPE_CAPS)) return tlx_caps_to_string(static_cast<const TlxCaps *>(g_value_get_boxed(value)));
  if (G_VALUE_HOLDS(value, TLX_TYPE_TAG_LIST))
    return tlx_tag_list_to_string(static_cast<const TlxTagList *>(g_value_get_boxed(value)));
  gchar *text = tlx_value_serialize(value);
  return text != nullptr ? text : g_strdup("(NULL)");
}

void on_property_notify(TlxMessage *msg) {
  TlxObject *object = nullptr;
  const gchar *name = nullptr;
  const GValue *value = nullptr;
  tlx_message_parse_property_notify(msg, &object, &name, &value);
  g_autofree gchar *path = tlx_object_get_path_string(object);
  g_autofree gchar *text = value_text(value);
  play_print("%s: %s = %s\n", path, name, text);
}

void on_stream_collection(PlaySession *play, TlxMessage *msg) {
  TlxStreamCollection *collection = nullptr;
  tlx_message_parse_stream_collection(msg, &collection);
  if (collection == nullptr) return;
  g_mutex_lock(&play->selection_lock);
  if (play->collection != nullptr) tlx_object_unref(play->collection);
  play->collection = collection;
  g_mutex_unlock(&play->selection_lock);
}

void store_selected_stream(PlaySession *play, TlxStream *stream) {
  const TlxStreamType type = tlx_stream_get_stream_type(stream);
  const gchar *id = tlx_stream_get_stream_id(stream);
  if (type & TLX_STREAM_TYPE_AUDIO) {
    g_free(play->cur_audio_sid);
    play->cur_audio_sid = g_strdup(id);
  } else if (type & TLX_STREAM_TYPE_VIDEO) {
    g_free(play->cur_video_sid);
    play->cur_video_sid = g_strdup(id);
  } else if (type & TLX_STREAM_TYPE_TEXT) {
    g_free(play->cur_text_sid);
    play->cur_text_sid = g_strdup(id);
  } else {
    play_print("Unknown stream type with stream-id %s\n", id);
  }
}

void on_streams_selected(PlaySession *play, TlxMessage *msg) {
  TlxStreamCollection *collection = nullptr;
  tlx_message_parse_streams_selected(msg, &collection);
  g_mutex_lock(&play->selection_lock);
  if (collection != nullptr) {
    if (play->collection != nullptr) tlx_object_unref(play->collection);
    play->collection = collection;
  }
  g_clear_pointer(&play->cur_audio_sid, g_free);
  g_clear_pointer(&play->cur_video_sid, g_free);
  g_clear_pointer(&play->cur_text_sid, g_free);
  const guint count = tlx_message_streams_selected_get_size(msg);
  for (guint i = 0; i < count; ++i) {
    g_autoptr(TlxStream) stream = tlx_message_streams_selected_get_stream(msg, i);
    if (stream != nullptr) store_selected_stream(play, stream);
  }
  g_mutex_unlock(&play->selection_lock);
}

// A key name of the video window as the key text keyboard_cb takes; NULL
// for a name it ignores.
const gchar *key_text_of(PlaySession *play, const gchar *key) {
  if (strcmp(key, "Left") == 0) return TLX_VIEWER_KB_LEFT;
  if (strcmp(key, "Right") == 0) return TLX_VIEWER_KB_RIGHT;
  if (strcmp(key, "Up") == 0) return TLX_VIEWER_KB_UP;
  if (strcmp(key, "Down") == 0) return TLX_VIEWER_KB_DOWN;
  if (strcmp(key, "space") == 0 || strcmp(key, "Space") == 0) return " ";
  if (strcmp(key, "minus") == 0) return "-";
  if (strcmp(key, "plus") == 0) return "+";
  if (strcmp(key, "equal") == 0 && play->shift) return "+";
  if (strlen(key) > 1) return nullptr;
  return key;
}

void on_key_press(PlaySession *play, const gchar *key) {
  TLX_CAT_INFO_OBJECT(play_debug, nullptr, "Key press: %s", key);
  if (strncmp(key, "Shift", 5) == 0) {
    play->shift = TRUE;
    return;
  }
  const gchar *text = key_text_of(play, key);
  if (text == nullptr) return;
  if (strlen(text) == 1) {
    const gchar folded[2] = {play->shift ? g_ascii_toupper(text[0]) : g_ascii_tolower(text[0]), '\0'};
    keyboard_cb(folded, play);
  } else {
    keyboard_cb(text, play);
  }
}

void on_navigation_event(PlaySession *play, TlxEvent *event) {
  const gchar *key = nullptr;
  gint button = 0;
  switch (tlx_navigation_event_get_type(event)) {
    case TLX_NAVIGATION_EVENT_KEY_PRESS:
      if (tlx_navigation_event_parse_key_event(event, &key)) on_key_press(play, key);
      break;
    case TLX_NAVIGATION_EVENT_KEY_RELEASE:
      if (tlx_navigation_event_parse_key_event(event, &key)) {
        TLX_CAT_INFO_OBJECT(play_debug, nullptr, "Key release: %s", key);
        if (strncmp(key, "Shift", 5) == 0) play->shift = FALSE;
      }
      break;
    case TLX_NAVIGATION_EVENT_MOUSE_BUTTON_PRESS:
      if (tlx_navigation_event_parse_mouse_button_event(event, &button, nullptr, nullptr)) {
        if (button == 4) relative_seek(play, +0.08);
        if (button == 5) relative_seek(play, -0.01);
      }
      break;
    default:
      break;
  }
}

void on_element_message(PlaySession *play, TlxMessage *msg) {
  if (tlx_is_missing_plugin_message(msg)) {
    g_autofree gchar *description = tlx_missing_plugin_message_get_description(msg);
    play_print("Missing plugin: %s\n", description);
    play->missing = g_list_prepend(play->missing, tlx_mini_object_ref(TLX_MINI_OBJECT_CAST(msg)));
    return;
  }
  if (tlx_navigation_message_get_type(msg) != TLX_NAVIGATION_MESSAGE_EVENT) return;
  g_autoptr(TlxEvent) event = nullptr;
  if (tlx_navigation_message_parse_event(msg, &event) && event != nullptr) on_navigation_event(play, event);
}

gboolean play_bus_msg(TlxBus *, TlxMessage *msg, gpointer user_data) {
  auto *play = static_cast<PlaySession *>(user_data);
  switch (static_cast<guint32>(TLX_MESSAGE_TYPE(msg))) {
    case TLX_MESSAGE_EOS: on_end_of_stream(play); break;
    case TLX_MESSAGE_ERROR: on_error(play, msg); break;
    case TLX_MESSAGE_WARNING:
      tlx_debug_bin_to_dot_file_with_ts(TLX_BIN(play->playbin), TLX_DEBUG_GRAPH_SHOW_ALL, "tlx-viewer.warning");
      print_problem(msg, tlx_message_parse_warning, "WARNING", "");
      break;
    case TLX_MESSAGE_BUFFERING: on_buffering(play, msg); break;
    case TLX_MESSAGE_CLOCK_LOST:
      play_print(_("Clock lost, selecting a new one\n"));
      tlx_element_set_state(play->playbin, TLX_STATE_PAUSED);
      tlx_element_set_state(play->playbin, TLX_STATE_PLAYING);
      break;
    case TLX_MESSAGE_ELEMENT: on_element_message(play, msg); break;
    case TLX_MESSAGE_LATENCY:
      play_print("Redistribute latency...\n");
      tlx_bin_recalculate_latency(TLX_BIN(play->playbin));
      break;
    case TLX_MESSAGE_ASYNC_DONE: on_async_done(play); break;
    case TLX_MESSAGE_REQUEST_STATE: on_request_state(play, msg); break;
    case static_cast<guint32>(TLX_MESSAGE_PROPERTY_NOTIFY): on_property_notify(msg); break;
    case static_cast<guint32>(TLX_MESSAGE_STREAM_COLLECTION): on_stream_collection(play, msg); break;
    case static_cast<guint32>(TLX_MESSAGE_STREAMS_SELECTED): on_streams_selected(play, msg); break;
    default: break;
  }
  return TRUE;
}

}  // namespace

PlaySession *play_create(gchar **uris, const gchar *audio_sink, const gchar *video_sink, gboolean gapless,
                         gboolean instant_uri, gboolean verbose, const gchar *flags_string, gboolean use_playbin3,
                         gdouble initial_volume, gdouble start_position, gboolean no_position,
                         gboolean accurate_seeks) {
  g_auto(GStrv) owned_uris = uris;  // taken, and released here when no record is made
  TlxElement *playbin = tlx_element_factory_make(use_playbin3 ? "playbin3" : "playbin", "playbin");
  if (playbin == nullptr) return nullptr;
  PlaySession *play = g_new0(PlaySession, 1);
  play->uris = g_steal_pointer(&owned_uris);
  play->num_uris = g_strv_length(uris);
  play->playbin = playbin;
  play->cur_idx = -1;
  play->retried_idx = -1;
  play->is_playbin3 = use_playbin3;
  g_mutex_init(&play->selection_lock);

  set_sink(play, audio_sink, "audio-sink", "Couldn't create specified audio sink '%s'");
  set_sink(play, video_sink, "video-sink", "Couldn't create specified video sink '%s'");
  if (flags_string != nullptr) set_flags(play, flags_string);
  if (verbose) play->deep_notify_id = tlx_element_add_property_deep_notify_watch(playbin, nullptr, TRUE);

  play->loop = g_main_loop_new(nullptr, FALSE);
  g_autoptr(TlxBus) bus = tlx_element_get_bus(playbin);
  play->bus_watch = tlx_bus_add_watch(bus, play_bus_msg, play);
  if (!no_position) play->timeout = g_timeout_add(kPositionIntervalMs, play_print_position, play);

  play->missing = nullptr;
  play->buffering = FALSE;
  play->is_live = FALSE;
  play->desired_state = TLX_STATE_PLAYING;
  play->gapless = gapless;
  if (gapless) g_signal_connect(playbin, "about-to-finish", G_CALLBACK(play_on_about_to_finish), play);
  play->initial_file = TRUE;
  if (use_playbin3) {
    play->instant_uri = instant_uri;
    g_object_set(playbin, "instant-uri", instant_uri, nullptr);
  }
  if (initial_volume != -1.0) play_adjust_volume(play, initial_volume - 1.0);
  play->rate = 1.0;
  play->start_position = start_position;
  play->trick_mode = 0;
  play->accurate_seeks = accurate_seeks;
  return play;
}

gint play_current_index(PlaySession *play) { return g_atomic_int_get(&play->cur_idx); }

void play_start_uri(PlaySession *play, const gchar *next_uri) {
  if (!play->instant_uri || play->initial_file) tlx_element_set_state(play->playbin, TLX_STATE_READY);
  g_list_free_full(play->missing, reinterpret_cast<GDestroyNotify>(tlx_mini_object_unref));
  play->missing = nullptr;
  play->buffering = FALSE;
  play->is_live = FALSE;
  g_autofree gchar *name = uri_display_name(play, next_uri);
  play_print(_("Now playing %s\n"), name);
  g_object_set(play->playbin, "uri", next_uri, nullptr);
  if (play->instant_uri && !play->initial_file) {
    play->initial_file = FALSE;
    return;
  }
  switch (tlx_element_set_state(play->playbin, TLX_STATE_PAUSED)) {
    case TLX_STATE_CHANGE_ASYNC: play_print("Prerolling...\r"); break;
    case TLX_STATE_CHANGE_NO_PREROLL:
      play_print("Pipeline is live.\n");
      play->is_live = TRUE;
      break;
    default: break;
  }
  if (play->desired_state != TLX_STATE_PAUSED) {
    tlx_element_set_state(play->playbin, static_cast<TlxState>(play->desired_state));
  }
  play->initial_file = FALSE;
}

gboolean play_advance(PlaySession *play) {
  const gint next = play_current_index(play) + 1;
  if (next >= static_cast<gint>(play->num_uris)) return FALSE;
  g_atomic_int_set(&play->cur_idx, next);
  play_start_uri(play, play->uris[next]);
  return TRUE;
}

gboolean play_go_back(PlaySession *play) {
  const gint current = play_current_index(play);
  if (current == 0 || play->num_uris <= 1) return FALSE;
  g_atomic_int_set(&play->cur_idx, current - 1);
  play_start_uri(play, play->uris[current - 1]);
  return TRUE;
}

void play_quit_at_end_of_list(PlaySession *play) {
  play_print("\n%s\n", _("Reached end of play list."));
  g_main_loop_quit(play->loop);
}

gchar *uri_display_name(PlaySession *, const gchar *uri) {
  gchar *name = nullptr;
  if (g_str_has_prefix(uri, "file://")) {
    name = g_filename_from_uri(uri, nullptr, nullptr);
  } else if (g_str_has_prefix(uri, "pushfile://")) {
    name = g_filename_from_uri(uri + 4, nullptr, nullptr);
  }
  // A file URI that names a host has no local file name: the URI it is.
  return name != nullptr ? name : g_strdup(uri);
}
