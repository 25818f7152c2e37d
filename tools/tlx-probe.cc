// tlx-probe: analyses each URI, file or directory (walked depth first) with
// the discoverer and prints what it found (tlx-probe-report.cc), one URI
// after the other or asynchronously under a main loop.
#include "tlx-probe.h"
#include "walk_path.h"

#include <glib/gstdio.h>
#include <glib_win32.h>
#include <tlx/tlx.h>

#include <sys/stat.h>

#include <clocale>
#include <utility>
#include <vector>

namespace {

enum : int { kExitOk = 0, kExitFailure = 1, kExitUsage = -1 };
constexpr gint64 kNanosecondsPerSecond = 1000000000;

struct Options {
  gboolean async = FALSE;
  gboolean use_cache = FALSE;
  gboolean print_cache_dir = FALSE;
  gint timeout = 10;
};

// Handed to the idle callback of the asynchronous mode.
struct ProbeJob {
  TlxProbe *probe;  // borrowed
  int argc;
  gchar **argv;     // borrowed
  GMainLoop *loop;  // borrowed: quit when nothing was queued
};

using tlx::tools::WalkPath;

bool parse_options(gchar ***argv, Options &options) {
  const GOptionEntry entries[] = {
      {"async", 'a', 0, G_OPTION_ARG_NONE, &options.async, "Run asynchronously", nullptr},
      {"use-cache", 0, 0, G_OPTION_ARG_NONE, &options.use_cache, "Use TlxProbeInfo from our cache.", nullptr},
      {"print-cache-dir", 0, 0, G_OPTION_ARG_NONE, &options.print_cache_dir,
       "Print the directory of the discoverer cache.", nullptr},
      {"timeout", 't', 0, G_OPTION_ARG_INT, &options.timeout, "Specify timeout (in seconds, default 10)", "T"},
      {"toc", 'c', 0, G_OPTION_ARG_NONE, &tlx::prober::report_flags.toc, "Output TOC (chapters and editions)",
       nullptr},
      {"verbose", 'v', 0, G_OPTION_ARG_NONE, &tlx::prober::report_flags.verbose, "Verbose properties", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  g_autoptr(GOptionContext) context = g_option_context_new("- discover files synchronously with TlxProbe");
  g_option_context_add_main_entries(context, entries, nullptr);
  g_option_context_add_group(context, tlx_init_get_option_group());
  g_autoptr(GError) error = nullptr;
  if (g_option_context_parse_strv(context, argv, &error)) return true;
  g_print("Error initializing: %s\n", error && error->message ? error->message : "(NULL)");
  return false;
}

void print_cache_dir() {
  g_autofree gchar *dir = g_build_filename(g_get_user_cache_dir(), "telixa-1.0", "discoverer", nullptr);
  g_print("\nTlxProbe cache directory:\n\n    %s\n\n", dir);
}

// The URI of a file name, made absolute against the current directory;
// NULL after the warning when it cannot be converted.
gchar *file_uri(const gchar *name) {
  g_autofree gchar *absolute = nullptr;
  if (!g_path_is_absolute(name)) {
    g_autofree gchar *cwd = g_get_current_dir();
    absolute = g_build_filename(cwd, name, nullptr);
  }
  g_autoptr(GError) error = nullptr;
  gchar *uri = g_filename_to_uri(absolute ? absolute : name, nullptr, &error);
  if (!uri) g_warning("Couldn't convert filename to URI: %s\n", error->message);
  return uri;
}

void discover_uri(TlxProbe *probe, const gchar *uri, bool async, int *queued) {
  if (async) {
    if (tlx_probe_discover_uri_async(probe, uri)) ++*queued;
    return;
  }
  g_print("Analyzing %s\n", uri);
  g_autoptr(GError) error = nullptr;
  g_autoptr(TlxProbeInfo) info = tlx_probe_discover_uri(probe, uri, &error);
  tlx::prober::print_discovery_result(info, error);
}

void discover_argument(TlxProbe *probe, const gchar *argument, bool async, int *queued, WalkPath &walk);

// Every entry of an open directory that is not already on the walk's path.
void discover_directory(TlxProbe *probe, GDir *dir, const gchar *path, bool async, int *queued, WalkPath &walk) {
  if (!walk.enter(path)) return;
  for (const gchar *entry = g_dir_read_name(dir); entry; entry = g_dir_read_name(dir)) {
    g_autofree gchar *child = g_build_filename(path, entry, nullptr);
    discover_argument(probe, child, async, queued, walk);
  }
  walk.leave();
}

// A URI as it is, a directory walked, anything else as a file name.
void discover_argument(TlxProbe *probe, const gchar *argument, bool async, int *queued, WalkPath &walk) {
  if (tlx_uri_is_valid(argument)) return discover_uri(probe, argument, async, queued);
  if (g_autoptr(GDir) dir = g_dir_open(argument, 0, nullptr)) {
    discover_directory(probe, dir, argument, async, queued, walk);
    return;
  }
  g_autofree gchar *uri = file_uri(argument);
  if (uri) discover_uri(probe, uri, async, queued);
}

void on_discovered(TlxProbe *, TlxProbeInfo *info, GError *error, gpointer) {
  tlx::prober::print_discovery_result(info, error);
}

void on_finished(TlxProbe *, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop *>(loop)); }

// Queues every argument once; with nothing queued "finished" would never
// come, so the loop ends here.
gboolean queue_arguments(gpointer data) {
  auto *job = static_cast<ProbeJob *>(data);
  int queued = 0;
  for (int i = 1; i < job->argc; ++i) {
    WalkPath walk;
    discover_argument(job->probe, job->argv[i], true, &queued, walk);
  }
  if (queued == 0) g_main_loop_quit(job->loop);
  return G_SOURCE_REMOVE;
}

void run_async(TlxProbe *probe, int argc, gchar **argv) {
  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  ProbeJob job{probe, argc, argv, loop};
  g_idle_add(queue_arguments, &job);
  g_signal_connect(probe, "discovered", G_CALLBACK(on_discovered), nullptr);
  g_signal_connect(probe, "finished", G_CALLBACK(on_finished), loop);
  tlx_probe_start(probe);
  g_main_loop_run(loop);
  tlx_probe_stop(probe);
}

int run_probe(gchar **argv) {
  setlocale(LC_ALL, "");
  Options options;
  if (!parse_options(&argv, options)) return kExitFailure;
  const int argc = static_cast<int>(g_strv_length(argv));
  if (argc < 2) {
    g_print("usage: %s <uris>\n", argv[0]);
    return kExitUsage;
  }
  if (options.print_cache_dir) {
    print_cache_dir();
    return kExitOk;
  }
  g_autoptr(GError) error = nullptr;
  // Multiplied in 64 bits: a time-out of many seconds does not wrap.
  g_autoptr(TlxProbe) probe = tlx_probe_new(static_cast<gint64>(options.timeout) * kNanosecondsPerSecond, &error);
  if (!probe) {
    g_print("Error initializing: %s\n", error->message);
    return kExitFailure;
  }
  g_object_set(probe, "use-cache", options.use_cache, nullptr);
  if (options.async) {
    run_async(probe, argc, argv);
  } else {
    int queued = 0;
    for (int i = 1; i < argc; ++i) {
      WalkPath walk;
      discover_argument(probe, argv[i], false, &queued, walk);
    }
  }
  return kExitOk;
}

}  // namespace

int main(int, char **) {
  g_auto(GStrv) argv = g_win32_get_command_line();
  return run_probe(argv);
}
