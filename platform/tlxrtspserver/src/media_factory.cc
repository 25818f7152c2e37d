// The media factories: the abstract one and the URI one.
#include <tlx/elementfactory.h>
#include <tlx/rtsp/rtsp_server.h>

// An abstract type cannot be instantiated, so a usable factory belongs to a subclass that puts its
// own create_source in the class structure.
G_DEFINE_ABSTRACT_TYPE(TlxRtspMediaFactory, tlx_rtsp_media_factory, G_TYPE_OBJECT)

static TlxElement *factory_create_source(TlxRtspMediaFactory *, GError **error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "this media factory makes no source");
  return nullptr;
}

static void tlx_rtsp_media_factory_class_init(TlxRtspMediaFactoryClass *klass) {
  // A subclass starts with a copy of this class structure, so one that sets no create_source
  // reports the error above instead of leaving a null pointer to be called.
  klass->create_source = factory_create_source;
}

static void tlx_rtsp_media_factory_init(TlxRtspMediaFactory *) {}

struct _TlxRtspMediaFactoryUri {
  TlxRtspMediaFactory parent;
  GMutex lock;
  // Null until a URI is set, since GObject zeroes a new instance.
  gchar *uri;  // owned; guarded by lock
};

G_DEFINE_TYPE(TlxRtspMediaFactoryUri, tlx_rtsp_media_factory_uri, TLX_TYPE_RTSP_MEDIA_FACTORY)

static TlxElement *uri_create_source(TlxRtspMediaFactory *factory, GError **error) {
  // A private copy, so another thread can replace the URI while the element is being made;
  // g_autofree releases it on each return path.
  g_autofree gchar *uri = tlx_rtsp_media_factory_uri_get_uri(factory);
  if (!uri) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "the media factory has no URI");
    return nullptr;
  }
  TlxElement *decoder = tlx_element_factory_make("uridecoder", nullptr);
  if (!decoder) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no element to decode URIs (uridecoder) is installed");
    return nullptr;
  }
  g_object_set(decoder, "uri", uri, nullptr);
  return decoder;
}

static void tlx_rtsp_media_factory_uri_finalize(GObject *object) {
  TlxRtspMediaFactoryUri *factory = TLX_RTSP_MEDIA_FACTORY_URI(object);
  // No lock is needed, as finalize runs once the last reference is gone.
  g_free(factory->uri);
  g_mutex_clear(&factory->lock);
  G_OBJECT_CLASS(tlx_rtsp_media_factory_uri_parent_class)->finalize(object);
}

static void tlx_rtsp_media_factory_uri_class_init(TlxRtspMediaFactoryUriClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_rtsp_media_factory_uri_finalize;
  TLX_RTSP_MEDIA_FACTORY_CLASS(klass)->create_source = uri_create_source;
}

static void tlx_rtsp_media_factory_uri_init(TlxRtspMediaFactoryUri *factory) { g_mutex_init(&factory->lock); }

TlxRtspMediaFactory *tlx_rtsp_media_factory_uri_new(void) {
  return TLX_RTSP_MEDIA_FACTORY(g_object_new(TLX_TYPE_RTSP_MEDIA_FACTORY_URI, nullptr));
}

void tlx_rtsp_media_factory_uri_set_uri(TlxRtspMediaFactory *factory, const gchar *uri) {
  g_return_if_fail(TLX_IS_RTSP_MEDIA_FACTORY_URI(factory));
  TlxRtspMediaFactoryUri *self = TLX_RTSP_MEDIA_FACTORY_URI(factory);
  g_mutex_lock(&self->lock);
  g_free(self->uri);
  // g_strdup gives null for null, so passing null clears the URI and create_source then fails with
  // G_IO_ERROR_INVALID_ARGUMENT.
  self->uri = g_strdup(uri);
  g_mutex_unlock(&self->lock);
}

// The caller frees the result with g_free. Returning the field itself would let a set_uri on
// another thread free the string while it is being read.
gchar *tlx_rtsp_media_factory_uri_get_uri(TlxRtspMediaFactory *factory) {
  g_return_val_if_fail(TLX_IS_RTSP_MEDIA_FACTORY_URI(factory), nullptr);
  TlxRtspMediaFactoryUri *self = TLX_RTSP_MEDIA_FACTORY_URI(factory);
  g_mutex_lock(&self->lock);
  gchar *uri = g_strdup(self->uri);
  g_mutex_unlock(&self->lock);
  return uri;
}
