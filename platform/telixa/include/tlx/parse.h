// Pipeline descriptions: "src p=v ! filter ! sink  other ! name.pad".
// Words are element factory names followed by property=value pairs; "!"
// links neighbours; "name." (or "name.pad") refers to an element named in
// the description; a word like "media/type,field=value" between two links
// is a caps filter. Several chains may follow each other.
#pragma once

#include <tlx/bin.h>
#include <tlx/element.h>

G_BEGIN_DECLS

#define TLX_PARSE_ERROR (tlx_parse_error_quark())

typedef enum {
  TLX_PARSE_ERROR_SYNTAX,
  TLX_PARSE_ERROR_NO_SUCH_ELEMENT,
  TLX_PARSE_ERROR_NO_SUCH_PROPERTY,
  TLX_PARSE_ERROR_LINK,
  TLX_PARSE_ERROR_COULD_NOT_SET_PROPERTY,
  TLX_PARSE_ERROR_EMPTY_BIN,
  TLX_PARSE_ERROR_EMPTY,
  TLX_PARSE_ERROR_DELAYED_LINK,
} TlxParseError;

typedef enum {
  TLX_PARSE_FLAG_NONE = 0,
  // Any error gives NULL instead of a partly built pipeline.
  TLX_PARSE_FLAG_FATAL_ERRORS = 1 << 0,
  // A single element is still put in a pipeline.
  TLX_PARSE_FLAG_NO_SINGLE_ELEMENT_BINS = 1 << 1,
  // The top level is a plain bin instead of a pipeline.
  TLX_PARSE_FLAG_PLACE_IN_BIN = 1 << 2,
} TlxParseFlags;

typedef struct _TlxParseContext TlxParseContext;

GQuark tlx_parse_error_quark(void);

// Three outcomes: NULL with error set (nothing could be built); an element
// with error set (built, but with a recoverable fault such as an unknown
// element or property, a bad value or a failed link); an element alone. A
// description of one element gives that element, several a pipeline.
TlxElement *tlx_parse_launch(const gchar *pipeline_description, GError **error);
// Each word of argv is one token (blanks inside a word survive).
TlxElement *tlx_parse_launchv(const gchar **argv, GError **error);
TlxElement *tlx_parse_launch_full(const gchar *pipeline_description, TlxParseContext *context,
                                  TlxParseFlags flags, GError **error);
TlxElement *tlx_parse_launchv_full(const gchar **argv, TlxParseContext *context, TlxParseFlags flags,
                                   GError **error);
// The elements in a bin. With ghost_unlinked_pads the first unlinked source
// pad and the first unlinked sink pad of the elements become the bin's
// ghost pads "src" and "sink".
TlxElement *tlx_parse_bin_from_description(const gchar *bin_description, gboolean ghost_unlinked_pads,
                                           GError **err);
TlxElement *tlx_parse_bin_from_description_full(const gchar *bin_description, gboolean ghost_unlinked_pads,
                                                TlxParseContext *context, TlxParseFlags flags, GError **err);

// Collects the names of elements that were missing.
TlxParseContext *tlx_parse_context_new(void);
void tlx_parse_context_free(TlxParseContext *context);
gchar **tlx_parse_context_get_missing_elements(TlxParseContext *context);  // new strv or NULL

G_END_DECLS
