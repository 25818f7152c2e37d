// Paths and their media factories. Paths are matched exactly: a request
// never reaches anything but a factory added here.
#include <tlx/rtsp/rtsp_server.h>

struct _TlxRtspMountPoints {
  GObject parent;
  GMutex lock;
  GHashTable *factories;  // path (owned) -> TlxRtspMediaFactory (owned); guarded by lock
};

G_DEFINE_TYPE(TlxRtspMountPoints, tlx_rtsp_mount_points, G_TYPE_OBJECT)

static void tlx_rtsp_mount_points_finalize(GObject *object) {
  TlxRtspMountPoints *mounts = TLX_RTSP_MOUNT_POINTS(object);
  // The table is never handed out, so this is its last reference: it frees each path and releases
  // each factory.
  g_hash_table_unref(mounts->factories);
  g_mutex_clear(&mounts->lock);
  G_OBJECT_CLASS(tlx_rtsp_mount_points_parent_class)->finalize(object);
}

static void tlx_rtsp_mount_points_class_init(TlxRtspMountPointsClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_rtsp_mount_points_finalize;
}

static void tlx_rtsp_mount_points_init(TlxRtspMountPoints *mounts) {
  g_mutex_init(&mounts->lock);
  mounts->factories = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_object_unref);
}

TlxRtspMountPoints *tlx_rtsp_mount_points_new(void) {
  return TLX_RTSP_MOUNT_POINTS(g_object_new(TLX_TYPE_RTSP_MOUNT_POINTS, nullptr));
}

void tlx_rtsp_mount_points_add_factory(TlxRtspMountPoints *mounts, const gchar *path, TlxRtspMediaFactory *factory) {
  g_return_if_fail(TLX_IS_RTSP_MOUNT_POINTS(mounts) && path && TLX_IS_RTSP_MEDIA_FACTORY(factory));
  g_mutex_lock(&mounts->lock);
  // The path is copied but the factory gets no new reference: the table takes over the caller's
  // and drops it on removal. Adding a path that is already there releases the old factory.
  g_hash_table_replace(mounts->factories, g_strdup(path), factory);
  g_mutex_unlock(&mounts->lock);
}

void tlx_rtsp_mount_points_remove_factory(TlxRtspMountPoints *mounts, const gchar *path) {
  g_return_if_fail(TLX_IS_RTSP_MOUNT_POINTS(mounts) && path);
  g_mutex_lock(&mounts->lock);
  // An unknown path changes nothing. A factory that match has handed out outlives its removal, as
  // that caller holds its own reference.
  g_hash_table_remove(mounts->factories, path);
  g_mutex_unlock(&mounts->lock);
}

TlxRtspMediaFactory *tlx_rtsp_mount_points_match(TlxRtspMountPoints *mounts, const gchar *path) {
  g_return_val_if_fail(TLX_IS_RTSP_MOUNT_POINTS(mounts) && path, nullptr);
  g_mutex_lock(&mounts->lock);
  auto *factory = static_cast<TlxRtspMediaFactory *>(g_hash_table_lookup(mounts->factories, path));
  // The reference must be taken before the unlock, or a removal on another thread could destroy
  // the factory first. The caller releases it; null means that no factory has this path.
  if (factory) g_object_ref(factory);
  g_mutex_unlock(&mounts->lock);
  return factory;
}
