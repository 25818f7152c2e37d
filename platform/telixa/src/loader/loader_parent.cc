// Starting load workers and asking them about modules (see loader_parent.h).
#include "loader/loader_parent.h"

#include <gio/gio.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <tlx/debug.h>
#include <unistd.h>

#include "loader/loader_protocol.h"
#include "registry/plugin_record.h"

namespace tlx::loader {
namespace {

// The descriptor the worker finds its end of the channel at.
constexpr int kChildChannelFd = 3;

// A crashing module must not leave a core file behind for every scan.
void child_setup(gpointer) {
  // Runs in the child between fork and exec, so the limit holds for the worker and leaves the
  // parent's own limit alone.
  struct rlimit none {0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

// Takes exactly one frame and accepts it only as a HELLO with this side's protocol version. It has
// to run before the first request, because ask() would take a HELLO for a wrong reply.
gboolean expect_hello(int fd, int timeout_ms, GError **error) {
  Frame frame;
  ReadStatus status = read_frame(fd, timeout_ms, &frame, error);
  // The size is checked before the four bytes are read as a number; 00 00 00 01 gives version 1.
  if (status == ReadStatus::kFrame && frame.type == FrameType::kHello && frame.payload.size() == 4) {
    auto *v = reinterpret_cast<const guint8 *>(frame.payload.data());
    guint32 version = (guint32{v[0]} << 24) | (guint32{v[1]} << 16) | (guint32{v[2]} << 8) | guint32{v[3]};
    if (version == kProtocolVersion) {
      return TRUE;
    }
  }
  // A failed or timed-out read has set its own error, which must not be overwritten. An end of
  // stream, another frame type or another version has set none and gets this one.
  if (error != nullptr && *error == nullptr) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "the load worker did not greet as expected");
  }
  return FALSE;
}

// The plug-in a DETAILS payload describes, checked against the request.
TlxPlugin *parse_details(const std::string &payload, const std::string &filename, gint64 mtime, guint64 size,
                         GError **error) {
  g_autoptr(GBytes) bytes = g_bytes_new(payload.data(), payload.size());
  // FALSE tells GLib not to assume that the bytes are a well-formed value of the record type, as
  // they come from another process.
  g_autoptr(GVariant) record =
      g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(TLX_PLUGIN_RECORD_TYPE), bytes, FALSE));
  TlxPlugin *plugin = _tlx_plugin_record_parse(record, error);
  if (plugin == nullptr) {
    return nullptr;
  }
  // A record for another file would otherwise be taken as the answer for this one. The parsed
  // plug-in is owned here, so it is released before the error return.
  if (g_strcmp0(tlx_plugin_get_filename(plugin), filename.c_str()) != 0) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "the load worker described another file");
    tlx_object_unref(plugin);
    return nullptr;
  }
  plugin->file_mtime = mtime;
  plugin->file_size = size;
  return plugin;
}

}  // namespace

WorkerScanner::WorkerScanner(std::string worker, std::string executable, int timeout_ms)
    : worker_(std::move(worker)), executable_(std::move(executable)), timeout_ms_(timeout_ms) {}

WorkerScanner::~WorkerScanner() {
  finish();
}

// Expects that there is no current worker. On success fd_ and pid_ are both set; on failure both
// are back at their empty values, so scan() can call it again later.
gboolean WorkerScanner::start(GError **error) {
  int fds[2];
  // Both ends close on exec, so the worker gets just the copy that the spawn call places at
  // descriptor 3. If it also held the parent's end, it would not see the stream end when the
  // parent closes its side.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    // Kept at once, as the calls that build the message may change errno.
    int saved = errno;
    g_set_error(error, G_IO_ERROR, g_io_error_from_errno(saved), "socketpair failed: %s", g_strerror(saved));
    return FALSE;
  }
  g_autofree gchar *channel = g_strdup_printf("%d", kChildChannelFd);
  const gchar *argv[] = {worker_.c_str(), "-l", executable_.c_str(), channel, nullptr};
  const gint source_fds[] = {fds[1]};
  const gint target_fds[] = {kChildChannelFd};
  GPid pid = 0;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would reap the worker itself, and the waitpid in stop()
  // would have no child to wait for.
  gboolean spawned = g_spawn_async_with_pipes_and_fds(
      nullptr, argv, nullptr, static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
      child_setup, nullptr, -1, -1, -1, source_fds, target_fds, 1, &pid, nullptr, nullptr, nullptr, error);
  // The parent has to drop its copy of the worker's end whether or not the spawn worked. While it
  // stayed open, a crashed worker would show up as a timeout rather than as an end of stream.
  close(fds[1]);
  if (!spawned) {
    close(fds[0]);
    return FALSE;
  }
  fd_ = fds[0];
  pid_ = pid;
  ++started_;
  TLX_INFO("started plug-in load worker %s (process %d)", worker_.c_str(), static_cast<int>(pid));
  // fd_ and pid_ are set by now, so stop() can clean up a worker that started but greeted wrongly.
  // Such a worker still counts in started_.
  if (!expect_hello(fd_, timeout_ms_, error)) {
    stop();
    return FALSE;
  }
  return TRUE;
}

