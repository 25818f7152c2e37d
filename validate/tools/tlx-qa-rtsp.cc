// tlx-qa-rtsp: serves one media URI or file over RTSP at "/test", so that
// validation runs can read it as a network source, until it is stopped.
#include <glib_win32.h>
#include <tlx/rtsp/rtsp_server.h>
#include <tlx/tlx.h>

#include <vector>

namespace {

constexpr guint kCleanupIntervalSeconds = 2;
constexpr int kFailure = -1;

struct Options {
  gchar *port = nullptr;  // owned; NULL until parsed: "8554"
  ~Options() { g_free(port); }
};

// Removes the expired sessions; keeps the timer.
gboolean pool_cleanup_timeout(gpointer data) {
  auto *server = static_cast<TlxRtspServer *>(data);
  g_autoptr(TlxRtspSessionPool) pool = tlx_rtsp_server_get_session_pool(server);
  tlx_rtsp_session_pool_cleanup(pool);
  return TRUE;
}

bool parse_options(int *argc, gchar ***argv, Options &options) {
  const GOptionEntry entries[] = {
      {"port", 'p', 0, G_OPTION_ARG_STRING, &options.port, "Port to listen on (default: 8554)", "PORT"},
      {},
  };
  g_autoptr(GOptionContext) context = g_option_context_new("<uri> - TlxQa RTSP server, URI");
  g_option_context_add_main_entries(context, entries, nullptr);
  g_option_context_add_group(context, tlx_init_get_option_group());
  g_autoptr(GError) error = nullptr;
  if (!g_option_context_parse(context, argc, argv, &error)) {
    g_printerr("Error parsing options: %s\n", error->message);
    return false;
  }
  if (!options.port) options.port = g_strdup("8554");
  return true;
}

// The URI of the argument: a URI as it is, an existing path as its file
// URI; NULL (reported) for anything else.
gchar *uri_of(const gchar *word) {
  if (tlx_uri_is_valid(word)) return g_strdup(word);
  if (g_file_test(word, G_FILE_TEST_EXISTS)) return tlx_filename_to_uri(word, nullptr);
  g_printerr("Unrecognised command line argument '%s'.\nPlease pass an URI or file as argument!\n", word);
  return nullptr;
}

int serve(TlxRtspServer *server, const Options &options) {
  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  if (tlx_rtsp_server_attach(server, nullptr) == 0) {
    g_print("failed to attach the server\n");
    return kFailure;
  }
  g_timeout_add_seconds(kCleanupIntervalSeconds, pool_cleanup_timeout, server);
  g_print("stream ready at rtsp://127.0.0.1:%s/test\n", options.port);
  g_main_loop_run(loop);
  return 0;
}

int real_main(int argc, gchar **argv_in) {
  // The parser takes words out of the vector; the caller still frees every
  // word of its own vector.
  std::vector<gchar *> words(argv_in, argv_in + argc + 1);
  gchar **argv = words.data();
  Options options;
  if (!parse_options(&argc, &argv, options)) return kFailure;
  if (argc < 2) {
    g_printerr("Please pass an URI or file as argument!\n");
    return kFailure;
  }
  g_autoptr(TlxRtspServer) server = tlx_rtsp_server_new();
  g_object_set(server, "service", options.port, nullptr);
  g_autoptr(TlxRtspMountPoints) mounts = tlx_rtsp_server_get_mount_points(server);
  g_autoptr(TlxRtspMediaFactory) factory = tlx_rtsp_media_factory_uri_new();
  g_autofree gchar *uri = uri_of(argv[1]);
  if (!uri) return kFailure;
  tlx_rtsp_media_factory_uri_set_uri(factory, uri);
  tlx_rtsp_mount_points_add_factory(mounts, "/test", g_steal_pointer(&factory));
  g_clear_object(&mounts);
  return serve(server, options);
}

}  // namespace

int main(int, char **) {
  g_auto(GStrv) argv = g_win32_get_command_line();
  return real_main(static_cast<int>(g_strv_length(argv)), argv);
}
