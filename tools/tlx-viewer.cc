// tlx-viewer: plays a list of media files and URIs one after the other
// through the framework's playback element, with console keyboard control.
// This file is the program's entry: options, the play list, the timer
// resolution, the keyboard reader, the run and the teardown.
#include <glib.h>
#include <glib/gi18n-lib.h>
#include <glib/gprintf.h>
#include <glib/gstdio.h>
#include <glib_win32.h>
#include <tlx/tlx.h>
#include <windows.h>

#include <sys/stat.h>

#include <cstdarg>
#include <cstdlib>

#include "keyboard_reader.h"
#include "locale_setup.h"
#include "owners.h"
#include "timeapi.h"
#include "tlx-viewer.h"

gboolean play_quiet = FALSE;
gboolean play_wait_on_eos = FALSE;
gboolean play_instant_rate_changes = FALSE;
// Starts TRUE because its option is reversed: giving --no-missing-plugin-installation stores FALSE
// here.
gboolean play_missing_plugin_installation = TRUE;
TlxDebugCategory *play_debug = nullptr;

void play_print(const gchar *format, ...) {
  if (play_quiet) return;
  va_list args;
  va_start(args, format);
  g_autofree gchar *text = nullptr;
  g_vasprintf(&text, format, args);
  va_end(args);
  // The finished text goes through "%s", so a percent sign in it is not read as a format again.
  // text is null when formatting failed.
  if (text != nullptr && *text != '\0') tlx_print("%s", text);
}

namespace {

constexpr const char *kDomain = "tlx-plugins-base-1.0";
constexpr const char *kProgramName = "tlx-viewer";

// parse_options stores into these fields through pointers, and the destructor frees the strings.
// Pass it by reference: a copy would free the same strings twice. The object in real_main lives
// until that returns, so the strings handed to play_create stay valid until after play_free.
struct Options {
  gboolean verbose = FALSE;
  gchar *flags = nullptr;
  gboolean version = FALSE;
  gchar *video_sink = nullptr;
  gchar *audio_sink = nullptr;
  gboolean gapless = FALSE;
  gboolean instant_uri = FALSE;
  gboolean shuffle = FALSE;
  gboolean interactive = TRUE;
  gdouble volume = -1.0;
  gdouble start_position = 0.0;
  gboolean accurate_seeks = FALSE;
  gchar *playlist_file = nullptr;
  gboolean use_playbin3 = TRUE;
  gboolean use_playbin2 = FALSE;
  gboolean no_position = FALSE;
  gchar **inputs = nullptr;