// Can be called in any state, also twice: each half runs only when its member is set, and then
// resets it.
void WorkerScanner::stop() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  // The test matters, since kill() with process 0 would signal the parent's whole process group.
  if (pid_ > 0) {
    // SIGKILL can't be caught or ignored, so the wait that follows also ends for a worker hung
    // inside a module. One that has exited already stays a zombie until waitpid, so its number
    // can't belong to another process yet.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    g_spawn_close_pid(pid_);
    pid_ = 0;
  }
}

void WorkerScanner::finish() {
  if (fd_ >= 0 && write_frame(fd_, FrameType::kExit, 0, {}, nullptr)) {
    // The worker closes its end as it exits; wait for that, not forever.
    Frame frame;
    // The result doesn't matter: an end of stream, a timeout or a stray frame all lead to stop().
    read_frame(fd_, timeout_ms_, &frame, nullptr);
  }
  stop();
}

// Sends one LOAD and reads replies until a final one. The legal order is STARTING once, then
// DETAILS, FAILED or NAME_TAKEN; anything else is an error. The error code carries the outcome to
// scan(): FAILED for a module that was reported as failing, EXISTS for a taken name.
TlxPlugin *WorkerScanner::ask(const std::string &filename, gboolean *started_out, GError **error) {
  *started_out = FALSE;
  // Runs from 1 to 16777215 and then back to 1, as 16777215 % 16777215 + 1 = 1. It skips 0, which
  // marks frames that belong to no request.
  sequence_ = sequence_ % kMaxSequence + 1;
  if (!write_frame(fd_, FrameType::kLoad, sequence_, filename, error)) {
    return nullptr;
  }
  gboolean &started = *started_out;
  for (;;) {
    Frame reply;
    // Each reply gets the full time anew: with 30000 ms a module may take 30 s to be announced and
    // another 30 s to load.
    ReadStatus status = read_frame(fd_, timeout_ms_, &reply, error);
    // read_frame sets no error for a clean end of stream, so it is set here; the shared return
    // below then serves this case too.
    if (status == ReadStatus::kEnd) {
      g_set_error(error, G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE, "the load worker ended while %s",
                  started ? "loading the module" : "taking the request");
    }
    if (status != ReadStatus::kFrame) {
      return nullptr;
    }
    if (reply.sequence != sequence_) {
      g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "the load worker answered request %u, not %u",
                  reply.sequence, sequence_);
      return nullptr;
    }
    if (reply.type == FrameType::kStarting && !started) {
      started = TRUE;
    } else if (reply.type == FrameType::kDetails && started) {
      return parse_details(reply.payload, filename, 0, 0, error);
    } else if (reply.type == FrameType::kFailed && started) {
      // The message is passed through "%s" because it comes from the worker and may itself contain
      // percent signs.
      g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", reply.payload.c_str());
      return nullptr;
    } else if (reply.type == FrameType::kNameTaken && started) {
      g_set_error(error, G_IO_ERROR, G_IO_ERROR_EXISTS, "%s", reply.payload.c_str());
      return nullptr;
    } else {
      g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "the load worker sent an unexpected frame");
      return nullptr;
    }
  }
}

// Makes at most two attempts. A module that crashes while loading is blacklisted at once, as
// started is TRUE by then; a worker that dies before STARTING is replaced and asked again. If the
// second one fails too, the module is blacklisted whatever the reason. *error is set only when no
// worker could be started.
TlxPlugin *WorkerScanner::scan(const std::string &filename, gint64 mtime, guint64 size, GError **error) {
  for (int attempt = 1;; ++attempt) {
    if (fd_ < 0 && !start(error)) {
      return nullptr;
    }
    g_autoptr(GError) failure = nullptr;
    gboolean started = FALSE;
    TlxPlugin *plugin = ask(filename, &started, &failure);
    if (plugin != nullptr) {
      // ask() has no file times to hand on and leaves both fields at 0; the caller's values
      // replace them here.
      plugin->file_mtime = mtime;
      plugin->file_size = size;
      return plugin;
    }
    // Anything but a clean failure report leaves the worker in doubt.
    gboolean reported = g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_FAILED);
    // Closing the channel makes fd_ negative, which is what causes the next attempt, or the next
    // scan, to start a new worker.
    if (!reported) {
      stop();
    }
    // A worker that fails before it announced the load was spoiled by an
    // earlier module, not by this one, and one that loaded another copy of
    // the plug-in can't load this copy: a fresh worker gets the request once
    // more. (The registry leaves a second copy out; it is no broken module.)
    gboolean taken = g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_EXISTS);
    if (!reported && (!started || taken) && attempt == 1) {
      TLX_INFO("load worker failed before loading %s (%s); asking a new one", filename.c_str(), failure->message);
      continue;
    }
    TLX_WARNING("blacklisting %s: %s", filename.c_str(), failure->message);
    return TLX_PLUGIN(tlx_object_ref_sink(_tlx_plugin_new_blacklisted(filename.c_str(), mtime, size)));
  }
}

}  // namespace tlx::loader
