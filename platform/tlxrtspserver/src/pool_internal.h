// The session table behind a session pool, for the server.
#pragma once

#include <tlx/rtsp/rtsp_server.h>

#include "session_table.h"

namespace tlx::rtsp {

constexpr std::size_t kMaxSessions = 256;

SessionTable &session_pool_table(TlxRtspSessionPool *pool);
TlxRtspSessionPool *session_pool_new();

}  // namespace tlx::rtsp
