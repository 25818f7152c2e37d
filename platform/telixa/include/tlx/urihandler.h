// TlxURIHandler: the interface of elements that read from or write to a URI.
// Its direction and protocols belong to the class, so a factory can record
// them without creating an element.
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

#define TLX_TYPE_URI_HANDLER (tlx_uri_handler_get_type())
#define TLX_URI_HANDLER(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_URI_HANDLER, TlxURIHandler))
#define TLX_IS_URI_HANDLER(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_URI_HANDLER))
#define TLX_URI_HANDLER_GET_INTERFACE(o) \
  (G_TYPE_INSTANCE_GET_INTERFACE((o), TLX_TYPE_URI_HANDLER, TlxURIHandlerInterface))

typedef struct _TlxURIHandler TlxURIHandler;
typedef struct _TlxURIHandlerInterface TlxURIHandlerInterface;

typedef enum {
  TLX_URI_UNKNOWN = 0,
  TLX_URI_SINK = 1,  // the element writes to the URI
  TLX_URI_SRC = 2,   // the element reads from the URI
} TlxURIType;

typedef enum {
  TLX_URI_ERROR_UNSUPPORTED_PROTOCOL,
  TLX_URI_ERROR_BAD_URI,
  TLX_URI_ERROR_BAD_STATE,
  TLX_URI_ERROR_BAD_REFERENCE,
} TlxURIError;
#define TLX_URI_ERROR (tlx_uri_error_quark())
GQuark tlx_uri_error_quark(void);

struct _TlxURIHandlerInterface {
  GTypeInterface parent;
  TlxURIType (*get_type)(GType type);
  const gchar *const *(*get_protocols)(GType type);  // borrowed, NULL-terminated
  gchar *(*get_uri)(TlxURIHandler *handler);         // new text or NULL
  gboolean (*set_uri)(TlxURIHandler *handler, const gchar *uri, GError **error);
};

GType tlx_uri_handler_get_type(void);
GType tlx_uri_type_get_type(void);

TlxURIType tlx_uri_handler_get_uri_type(TlxURIHandler *handler);
const gchar *const *tlx_uri_handler_get_protocols(TlxURIHandler *handler);  // borrowed or NULL
gchar *tlx_uri_handler_get_uri(TlxURIHandler *handler);
gboolean tlx_uri_handler_set_uri(TlxURIHandler *handler, const gchar *uri, GError **error);

// The protocol part of a URI ("file" of "file:///x"), lower-cased, or NULL
// when uri is not "<scheme>:...".
gchar *tlx_uri_get_protocol(const gchar *uri);
gboolean tlx_uri_is_valid(const gchar *uri);

G_END_DECLS