  ~Options() {
    g_free(flags);
    g_free(video_sink);
    g_free(audio_sink);
    g_free(playlist_file);
    g_strfreev(inputs);
  }
};

// Must run before parse_options, because the help texts need the locale and because parsing
// initialises the framework, which should find the variables already set.
void set_up_locale_and_environment() {
  tlx::tools::set_up_locale(kDomain, TLX_LOCALEDIR, kProgramName);
  g_setenv("TLX_GL_XINITTHREADS", "1", TRUE);
  g_setenv("TLX_XINITTHREADS", "1", TRUE);
}

// Parses the command line into options; FALSE (reported) on an error.
gboolean parse_options(gchar **argv, Options &o) {
  const GOptionEntry entries[] = {
      {"verbose", 'v', 0, G_OPTION_ARG_NONE, &o.verbose, N_("Output status information and property notifications"), nullptr},
      {"flags", 0, 0, G_OPTION_ARG_STRING, &o.flags, N_("Control playback behaviour setting playbin 'flags' property"), nullptr},
      {"version", 0, 0, G_OPTION_ARG_NONE, &o.version, N_("Print version information and exit"), nullptr},
      {"videosink", 0, 0, G_OPTION_ARG_STRING, &o.video_sink, N_("Video sink to use (default is autovideosink)"), nullptr},
      {"audiosink", 0, 0, G_OPTION_ARG_STRING, &o.audio_sink, N_("Audio sink to use (default is autoaudiosink)"), nullptr},
      {"gapless", 0, 0, G_OPTION_ARG_NONE, &o.gapless, N_("Enable gapless playback"), nullptr},
      {"instant-uri", 0, 0, G_OPTION_ARG_NONE, &o.instant_uri, N_("Enable instantaneous uri changes (only with playbin3)"), nullptr},
      {"shuffle", 0, 0, G_OPTION_ARG_NONE, &o.shuffle, N_("Shuffle playlist"), nullptr},
      {"no-interactive", 0, G_OPTION_FLAG_REVERSE, G_OPTION_ARG_NONE, &o.interactive,
       N_("Disable interactive control via the keyboard"), nullptr},
      {"volume", 0, 0, G_OPTION_ARG_DOUBLE, &o.volume, N_("Volume"), nullptr},
      {"start-position", 's', 0, G_OPTION_ARG_DOUBLE, &o.start_position, N_("Start position in seconds."), nullptr},
      {"accurate-seeks", 'a', 0, G_OPTION_ARG_NONE, &o.accurate_seeks, N_("Enable accurate seeking"), nullptr},
      {"playlist", 0, 0, G_OPTION_ARG_FILENAME, &o.playlist_file, N_("Playlist file containing input media files"), nullptr},
      {"instant-rate-changes", 'i', 0, G_OPTION_ARG_NONE, &play_instant_rate_changes,
       N_("Use the experimental instant-rate-change flag when changing rate"), nullptr},
      {"quiet", 'q', 0, G_OPTION_ARG_NONE, &play_quiet, N_("Do not print any output (apart from errors)"), nullptr},
      {"use-playbin3", 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_NONE, &o.use_playbin3, N_("Use playbin3 pipeline (default)"), nullptr},
      {"use-playbin2", 0, 0, G_OPTION_ARG_NONE, &o.use_playbin2, N_("Use playbin2 pipeline"), nullptr},
      {"wait-on-eos", 0, 0, G_OPTION_ARG_NONE, &play_wait_on_eos,
       N_("Keep showing the last frame on EOS until quit or playlist change command (gapless is ignored)"), nullptr},
      {"no-position", 0, 0, G_OPTION_ARG_NONE, &o.no_position, N_("Do not print current position of pipeline"), nullptr},
      {"no-missing-plugin-installation", 0, G_OPTION_FLAG_REVERSE, G_OPTION_ARG_NONE, &play_missing_plugin_installation,
       N_("Disable missing plugin installation"), nullptr},
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &o.inputs, nullptr, nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  g_autoptr(GOptionContext) context = g_option_context_new("FILE1|URI1 [FILE2|URI2] [FILE3|URI3] ...");
  g_option_context_add_main_entries(context, entries, kDomain);
  // With the framework's group added, a successful parse also initialises the framework; real_main
  // makes no separate call for it.
  g_option_context_add_group(context, tlx_init_get_option_group());
  g_autoptr(GError) error = nullptr;
  // This needs a heap-allocated array of heap strings, since it takes out the entries it consumes.
  // main gets such an array from GLib and frees what is left.
  if (g_option_context_parse_strv(context, &argv, &error)) return TRUE;
  play_print("Error initializing: %s\n", error != nullptr ? error->message : "(NULL)");
  return FALSE;
}

void print_version() {
  // The base plug-in set's version: the framework's, then its own release.
  play_print("%s version %s\n", g_get_prgname(),
             G_STRINGIFY(TLX_VERSION_MAJOR) "." G_STRINGIFY(TLX_VERSION_MINOR) "." G_STRINGIFY(TLX_VERSION_MICRO) ".1");
  g_autofree gchar *version = tlx_version_string();
  play_print("%s\n", version);
  play_print("%s\n", "Unknown package origin");
}

// A directory already on the walk's path is not entered again, so that a
// link to a parent cannot make the walk endless.
struct WalkStep {
  dev_t device;
  ino_t inode;
  const WalkStep *parent;
};

bool on_walk_path(const WalkStep *step, const GStatBuf &info) {
  // Without this test 0 would equal 0, and a subdirectory on the same device would be taken for
  // its own parent and skipped.
  if (info.st_ino == 0) return false;  // a file system without inode numbers
  for (; step != nullptr; step = step->parent) {
    if (step->device == info.st_dev && step->inode == info.st_ino) return true;
  }
  return false;
}

gint compare_filenames(gconstpointer a, gconstpointer b) {
  return tlx_util_filename_compare(static_cast<const gchar *>(a), static_cast<const gchar *>(b));
}

void playlist_add_input_walk(GPtrArray *playlist, const gchar *input, const WalkStep *path);

// The paths of a directory's entries in play order; the directory is closed
// again before any of them is walked. FALSE when the input is no directory.
gboolean read_directory(const gchar *input, GList **files) {
  // Reading the whole list first keeps at most one directory open, however deep the tree is. If
  // the open fails, files is left as it was and the caller treats the input as a file name.
  g_autoptr(GDir) dir = g_dir_open(input, 0, nullptr);
  if (dir == nullptr) return FALSE;
  while (const gchar *name = g_dir_read_name(dir)) {
    *files = g_list_insert_sorted(*files, g_build_filename(input, name, nullptr), compare_filenames);
  }
  return TRUE;
}

// Walks the paths read_directory found.
void add_directory(GPtrArray *playlist, const gchar *input, GList *files, const WalkStep *path) {
  GStatBuf info{};
  g_stat(input, &info);
  // The step lives in this stack frame and links to the caller's, so the chain is exactly the
  // directories being walked and needs no freeing.
  const WalkStep here{info.st_dev, info.st_ino, path};
  for (GList *l = files; l != nullptr; l = l->next) {
    const auto *file = static_cast<const gchar *>(l->data);
    GStatBuf child{};
    // If /a/b holds a link to /a, its device and inode equal the step for /a and it is left out. A
    // link to a directory that is not on the path is still walked, so its files can be listed
    // twice.
    if (g_stat(file, &child) == 0 && S_ISDIR(child.st_mode) && on_walk_path(&here, child)) continue;
    playlist_add_input_walk(playlist, file, &here);
  }
}

// The order of the tests matters: a valid URI is stored unchanged, a directory is walked in sorted
// order, and what remains is turned into a URI as a file name. The array has no free function, so
// the added strings belong to whoever takes it over. An input that gives no URI is skipped with a
// warning.
void playlist_add_input_walk(GPtrArray *playlist, const gchar *input, const WalkStep *path) {
  if (tlx_uri_is_valid(input)) {
    g_ptr_array_add(playlist, g_strdup(input));
    return;
  }
  g_auto(StringList) files = nullptr;
  if (read_directory(input, &files)) {
    add_directory(playlist, input, files, path);
    return;
  }
  gchar *uri = tlx_filename_to_uri(input, nullptr);
  if (uri != nullptr) {
    g_ptr_array_add(playlist, uri);
  } else {
    g_warning("Could not make URI out of filename '%s'", input);
  }
}

void playlist_add_input(GPtrArray *playlist, const gchar *input) { playlist_add_input_walk(playlist, input, nullptr); }

// Play-list file lines; one "\r" at a line's end (a list written on Windows) is dropped.
void add_playlist_file(GPtrArray *playlist, const gchar *file) {
  g_autofree gchar *contents = nullptr;
  g_autoptr(GError) error = nullptr;
  if (!g_file_get_contents(file, &contents, nullptr, &error)) {
    tlx_printerr("Could not read playlist: %s\n", error->message);
    return;
  }
  g_auto(GStrv) lines = g_strsplit(contents, "\n", 0);
  for (guint i = 0; lines[i] != nullptr; ++i) {
    gchar *line = lines[i];
    const gsize length = strlen(line);
    // The carriage return goes before the empty test, so that blank Windows lines are skipped too:
    // "a\r\n\r\nb\n" splits into "a\r", "\r", "b" and an empty string, and adds a and b.
    if (length > 0 && line[length - 1] == '\r') line[length - 1] = '\0';
    if (*line == '\0') continue;
    TLX_CAT_LOG_OBJECT(play_debug, nullptr, "Playlist[%d]: %s", i + 1, line);
    playlist_add_input(playlist, line);
  }
}

void print_usage() {
  g_autofree gchar *usage = g_strdup_printf(_("Usage: %s FILE1|URI1 [FILE2|URI2] [FILE3|URI3] ..."), kProgramName);
  tlx_printerr("%s\n\n", usage);
  tlx_printerr("%s\n\n", _("You must provide at least one filename or URI to play."));
}

void shuffle_uris(gchar **uris, guint count) {
  // This matters for 0 as well, where count - 1 would wrap round to a huge unsigned number.
  if (count < 2) return;
  for (guint i = count - 1; i > 0; --i) {
    // The upper bound is exclusive, so j runs from 0 to i and an entry may keep its place, without
    // which some orders could not occur. With i = 3, j is 0 to 3.
    const guint j = static_cast<guint>(g_random_int_range(0, static_cast<gint32>(i + 1)));
    gchar *swapped = uris[j];
    uris[j] = uris[i];
    uris[i] = swapped;
  }
}

// The timer period asked for, 0 when none could be set.
UINT raise_timer_resolution() {
  TIMECAPS caps{};
  const MMRESULT caps_result = timeGetDevCaps(&caps, sizeof caps);
  if (caps_result != TIMERR_NOERROR) {
    g_warning("timeGetDevCaps() returned non-zero code %d", static_cast<int>(caps_result));
    return 0;
  }
  // Takes the finest period the device offers, but at least 1, since a result of 0 tells real_main
  // that there is nothing to undo. A minimum of 1 and a maximum of 1000 give 1.
  UINT period = MAX(caps.wPeriodMin, 1u);
  period = MIN(period, caps.wPeriodMax);
  const MMRESULT begin_result = timeBeginPeriod(period);
  if (begin_result != TIMERR_NOERROR) {
    g_warning("timeBeginPeriod() returned non-zero code %d", static_cast<int>(begin_result));
    return 0;
  }
  tlx_println(_("Use Windows high-resolution clock, precision: %u ms\n"), period);
  return period;
}

// Takes no arguments so that std::atexit accepts it. After an interactive run whose handler was
// set it is called twice, from real_main and again at exit.
void remove_keyboard_handler() { tlx_viewer_kb_set_key_handler(nullptr, nullptr); }

void start_keyboard(PlaySession *play) {
  if (tlx_viewer_kb_set_key_handler(keyboard_cb, play)) {
    play_print(_("Press 'k' to see a list of keyboard shortcuts.\n"));
    // Registered once the handler is in place, so that it is removed also when exit is called
    // before real_main reaches its teardown.
    std::atexit(remove_keyboard_handler);
  } else {
    play_print(_("Interactive keyboard handling in terminal not available.\n"));
  }
}

void do_play(PlaySession *play) {
  for (guint i = 0; i < play->num_uris; ++i) TLX_CAT_INFO_OBJECT(play_debug, nullptr, "%4u : %s", i, play->uris[i]);
  // When play_advance returns FALSE the loop is not entered, and real_main goes straight on to the
  // teardown.
  if (!play_advance(play)) return;
  g_main_loop_run(play->loop);
}

void drop_missing_messages(PlaySession *play) {
  // The list owns a reference to each message. The null afterwards leaves the field usable as an
  // empty list.
  g_list_free_full(play->missing, reinterpret_cast<GDestroyNotify>(tlx_mini_object_unref));
  play->missing = nullptr;
}

// The order matters: the property watch goes while playbin still exists, and playbin is brought to
// the null state before its reference is dropped, as the framework requires. The sources are
// removed before the loop is released, and the mutex is cleared after playback has stopped, just
// ahead of the record that holds it.
void play_free(PlaySession *play) {
  if (play->deep_notify_id != 0) tlx_element_remove_property_notify_watch(play->playbin, play->deep_notify_id);
  drop_missing_messages(play);
  play->buffering = FALSE;
  play->is_live = FALSE;
  tlx_element_set_state(play->playbin, TLX_STATE_NULL);
  tlx_object_unref(play->playbin);
  g_source_remove(play->bus_watch);
  if (play->timeout != 0) g_source_remove(play->timeout);
  g_main_loop_unref(play->loop);
  g_strfreev(play->uris);
  if (play->collection != nullptr) tlx_object_unref(play->collection);
  g_free(play->cur_audio_sid);
  g_free(play->cur_video_sid);
  g_free(play->cur_text_sid);
  g_free(play->retried_details);
  g_mutex_clear(&play->selection_lock);
  g_free(play);
}

int real_main(int argc, gchar **argv) {
  (void)argc;
  set_up_locale_and_environment();
  Options o;
  if (!parse_options(argv, o)) return 1;
  if (o.use_playbin2) o.use_playbin3 = FALSE;
  TLX_DEBUG_CATEGORY_INIT(play_debug, "play", 0, "tlx-viewer");
  if (o.version) {
    print_version();
    return 0;
  }
  if (play_wait_on_eos) o.gapless = FALSE;

  // Made without a free function because the strings pass on to uris. The usage return below is
  // taken with the array empty, so it leaks no strings.
  g_autoptr(GPtrArray) playlist = g_ptr_array_new();
  if (o.playlist_file != nullptr) add_playlist_file(playlist, o.playlist_file);
  if (playlist->len == 0 && (o.inputs == nullptr || o.inputs[0] == nullptr)) {
    print_usage();
    return 1;
  }
  for (gchar **input = o.inputs; input != nullptr && *input != nullptr; ++input) {
    TLX_CAT_LOG_OBJECT(play_debug, nullptr, "command line argument: %s", *input);
    playlist_add_input(playlist, *input);
  }
  const guint count = playlist->len;
  // count was taken first, so the closing null that g_strfreev needs is neither counted nor
  // shuffled.
  g_ptr_array_add(playlist, nullptr);
  // FALSE keeps the string array and frees the wrapper; stealing the pointer stops g_autoptr from
  // freeing it again.
  gchar **uris = reinterpret_cast<gchar **>(g_ptr_array_free(g_steal_pointer(&playlist), FALSE));
  if (o.shuffle) shuffle_uris(uris, count);

  // The record takes the list, also when it cannot be made.
  PlaySession *play = play_create(uris, o.audio_sink, o.video_sink, o.gapless, o.instant_uri, o.verbose, o.flags,
                                  o.use_playbin3, o.volume, o.start_position, o.no_position, o.accurate_seeks);
  if (play == nullptr) {
    tlx_printerr("Failed to create 'playbin' element. Check your Telixa installation.\n");
    return 1;
  }
  const UINT period = raise_timer_resolution();
  if (o.interactive) start_keyboard(play);
  do_play(play);

  // The key handler holds the player record: it goes before the record does.
  if (o.interactive) remove_keyboard_handler();
  // A successful timeBeginPeriod has to be matched by timeEndPeriod with the same value.
  if (period != 0) timeEndPeriod(period);
  play_free(play);
  play_print("\n");
  // The framework is shut down after play_free has released the objects made with it.
  tlx_deinit();
  return 0;
}

}  // namespace

int main() {
  // GLib returns the arguments in UTF-8, which main's own argv would not ensure for file names on
  // Windows.
  g_auto(GStrv) argv = g_win32_get_command_line();
  return real_main(static_cast<int>(g_strv_length(argv)), argv);
}
