// The sessions of a server, keyed by their ids: 64 random bits written as
// 16 hexadecimal digits. A session belongs to the connection that made it
// and is found only from there; it expires when no request touched it for
// its timeout. Used from the server's main context only.
#pragma once

#include <glib.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "media.h"

namespace tlx::rtsp {

constexpr unsigned kSessionTimeoutSeconds = 60;

struct Session {
  std::string id;
  const void *owner = nullptr;  // the connection that made it
  gint64 last_seen_us = 0;      // monotonic time of the last request
  std::unique_ptr<Media> media;
};

class SessionTable {
 public:
  explicit SessionTable(std::size_t max_sessions) : max_sessions_(max_sessions) {}

  // A new session holding media, or nullptr when the table is full.
  Session *create(const void *owner, std::unique_ptr<Media> media);
  // The session of that id made by owner, or nullptr.
  Session *find(std::string_view id, const void *owner);
  void remove(std::string_view id);
  void remove_owned_by(const void *owner);
  void touch_owned_by(const void *owner);
  std::size_t count_owned_by(const void *owner) const;
  // Removes the sessions idle for longer than the timeout at now_us.
  unsigned cleanup(gint64 now_us);
  std::size_t size() const { return sessions_.size(); }

 private:
  std::size_t max_sessions_;
  std::map<std::string, std::unique_ptr<Session>, std::less<>> sessions_;
};

// 64 bits from the system's random source as 16 hexadecimal digits.
std::string new_session_id();

}  // namespace tlx::rtsp
