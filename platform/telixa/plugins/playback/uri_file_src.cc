/*
 * Wraps a FileReading as an element that can also be addressed by URI. State changes, the location
 * and the block sizes are handed to the FileReading; the code here adds the translation between
 * file URIs and local paths. Only the path is stored: set_uri writes it through the "location"
 * property and get_uri rebuilds a URI from it, and both the "uri" property and the URI handler
 * interface use this pair.
 */
#include "uri_file_src.h"

#include <tlx/pad.h>
#include <tlx/urihandler.h>
#include <tlx/value.h>

#include <cstring>

#include "file_reading.h"

namespace {

// Continues from the FileReading ids, as one class shares one numbering; the property functions
// test for this id first and hand the others to the FileReading.
enum { kPropUri = kFileReadingPropLast };

constexpr guint kDefaultBlocksize = 64 * 1024;
// The closing nullptr ends the list for readers such as g_strv_contains. A scheme listed here must
// also be accepted by set_uri.
constexpr const gchar *kProtocols[] = {"file", "pushfile", nullptr};

struct TlxUriFileSrc {
  TlxElement parent;
  FileReading reading;
};
struct TlxUriFileSrcClass {
  TlxElementClass parent_class;
};

TlxUriFileSrc *self(gpointer p) { return static_cast<TlxUriFileSrc *>(p); }

void uri_handler_init(gpointer iface, gpointer);

}  // namespace

G_DEFINE_TYPE_WITH_CODE(TlxUriFileSrc, tlx_uri_file_src, TLX_TYPE_ELEMENT,
                        G_IMPLEMENT_INTERFACE(TLX_TYPE_URI_HANDLER, uri_handler_init))

namespace {

// ---- URI handling --------------------------------------------------------------

TlxURIType get_uri_type(GType) { return TLX_URI_SRC; }
const gchar *const *get_protocols(GType) { return kProtocols; }

gchar *get_uri(TlxURIHandler *handler) {
  TlxUriFileSrc *src = self(handler);
  TLX_OBJECT_LOCK(src);
  // NULL when no location is set or GLib cannot convert it, as with a relative path. The caller
  // owns the new string, whose scheme is "file" even if the location came from a pushfile URI.
  gchar *uri = src->reading.location ? g_filename_to_uri(src->reading.location, nullptr, nullptr) : nullptr;
  TLX_OBJECT_UNLOCK(src);
  return uri;
}

// "pushfile:///x" names what "file:///x" does.
gboolean set_uri(TlxURIHandler *handler, const gchar *uri, GError **error) {
  g_autofree gchar *protocol = tlx_uri_get_protocol(uri);
  const bool push = g_strcmp0(protocol, "pushfile") == 0;
  if (!push && g_strcmp0(protocol, "file") != 0) {
    g_set_error(error, TLX_URI_ERROR, TLX_URI_ERROR_UNSUPPORTED_PROTOCOL, "URI \"%s\" is not a file URI", uri);
    return FALSE;
  }
  g_autofree gchar *hostname = nullptr;
  g_autofree gchar *location = g_filename_from_uri(push ? uri + strlen("push") : uri, &hostname, nullptr);
  if (!location || (hostname && *hostname && g_strcmp0(hostname, "localhost") != 0)) {
    g_set_error(error, TLX_URI_ERROR, TLX_URI_ERROR_BAD_URI, "URI \"%s\" names no local file", uri);
    return FALSE;
  }
  // Stored by the same route as a location set directly. The error returns come earlier, so a
  // refused URI leaves the old location in place.
  g_object_set(handler, "location", location, nullptr);
  return TRUE;
}

void uri_handler_init(gpointer iface, gpointer) {
  auto *i = static_cast<TlxURIHandlerInterface *>(iface);
  i->get_type = get_uri_type;
  i->get_protocols = get_protocols;
  i->get_uri = get_uri;
  i->set_uri = set_uri;
}

}  // namespace

// ---- The element ---------------------------------------------------------------

static TlxStateChangeReturn uri_file_src_change_state(TlxElement *element, TlxStateChange transition) {
  // The parent class pointer is static to this file, so it has to be passed along.
  return file_reading_change_state(&self(element)->reading, TLX_ELEMENT_CLASS(tlx_uri_file_src_parent_class),
                                   transition);
}

static void tlx_uri_file_src_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  if (prop_id == kPropUri) {
    set_uri(TLX_URI_HANDLER(object), g_value_get_string(value), nullptr);
    return;
  }
  if (!file_reading_set_property(&self(object)->reading, prop_id, value))
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

static void tlx_uri_file_src_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  if (prop_id == kPropUri) {
    g_value_take_string(value, get_uri(TLX_URI_HANDLER(object)));
    return;
  }
  if (!file_reading_get_property(&self(object)->reading, prop_id, value))
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

static void tlx_uri_file_src_finalize(GObject *object) {
  file_reading_finalize(&self(object)->reading);
  G_OBJECT_CLASS(tlx_uri_file_src_parent_class)->finalize(object);
}

static void tlx_uri_file_src_class_init(TlxUriFileSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_uri_file_src_set_property;
  gobject_class->get_property = tlx_uri_file_src_get_property;
  gobject_class->finalize = tlx_uri_file_src_finalize;
  auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | TLX_PARAM_MUTABLE_READY);
  file_reading_install_location(gobject_class);
  g_object_class_install_property(gobject_class, kPropUri,
                                  g_param_spec_string("uri", "URI", "The file:// or pushfile:// URI to read", nullptr,
                                                      flags));
  file_reading_install_block_sizes(gobject_class, kDefaultBlocksize);
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  element_class->change_state = uri_file_src_change_state;
  file_reading_add_pad_template(element_class);
  tlx_element_class_set_metadata(element_class, "URI file source", "Source/File",
                                 "Reads a local file named by a file or pushfile URI, seeking in bytes, or a FIFO or device as a stream",
                                 "The Telixa developers");
}

static void tlx_uri_file_src_init(TlxUriFileSrc *src) {
  // The same constant as in class_init: GObject does not apply an ordinary property's default to
  // new instances, so the two must agree.
  file_reading_init(&src->reading, TLX_ELEMENT(src), kDefaultBlocksize);
}
