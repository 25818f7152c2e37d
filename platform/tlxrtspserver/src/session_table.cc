/*
 * Keeps the sessions in a map that owns them and hands out plain pointers, which hold until the
 * entry is erased. Expiry rests on time stamps: create and touch_owned_by set them, find does not,
 * and a session past its timeout stays until cleanup is called.
 */
#include "session_table.h"

#include <sys/random.h>

#include <cinttypes>
#include <cstdio>

namespace tlx::rtsp {

std::string new_session_id() {
  std::uint64_t bits = 0;
  // getrandom blocks only before the system's pool is first seeded.
  while (getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
  }
  // Sixteen digits and the end byte. Zero padding keeps the length fixed: 0x2a becomes fourteen
  // zeros and "2a".
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, bits);
  return text;
}

Session *SessionTable::create(const void *owner, std::unique_ptr<Media> media) {
  // The media passed in is destroyed with the argument when the table is full.
  if (sessions_.size() >= max_sessions_) return nullptr;
  std::string id;
  do id = new_session_id();
  while (sessions_.contains(id));
  auto session = std::make_unique<Session>();
  session->id = id;
  session->owner = owner;
  session->last_seen_us = g_get_monotonic_time();
  session->media = std::move(media);
  // Taken before the move below empties the unique_ptr; the session itself stays where it is.
  Session *result = session.get();
  sessions_.emplace(id, std::move(session));
  return result;
}

Session *SessionTable::find(std::string_view id, const void *owner) {
  auto it = sessions_.find(id);
  // Another owner's session looks just like an unknown id.
  if (it == sessions_.end() || it->second->owner != owner) return nullptr;
  return it->second.get();
}

void SessionTable::remove(std::string_view id) {
  auto it = sessions_.find(id);
  if (it != sessions_.end()) sessions_.erase(it);
}

void SessionTable::remove_owned_by(const void *owner) {
  std::erase_if(sessions_, [owner](const auto &entry) { return entry.second->owner == owner; });
}

void SessionTable::touch_owned_by(const void *owner) {
  const gint64 now = g_get_monotonic_time();
  for (auto &[id, session] : sessions_) {
    if (session->owner == owner) session->last_seen_us = now;
  }
}

std::size_t SessionTable::count_owned_by(const void *owner) const {
  std::size_t n = 0;
  for (const auto &[id, session] : sessions_) n += session->owner == owner;
  return n;
}

unsigned SessionTable::cleanup(gint64 now_us) {
  const gint64 timeout_us = gint64{kSessionTimeoutSeconds} * G_USEC_PER_SEC;
  return static_cast<unsigned>(std::erase_if(sessions_, [now_us, timeout_us](const auto &entry) {
    // Idle for exactly 60000000 us is kept; one more microsecond removes it.
    return now_us - entry.second->last_seen_us > timeout_us;
  }));
}

}  // namespace tlx::rtsp
