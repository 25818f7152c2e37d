// The URI handler interface.
#include <tlx/urihandler.h>

#include <cstring>

// Lets an element be asked for its URI direction, schemes and current URI, and be given a new one.
// The getters forward to the implementing type's interface functions and fall back to a neutral
// answer where a slot is empty. Setting a URI first extracts its scheme and matches it against the
// handler's own list, so an implementation sees only URIs whose scheme it has listed.
G_DEFINE_INTERFACE(TlxURIHandler, tlx_uri_handler, G_TYPE_OBJECT)

G_DEFINE_QUARK(tlx-uri-error-quark, tlx_uri_error)

static void tlx_uri_handler_default_init(TlxURIHandlerInterface * /*iface*/) {}

GType tlx_uri_type_get_type(void) {
  static GType type = 0;
  if (g_once_init_enter(&type)) {
    // Static because GLib keeps the pointer to this table instead of copying it; the zeroed entry
    // ends it.
    static const GEnumValue values[] = {
        {TLX_URI_UNKNOWN, "TLX_URI_UNKNOWN", "unknown"},
        {TLX_URI_SINK, "TLX_URI_SINK", "sink"},
        {TLX_URI_SRC, "TLX_URI_SRC", "src"},
        {0, nullptr, nullptr},
    };
    g_once_init_leave(&type, g_enum_register_static("TlxURIType", values));
  }
  return type;
}

TlxURIType tlx_uri_handler_get_uri_type(TlxURIHandler *handler) {
  g_return_val_if_fail(TLX_IS_URI_HANDLER(handler), TLX_URI_UNKNOWN);
  TlxURIHandlerInterface *iface = TLX_URI_HANDLER_GET_INTERFACE(handler);
  // The slot receives the object's type, not the instance, so the answer cannot depend on instance
  // state.
  return iface->get_type != nullptr ? iface->get_type(G_OBJECT_TYPE(handler)) : TLX_URI_UNKNOWN;
}

const gchar *const *tlx_uri_handler_get_protocols(TlxURIHandler *handler) {
  g_return_val_if_fail(TLX_IS_URI_HANDLER(handler), nullptr);
  TlxURIHandlerInterface *iface = TLX_URI_HANDLER_GET_INTERFACE(handler);
  return iface->get_protocols != nullptr ? iface->get_protocols(G_OBJECT_TYPE(handler)) : nullptr;
}

gchar *tlx_uri_handler_get_uri(TlxURIHandler *handler) {
  g_return_val_if_fail(TLX_IS_URI_HANDLER(handler), nullptr);
  TlxURIHandlerInterface *iface = TLX_URI_HANDLER_GET_INTERFACE(handler);
  return iface->get_uri != nullptr ? iface->get_uri(handler) : nullptr;
}

gboolean tlx_uri_handler_set_uri(TlxURIHandler *handler, const gchar *uri, GError **error) {
  g_return_val_if_fail(TLX_IS_URI_HANDLER(handler), FALSE);
  // A null URI returns FALSE without filling in error, unlike the failures below.
  g_return_val_if_fail(uri != nullptr, FALSE);
  TlxURIHandlerInterface *iface = TLX_URI_HANDLER_GET_INTERFACE(handler);
  g_autofree gchar *protocol = tlx_uri_get_protocol(uri);
  if (protocol == nullptr) {
    g_set_error(error, TLX_URI_ERROR, TLX_URI_ERROR_BAD_URI, "Invalid URI: %s", uri);
    return FALSE;
  }
  const gchar *const *protocols = tlx_uri_handler_get_protocols(handler);
  // The comparison is exact and the scheme is already lower case, so a handler that lists "HTTP"
  // would never match.
  if (protocols == nullptr || !g_strv_contains(protocols, protocol)) {
    g_set_error(error, TLX_URI_ERROR, TLX_URI_ERROR_UNSUPPORTED_PROTOCOL, "URI scheme '%s' not supported",
                protocol);
    return FALSE;
  }
  if (iface->set_uri == nullptr) {
    g_set_error(error, TLX_URI_ERROR, TLX_URI_ERROR_BAD_STATE, "the element does not take a URI");
    return FALSE;
  }
  // The URI goes on as the caller wrote it; only the scheme copy was lowered.
  return iface->set_uri(handler, uri, error);
}

// Checks the scheme and its colon only: "a:" passes, "1a:b" and "file" do not.
gboolean tlx_uri_is_valid(const gchar *uri) {
  g_autofree gchar *protocol = tlx_uri_get_protocol(uri);
  return protocol != nullptr;
}

gchar *tlx_uri_get_protocol(const gchar *uri) {
  if (uri == nullptr || !g_ascii_isalpha(uri[0])) {
    return nullptr;
  }
  const gchar *p = uri + 1;
  while (g_ascii_isalnum(*p) || *p == '+' || *p == '-' || *p == '.') {
    ++p;
  }
  if (*p != ':') {
    return nullptr;
  }
  return g_ascii_strdown(uri, p - uri);
}
