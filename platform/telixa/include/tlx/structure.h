// TlxStructure: a named, ordered set of typed fields. Its text form is
// "name, field=(type)value, other=(type)value" (README.md gives the grammar).
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

#define TLX_TYPE_STRUCTURE (tlx_structure_get_type())

typedef struct _TlxStructure TlxStructure;

// A field name as handed to foreach callbacks.
typedef struct _TlxIdStr TlxIdStr;
struct _TlxIdStr {
  const gchar *str;  // interned
  gpointer _reserved[1];
};

struct _TlxStructure {
  GType type;  // TLX_TYPE_STRUCTURE
  /*< private >*/
  GQuark name;
};

typedef gboolean (*TlxStructureForeachIdStrFunc)(const TlxIdStr *fieldname, const GValue *value,
                                                 gpointer user_data);
typedef gboolean (*TlxStructureMapFunc)(GQuark field_id, GValue *value, gpointer user_data);

GType tlx_structure_get_type(void);

const gchar *tlx_id_str_as_str(const TlxIdStr *id);

TlxStructure *tlx_structure_new_empty(const gchar *name);
// name, then (field name, GType, value) triples ending with NULL, as
// g_object_set takes them.
TlxStructure *tlx_structure_new(const gchar *name, const gchar *firstfield, ...) G_GNUC_NULL_TERMINATED;
TlxStructure *tlx_structure_new_valist(const gchar *name, const gchar *firstfield, va_list varargs);
TlxStructure *tlx_structure_copy(const TlxStructure *structure);
void tlx_structure_free(TlxStructure *structure);

// When a structure is owned by a counted record, the record's refcount
// decides writability; NULL parent_refcount means owned by nobody.
gboolean tlx_structure_set_parent_refcount(TlxStructure *structure, gint *refcount);

const gchar *tlx_structure_get_name(const TlxStructure *structure);
GQuark tlx_structure_get_name_id(const TlxStructure *structure);
gboolean tlx_structure_has_name(const TlxStructure *structure, const gchar *name);
void tlx_structure_set_name(TlxStructure *structure, const gchar *name);

void tlx_structure_set(TlxStructure *structure, const gchar *fieldname, ...) G_GNUC_NULL_TERMINATED;
void tlx_structure_set_valist(TlxStructure *structure, const gchar *fieldname, va_list varargs);
void tlx_structure_set_value(TlxStructure *structure, const gchar *fieldname, const GValue *value);
void tlx_structure_take_value(TlxStructure *structure, const gchar *fieldname, GValue *value);
const GValue *tlx_structure_get_value(const TlxStructure *structure, const gchar *fieldname);
const GValue *tlx_structure_id_get_value(const TlxStructure *structure, GQuark field);
void tlx_structure_remove_field(TlxStructure *structure, const gchar *fieldname);
void tlx_structure_remove_all_fields(TlxStructure *structure);
gboolean tlx_structure_has_field(const TlxStructure *structure, const gchar *fieldname);
gboolean tlx_structure_has_field_typed(const TlxStructure *structure, const gchar *fieldname, GType type);
GType tlx_structure_get_field_type(const TlxStructure *structure, const gchar *fieldname);
gint tlx_structure_n_fields(const TlxStructure *structure);
const gchar *tlx_structure_nth_field_name(const TlxStructure *structure, guint index);

// Borrowed string, or NULL when absent or not a string.
const gchar *tlx_structure_get_string(const TlxStructure *structure, const gchar *fieldname);
gboolean tlx_structure_get_boolean(const TlxStructure *structure, const gchar *fieldname, gboolean *value);
gboolean tlx_structure_get_int(const TlxStructure *structure, const gchar *fieldname, gint *value);
gboolean tlx_structure_get_uint(const TlxStructure *structure, const gchar *fieldname, guint *value);
gboolean tlx_structure_get_int64(const TlxStructure *structure, const gchar *fieldname, gint64 *value);
gboolean tlx_structure_get_uint64(const TlxStructure *structure, const gchar *fieldname, guint64 *value);
gboolean tlx_structure_get_double(const TlxStructure *structure, const gchar *fieldname, gdouble *value);
gboolean tlx_structure_get_enum(const TlxStructure *structure, const gchar *fieldname, GType enumtype,
                                gint *value);
gboolean tlx_structure_get_fraction(const TlxStructure *structure, const gchar *fieldname,
                                    gint *numerator, gint *denominator);
// fieldname, GType, pointer-to-result triples ending with NULL; strings and
// boxed values are copied. FALSE when a field is missing or mistyped.
gboolean tlx_structure_get(const TlxStructure *structure, const gchar *firstfield, ...) G_GNUC_NULL_TERMINATED;

// Stops and returns FALSE as soon as func does.
gboolean tlx_structure_foreach_id_str(const TlxStructure *structure, TlxStructureForeachIdStrFunc func,
                                      gpointer user_data);
gboolean tlx_structure_map_in_place(TlxStructure *structure, TlxStructureMapFunc func, gpointer user_data);
// Keeps the fields for which func returns TRUE (func may change the value).
typedef gboolean (*TlxStructureFilterMapIdStrFunc)(const TlxIdStr *fieldname, GValue *value, gpointer user_data);
void tlx_structure_filter_and_map_in_place_id_str(TlxStructure *structure, TlxStructureFilterMapIdStrFunc func,
                                                  gpointer user_data);

gboolean tlx_structure_is_equal(const TlxStructure *a, const TlxStructure *b);

// New text; see README.md for the form.
gchar *tlx_structure_to_string(const TlxStructure *structure);
// NULL when the text is not a structure; *end (optional) is set to the first
// character after it.
TlxStructure *tlx_structure_from_string(const gchar *string, gchar **end);
// Parses a structure at the start of text: the parser shared by caps.
TlxStructure *_tlx_structure_parse(const gchar *text, const gchar **end);

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxStructure, tlx_structure_free)

G_END_DECLS
