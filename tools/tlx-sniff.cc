// tlx-sniff: reports the media type that type finding detects in each file
// it is given, walking directories depth first. Each file goes through a
// small pipeline (file source, type finder, discarding sink) taken to
// paused; the caps the type finder announced are printed.
#include <glib.h>
#include <glib/gi18n-lib.h>
#include <glib/gstdio.h>
#include <glib_win32.h>
#include <tlx/tlx.h>

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "locale_setup.h"
#include "walk_path.h"

namespace {

constexpr const char *kDomain = "telixa-1.0";
constexpr const char *kProgramName = "tlx-sniff";

enum class ExitStatus { kSuccess = 0, kFailure = 1 };

int status(ExitStatus s) { return static_cast<int>(s); }

struct Options {
  gboolean version = FALSE;
  gchar **files = nullptr;  // the remaining words, owned

  Options() = default;
  Options(const Options &) = delete;
  Options &operator=(const Options &) = delete;
  ~Options() { g_strfreev(files); }
};

using tlx::tools::WalkPath;

void set_up_locale() {
  tlx::tools::set_up_locale(kDomain, TLX_LOCALEDIR, kProgramName);
}

// Parses the options with the framework's, which initialises the
// framework. Prints the failure and returns false when parsing fails.
bool parse_options(gchar ***argv, Options &options) {
  const GOptionEntry entries[] = {
      {"version", 0, 0, G_OPTION_ARG_NONE, &options.version, N_("Print version information and exit"), nullptr},
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &options.files, nullptr, nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  g_autoptr(GOptionContext) context = g_option_context_new("FILES");
  g_option_context_add_main_entries(context, entries, kDomain);
  g_option_context_add_group(context, tlx_init_get_option_group());
  g_autoptr(GError) error = nullptr;
  if (g_option_context_parse_strv(context, argv, &error)) return true;
  tlx_print("Error initializing: %s\n", error != nullptr && error->message != nullptr ? error->message : "(NULL)");
  return false;
}

void print_version() {
  tlx_print("%s version %d.%d.%d\n", g_get_prgname(), TLX_VERSION_MAJOR, TLX_VERSION_MINOR, TLX_VERSION_MICRO);
  g_autofree gchar *version = tlx_version_string();
  tlx_print("%s\n", version);
  tlx_print("Unknown package origin\n");
}

// The "have-type" handler: keeps a copy of the caps in the slot, dropping
// the copy of an earlier announcement.
void have_type_handler(TlxElement * /*typefind*/, guint /*probability*/, TlxCaps *caps, gpointer data) {
  auto **slot = static_cast<TlxCaps **>(data);
  if (slot == nullptr) return;
  if (*slot != nullptr) tlx_caps_unref(*slot);
  *slot = reinterpret_cast<TlxCaps *>(tlx_mini_object_copy(TLX_MINI_OBJECT_CAST(caps)));
}

// The element of the factory, or NULL after saying which one is missing.
TlxElement *make_element(const char *factory, const char *name) {
  TlxElement *element = tlx_element_factory_make(factory, name);
  if (element == nullptr || !TLX_IS_ELEMENT(element)) {
    tlx_printerr("%s: could not create an element of factory \"%s\"; is its plug-in installed?\n", kProgramName,
                 factory);
    return nullptr;
  }
  return element;
}

void drop_floating(std::initializer_list<TlxElement *> elements) {
  for (TlxElement *element : elements) {
    if (element != nullptr) tlx_object_unref(tlx_object_ref_sink(element));
  }
}

void report_failure(const gchar *path, TlxElement *pipeline) {
  g_autoptr(TlxBus) bus = tlx_element_get_bus(pipeline);
  g_autoptr(TlxMessage) message = bus != nullptr ? tlx_bus_poll(bus, TLX_MESSAGE_ERROR, 0) : nullptr;
  if (message == nullptr) {
    tlx_printerr("%s - FAILED: unknown error\n", path);
    return;
  }
  g_autoptr(GError) error = nullptr;
  tlx_message_parse_error(message, &error, nullptr);
  tlx_printerr("%s - FAILED: %s\n", path, error != nullptr ? error->message : "unknown error");
}

// Runs type finding on one file and prints its result. False when the
// elements could not be made: nothing else can be sniffed either.
bool sniff_file(const gchar *path) {
  // Declared first so that it outlives the pipeline whose type finder fills it.
  g_autoptr(TlxCaps) caps = nullptr;
  g_autoptr(TlxElement) pipeline = TLX_ELEMENT(tlx_object_ref_sink(tlx_pipeline_new("pipeline")));
  TlxElement *source = make_element("filesrc", "source");
  TlxElement *typefind = source ? make_element("typefind", "typefind") : nullptr;
  TlxElement *sink = typefind ? make_element("fakesink", "fakesink") : nullptr;
  if (sink == nullptr) {
    drop_floating({source, typefind});
    return false;
  }
  tlx_bin_add_many(TLX_BIN(pipeline), source, typefind, sink, nullptr);
  tlx_element_link_many(source, typefind, sink, nullptr);
  g_signal_connect(typefind, "have-type", G_CALLBACK(have_type_handler), &caps);
  g_object_set(source, "location", path, nullptr);
  TLX_DEBUG("Starting typefinding for %s", path);

  tlx_element_set_state(pipeline, TLX_STATE_PAUSED);
  const TlxStateChangeReturn result = tlx_element_get_state(pipeline, nullptr, nullptr, TLX_CLOCK_TIME_NONE);
  if (result == TLX_STATE_CHANGE_FAILURE) {
    report_failure(path, pipeline);
  } else if (caps != nullptr) {
    // Success, or (not expected of a file source) no preroll: the type
    // finder has spoken or never will.
    g_autofree gchar *text = tlx_caps_to_string(caps);
    tlx_print("%s - %s\n", path, text);
  } else {
    tlx_print("%s - %s\n", path, "No type found");
  }
  tlx_element_set_state(pipeline, TLX_STATE_NULL);
  return true;
}

bool typefind_file(const gchar *path, WalkPath &walk);

// Every entry of an open directory, in the order the directory gives them.
bool typefind_directory(GDir *dir, const gchar *path, WalkPath &walk) {
  bool go_on = true;
  for (const gchar *entry = g_dir_read_name(dir); entry != nullptr && go_on; entry = g_dir_read_name(dir)) {
    g_autofree gchar *child = g_build_filename(path, entry, nullptr);
    go_on = typefind_file(child, walk);
  }
  return go_on;
}

// A directory is walked unless it is already on the walk's path (a link
// or a mount that leads back up); anything else is sniffed.
bool typefind_file(const gchar *path, WalkPath &walk) {
  g_autoptr(GDir) dir = g_dir_open(path, 0, nullptr);
  if (dir == nullptr) return sniff_file(path);
  if (!walk.enter(path)) return true;
  const bool go_on = typefind_directory(dir, path, walk);
  walk.leave();
  return go_on;
}

int run_sniff(gchar **argv) {
  set_up_locale();
  Options options;
  if (!parse_options(&argv, options)) return status(ExitStatus::kFailure);
  if (options.version) {
    print_version();
    return status(ExitStatus::kSuccess);
  }
  if (options.files == nullptr || options.files[0] == nullptr) {
    tlx_print("Please give one or more filenames to %s\n\n", g_get_prgname());
    return status(ExitStatus::kFailure);
  }
  bool complete = true;
  for (gchar **name = options.files; *name != nullptr && complete; ++name) {
    WalkPath walk;
    complete = typefind_file(*name, walk);
  }
  return status(complete ? ExitStatus::kSuccess : ExitStatus::kFailure);
}

}  // namespace

int main(int /*argc*/, char ** /*argv*/) {
  g_auto(GStrv) argv = g_win32_get_command_line();
  return run_sniff(argv);
}
