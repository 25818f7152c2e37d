// The parent side of the out-of-process plug-in loader: starts load workers
// and asks them to load modules, one at a time.
#pragma once

#include <glib.h>
#include <tlx/plugin.h>

#include <string>

namespace tlx::loader {

// Milliseconds a worker gets by default to answer each step of a request.
constexpr int kRequestTimeoutMs = 30000;

// Scans modules through a load worker, starting a new one whenever the
// current one crashes, hangs or misbehaves. Every reply is checked; a module
// whose load fails, crashes or times out gets a blacklisted entry.
class WorkerScanner {
 public:
  // worker: the program to start; executable: what it is told the parent is;
  // timeout_ms: how long the worker gets for each step of a request.
  WorkerScanner(std::string worker, std::string executable, int timeout_ms = kRequestTimeoutMs);
  ~WorkerScanner();
  WorkerScanner(const WorkerScanner &) = delete;
  WorkerScanner &operator=(const WorkerScanner &) = delete;

  // A new reference to the described (or blacklisted) plug-in of the module,
  // or NULL when no worker can be started; *error then says why.
  TlxPlugin *scan(const std::string &filename, gint64 mtime, guint64 size, GError **error);

  int workers_started() const { return started_; }

 private:
  gboolean start(GError **error);
  void stop();    // kills and reaps the current worker
  void finish();  // asks the current worker to end, then reaps it
  // *started: the worker announced that it is loading the module.
  TlxPlugin *ask(const std::string &filename, gboolean *started, GError **error);

  std::string worker_;
  std::string executable_;
  int timeout_ms_;
  int fd_ = -1;         // our end of the channel, -1 without a worker
  GPid pid_ = 0;
  guint32 sequence_ = 0;
  int started_ = 0;
};

}  // namespace tlx::loader
