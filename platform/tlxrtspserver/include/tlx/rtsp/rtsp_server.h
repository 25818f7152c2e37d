// tlxrtspserver-1.0: serves media over RTSP/1.0 to many clients at once.
//
// A server listens on "address" (127.0.0.1 unless set) and "service" (a
// port number) once attached to a main context. Request paths are looked
// up in its mount points, each of which holds a media factory; every
// client session gets a pipeline of its own from the factory, whose audio
// and video streams go out as RTP (the L16 payload, and the raw video
// payload in 8-bit 4:2:2) over UDP to the client's own address or
// interleaved on its RTSP connection, paced by the pipeline clock, from
// where PLAY's Range asks. Writes to a client never wait for it. Sessions
// time out after 60 seconds without a request; the session pool's cleanup
// removes the expired ones.
#pragma once

#include <gio/gio.h>
#include <glib-object.h>
#include <tlx/element.h>

G_BEGIN_DECLS

// A media factory makes the source of one client's pipeline: an element
// whose (possibly "sometimes") source pads give decoded streams.
#define TLX_TYPE_RTSP_MEDIA_FACTORY (tlx_rtsp_media_factory_get_type())
G_DECLARE_DERIVABLE_TYPE(TlxRtspMediaFactory, tlx_rtsp_media_factory, TLX, RTSP_MEDIA_FACTORY, GObject)
struct _TlxRtspMediaFactoryClass {
  GObjectClass parent_class;
  // A new floating element, or NULL with error set.
  TlxElement *(*create_source)(TlxRtspMediaFactory *factory, GError **error);
  gpointer _reserved[4];
};

// The URI media factory: the URI decoding bin on "uri".
#define TLX_TYPE_RTSP_MEDIA_FACTORY_URI (tlx_rtsp_media_factory_uri_get_type())
G_DECLARE_FINAL_TYPE(TlxRtspMediaFactoryUri, tlx_rtsp_media_factory_uri, TLX, RTSP_MEDIA_FACTORY_URI,
                     TlxRtspMediaFactory)
TlxRtspMediaFactory *tlx_rtsp_media_factory_uri_new(void);
void tlx_rtsp_media_factory_uri_set_uri(TlxRtspMediaFactory *factory, const gchar *uri);
gchar *tlx_rtsp_media_factory_uri_get_uri(TlxRtspMediaFactory *factory);  // newly allocated or NULL

// Paths ("/test") and their factories.
#define TLX_TYPE_RTSP_MOUNT_POINTS (tlx_rtsp_mount_points_get_type())
G_DECLARE_FINAL_TYPE(TlxRtspMountPoints, tlx_rtsp_mount_points, TLX, RTSP_MOUNT_POINTS, GObject)
TlxRtspMountPoints *tlx_rtsp_mount_points_new(void);
// Takes factory; a factory already at path is replaced.
void tlx_rtsp_mount_points_add_factory(TlxRtspMountPoints *mounts, const gchar *path, TlxRtspMediaFactory *factory);
void tlx_rtsp_mount_points_remove_factory(TlxRtspMountPoints *mounts, const gchar *path);
// The factory at exactly path (a new reference), or NULL.
TlxRtspMediaFactory *tlx_rtsp_mount_points_match(TlxRtspMountPoints *mounts, const gchar *path);

// The sessions of a server; called from the main context the server is
// attached to.
#define TLX_TYPE_RTSP_SESSION_POOL (tlx_rtsp_session_pool_get_type())
G_DECLARE_FINAL_TYPE(TlxRtspSessionPool, tlx_rtsp_session_pool, TLX, RTSP_SESSION_POOL, GObject)
// Removes the sessions idle longer than their timeout, stopping their
// pipelines; returns how many were removed.
guint tlx_rtsp_session_pool_cleanup(TlxRtspSessionPool *pool);
guint tlx_rtsp_session_pool_get_n_sessions(TlxRtspSessionPool *pool);

#define TLX_TYPE_RTSP_SERVER (tlx_rtsp_server_get_type())
G_DECLARE_FINAL_TYPE(TlxRtspServer, tlx_rtsp_server, TLX, RTSP_SERVER, GObject)
TlxRtspServer *tlx_rtsp_server_new(void);
TlxRtspMountPoints *tlx_rtsp_server_get_mount_points(TlxRtspServer *server);  // new reference
TlxRtspSessionPool *tlx_rtsp_server_get_session_pool(TlxRtspServer *server);  // new reference
// Starts listening and serves from context (NULL: the default context).
// Returns the id of the listening source there, or 0 when the address or
// service does not read or cannot be bound, or the server is attached
// already.
guint tlx_rtsp_server_attach(TlxRtspServer *server, GMainContext *context);
// The port listened on once attached (the one picked for service "0"),
// else 0.
guint tlx_rtsp_server_get_bound_port(TlxRtspServer *server);

G_END_DECLS
