// What the server's tests and its benchmark share: a server of one URI at
// "/test" on a free loopback port, served from a main context of its own
// by a thread, and a TCP connection to it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <glib.h>
#include <tlx/rtsp/rtsp_server.h>

#include <functional>
#include <string>
#include <thread>

namespace tlx::rtsp::testing {

class ServerThread {
 public:
  explicit ServerThread(const std::string &uri) {
    g_object_set(server_, "service", "0", nullptr);
    TlxRtspMountPoints *mounts = tlx_rtsp_server_get_mount_points(server_);
    TlxRtspMediaFactory *factory = tlx_rtsp_media_factory_uri_new();
    tlx_rtsp_media_factory_uri_set_uri(factory, uri.c_str());
    tlx_rtsp_mount_points_add_factory(mounts, "/test", factory);
    g_object_unref(mounts);
    attached_ = tlx_rtsp_server_attach(server_, context_) != 0;
    thread_ = std::thread([this] { g_main_loop_run(loop_); });
  }
  ~ServerThread() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_object_unref(server_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  ServerThread(const ServerThread &) = delete;
  ServerThread &operator=(const ServerThread &) = delete;

  bool attached() const { return attached_; }
  int port() const { return static_cast<int>(tlx_rtsp_server_get_bound_port(server_)); }

  // The number of sessions, read on the server's thread.
  guint n_sessions() {
    guint n = 0;
    run_on_server([&] {
      TlxRtspSessionPool *pool = tlx_rtsp_server_get_session_pool(server_);
      n = tlx_rtsp_session_pool_get_n_sessions(pool);
      g_object_unref(pool);
    });
    return n;
  }

 private:
  // Runs work on the server's thread and waits for it.
  void run_on_server(std::function<void()> work) {
    struct Call {
      std::function<void()> work;
      GMutex lock;
      GCond done;
      bool finished = false;
    } call{std::move(work), {}, {}, false};
    g_mutex_init(&call.lock);
    g_cond_init(&call.done);
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
          auto *c = static_cast<Call *>(data);
          c->work();
          g_mutex_lock(&c->lock);
          c->finished = true;
          g_cond_signal(&c->done);
          g_mutex_unlock(&c->lock);
          return G_SOURCE_REMOVE;
        },
        &call);
    g_mutex_lock(&call.lock);
    while (!call.finished) g_cond_wait(&call.done, &call.lock);
    g_mutex_unlock(&call.lock);
    g_cond_clear(&call.done);
    g_mutex_clear(&call.lock);
  }

  GMainContext *context_ = g_main_context_new();
  GMainLoop *loop_ = g_main_loop_new(context_, FALSE);
  TlxRtspServer *server_ = tlx_rtsp_server_new();
  bool attached_ = false;
  std::thread thread_;
};

// A connected TCP socket to 127.0.0.1:port, or -1.
inline int connect_loopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) return fd;
  close(fd);
  return -1;
}

}  // namespace tlx::rtsp::testing
