/*
 * Wraps a C++ session table in a GObject, so that reference counting decides how long the sessions
 * live. GObject hands out raw memory and runs no C++ constructors, so init builds the table in
 * place and finalize destroys it. The public calls check the instance type first and then forward
 * to the table.
 */
#include <memory>

#include "pool_internal.h"

struct _TlxRtspSessionPool {
  GObject parent;
  tlx::rtsp::SessionTable table;
};

G_DEFINE_TYPE(TlxRtspSessionPool, tlx_rtsp_session_pool, G_TYPE_OBJECT)

static void tlx_rtsp_session_pool_finalize(GObject *object) {
  // Must come before the parent's finalize, while the instance is still whole; sessions left in
  // the table end here with their media.
  std::destroy_at(&TLX_RTSP_SESSION_POOL(object)->table);
  G_OBJECT_CLASS(tlx_rtsp_session_pool_parent_class)->finalize(object);
}

static void tlx_rtsp_session_pool_class_init(TlxRtspSessionPoolClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_rtsp_session_pool_finalize;
}

static void tlx_rtsp_session_pool_init(TlxRtspSessionPool *pool) {
  std::construct_at(&pool->table, tlx::rtsp::kMaxSessions);
}

guint tlx_rtsp_session_pool_cleanup(TlxRtspSessionPool *pool) {
  g_return_val_if_fail(TLX_IS_RTSP_SESSION_POOL(pool), 0);
  return pool->table.cleanup(g_get_monotonic_time());
}

guint tlx_rtsp_session_pool_get_n_sessions(TlxRtspSessionPool *pool) {
  g_return_val_if_fail(TLX_IS_RTSP_SESSION_POOL(pool), 0);
  return static_cast<guint>(pool->table.size());
}

namespace tlx::rtsp {

SessionTable &session_pool_table(TlxRtspSessionPool *pool) { return pool->table; }

TlxRtspSessionPool *session_pool_new() {
  return TLX_RTSP_SESSION_POOL(g_object_new(TLX_TYPE_RTSP_SESSION_POOL, nullptr));
}

}  // namespace tlx::rtsp
