// TlxStructure: named, ordered fields and their text form
//   structure := name { "," field "=" value } [ ";" ]
#include <tlx/structure.h>

#include <gobject/gvaluecollector.h>

#include <tlx/value.h>

#include <string>

#include "data/value_text.h"

namespace {

// Stores named, typed values in the order they were first added, and converts them to and from
// text. Names are quarks, so find_field compares integers in a linear search, and take_field keeps
// each name unique by replacing an earlier value. The public calls that change the name or fields
// first ask is_writable, which looks at the refcount of the record that owns the structure, if
// there is one. Values are released by the array's clear function whenever an entry is removed or
// the array is freed.
struct Field {
  GQuark name;
  GValue value;
};

// The public part first, so a TlxStructure* is a StructureImpl*.
struct StructureImpl {
  TlxStructure structure;
  // Borrowed: it points into the record, which must detach it before going away.
  gint *parent_refcount;  // the owning record's refcount, or NULL
  GArray *fields;         // Field
};

// Drops const so that readers and writers can share one cast; callers given a const structure must
// leave it unchanged.
StructureImpl *impl(const TlxStructure *s) { return reinterpret_cast<StructureImpl *>(const_cast<TlxStructure *>(s)); }

// A structure without a parent can always be changed. With one, a count of 1 means a single
// holder, while at 2 another holder could see the change, so it is refused. The read is atomic
// because other threads may take or drop references.
bool is_writable(const TlxStructure *s) {
  gint *refcount = impl(s)->parent_refcount;
  return !refcount || g_atomic_int_get(refcount) == 1;
}

void clear_field(gpointer p) { g_value_unset(&static_cast<Field *>(p)->value); }

// The result points into the array's storage, so adding or removing a field can make it stale.
Field *find_field(const TlxStructure *s, GQuark name) {
  GArray *fields = impl(s)->fields;
  for (guint i = 0; i < fields->len; ++i) {
    Field *f = &g_array_index(fields, Field, i);
    if (f->name == name) return f;
  }
  return nullptr;
}

// Requires an ASCII letter first, then word characters or '*'. Null and empty names fail the first
// test, and so does one that starts with a digit.
bool valid_name(const gchar *name) {
  if (!name || !g_ascii_isalpha(name[0])) return false;
  for (const gchar *p = name; *p; ++p) {
    if (!tlx::text::is_word_char(*p) && *p != '*') return false;
  }
  return true;
}

// Stores value under name (taking it), replacing an old value.
void take_field(TlxStructure *s, GQuark name, GValue *value) {
  Field *existing = find_field(s, name);
  if (existing) {
    // The old contents must be released before the struct assignment overwrites them. The entry
    // keeps its place, so replacing a value does not change the field order.
    g_value_unset(&existing->value);
    existing->value = *value;
  } else {
    Field f{name, *value};
    g_array_append_val(impl(s)->fields, f);
  }
  // The contents were moved bit by bit and now belong to the array. Clearing the source stops the
  // caller from releasing them a second time.
  memset(value, 0, sizeof(*value));
}

}  // namespace

G_DEFINE_BOXED_TYPE(TlxStructure, tlx_structure, tlx_structure_copy, tlx_structure_free)

const gchar *tlx_id_str_as_str(const TlxIdStr *id) { return id ? id->str : nullptr; }

// Returns null for an invalid name. The result has no parent, so it is writable and the caller
// owns it until a record takes it.
TlxStructure *tlx_structure_new_empty(const gchar *name) {
  g_return_val_if_fail(valid_name(name), nullptr);
  auto *s = g_new0(StructureImpl, 1);
  s->structure.type = tlx_structure_get_type();
  s->structure.name = g_quark_from_string(name);
  s->fields = g_array_new(FALSE, TRUE, sizeof(Field));
  // With this set, removing an entry, shrinking the array or freeing it also unsets the values
  // concerned, so the functions below do not do that themselves.
  g_array_set_clear_func(s->fields, clear_field);
  return &s->structure;
}

// Takes a field name, a GType and a value for each field, and a null name to end the list. Without
// that null, reading would run past the arguments.
TlxStructure *tlx_structure_new(const gchar *name, const gchar *firstfield, ...) {
  va_list args;
  va_start(args, firstfield);
  TlxStructure *s = tlx_structure_new_valist(name, firstfield, args);
  va_end(args);
  return s;
}

TlxStructure *tlx_structure_new_valist(const gchar *name, const gchar *firstfield, va_list varargs) {
  TlxStructure *s = tlx_structure_new_empty(name);
  if (s) tlx_structure_set_valist(s, firstfield, varargs);
  return s;
}

// Copies each value in order through its own type's copy function. The parent refcount is not
// carried over, so the copy can be changed even when the source is shared.
TlxStructure *tlx_structure_copy(const TlxStructure *structure) {
  g_return_val_if_fail(structure != nullptr, nullptr);
  TlxStructure *copy = tlx_structure_new_empty(tlx_structure_get_name(structure));
  GArray *fields = impl(structure)->fields;
  for (guint i = 0; i < fields->len; ++i) {
    Field *f = &g_array_index(fields, Field, i);
    GValue v = G_VALUE_INIT;
    g_value_init(&v, G_VALUE_TYPE(&f->value));
    g_value_copy(&f->value, &v);
    take_field(copy, f->name, &v);
  }
  return copy;
}

void tlx_structure_free(TlxStructure *structure) {
  g_return_if_fail(structure != nullptr);
  // A structure that still belongs to a record must not be freed from outside; the record detaches
  // it first by setting the parent refcount to null.
  g_return_if_fail(impl(structure)->parent_refcount == nullptr);
  g_array_free(impl(structure)->fields, TRUE);
  g_free(impl(structure));
}

gboolean tlx_structure_set_parent_refcount(TlxStructure *structure, gint *refcount) {
  g_return_val_if_fail(structure != nullptr, FALSE);
  // A structure can have one parent at a time, so a second one is refused with FALSE. Passing null
  // detaches and is accepted in any state.
  if (refcount && impl(structure)->parent_refcount) return FALSE;
  impl(structure)->parent_refcount = refcount;
  return TRUE;
}

// The string is interned with the quark, so it stays valid after the structure is freed or
// renamed.
const gchar *tlx_structure_get_name(const TlxStructure *structure) {
  g_return_val_if_fail(structure != nullptr, nullptr);
  return g_quark_to_string(structure->name);
}

GQuark tlx_structure_get_name_id(const TlxStructure *structure) { return structure->name; }

gboolean tlx_structure_has_name(const TlxStructure *structure, const gchar *name) {
  g_return_val_if_fail(structure != nullptr && name != nullptr, FALSE);
  return g_strcmp0(tlx_structure_get_name(structure), name) == 0;
}

void tlx_structure_set_name(TlxStructure *structure, const gchar *name) {
  g_return_if_fail(structure != nullptr && valid_name(name));
  g_return_if_fail(is_writable(structure));
  structure->name = g_quark_from_string(name);
}

void tlx_structure_set(TlxStructure *structure, const gchar *fieldname, ...) {
  va_list args;
  va_start(args, fieldname);
  tlx_structure_set_valist(structure, fieldname, args);
  va_end(args);
}

void tlx_structure_set_valist(TlxStructure *structure, const gchar *fieldname, va_list varargs) {
  g_return_if_fail(structure != nullptr);
  g_return_if_fail(is_writable(structure));
  while (fieldname) {
    GType type = va_arg(varargs, GType);
    GValue value = G_VALUE_INIT;
    gchar *error = nullptr;
    // Initialises value to the given type and reads as many arguments as that type needs. The
    // flags of 0 ask for the contents to be copied, so the caller keeps its own strings and
    // objects.
    G_VALUE_COLLECT_INIT(&value, type, varargs, 0, &error);
    if (error) {
      g_critical("could not set field '%s': %s", fieldname, error);
      g_free(error);
      // After a failed read the position in the argument list is unknown, so the rest cannot be
      // parsed. Fields stored before this one remain.
      return;
    }
    take_field(structure, g_quark_from_string(fieldname), &value);
    fieldname = va_arg(varargs, const gchar *);
  }
}

void tlx_structure_set_value(TlxStructure *structure, const gchar *fieldname, const GValue *value) {
  g_return_if_fail(structure != nullptr && fieldname != nullptr && G_IS_VALUE(value));
  g_return_if_fail(is_writable(structure));
  // Works on a private copy so that the caller's value stays intact; tlx_structure_take_value
  // avoids the copy by moving the contents.
  GValue copy = G_VALUE_INIT;
  g_value_init(&copy, G_VALUE_TYPE(value));
  g_value_copy(value, &copy);
  take_field(structure, g_quark_from_string(fieldname), &copy);
}

// On success the caller's value is left zeroed and needs no unset. If a check above the move
// fails, it keeps its contents.
void tlx_structure_take_value(TlxStructure *structure, const gchar *fieldname, GValue *value) {
  g_return_if_fail(structure != nullptr && fieldname != nullptr && G_IS_VALUE(value));
  g_return_if_fail(is_writable(structure));
  take_field(structure, g_quark_from_string(fieldname), value);
}

const GValue *tlx_structure_get_value(const TlxStructure *structure, const gchar *fieldname) {
  g_return_val_if_fail(structure != nullptr && fieldname != nullptr, nullptr);
  // Looks the name up without interning it. A string that has no quark cannot name a field here,
  // and quarks are never freed, so lookups of unknown names should not add any.
  GQuark name = g_quark_try_string(fieldname);
  if (!name) return nullptr;
  Field *f = find_field(structure, name);
  return f ? &f->value : nullptr;
}

// Skips the string lookup for callers that already hold the quark. The result is borrowed and
// lasts until the fields change.
const GValue *tlx_structure_id_get_value(const TlxStructure *structure, GQuark field) {
  Field *f = find_field(structure, field);
  return f ? &f->value : nullptr;
}

void tlx_structure_remove_field(TlxStructure *structure, const gchar *fieldname) {
  g_return_if_fail(structure != nullptr && fieldname != nullptr);
  g_return_if_fail(is_writable(structure));
  GQuark name = g_quark_try_string(fieldname);
  GArray *fields = impl(structure)->fields;
  // An unknown name gives quark 0 and skips the loop. Names are unique, so the search can stop at
  // the first match.
  for (guint i = 0; name && i < fields->len; ++i) {
    if (g_array_index(fields, Field, i).name == name) {
      // Shifts later entries down, which preserves the field order.
      g_array_remove_index(fields, i);
      return;
    }
  }
}

void tlx_structure_remove_all_fields(TlxStructure *structure) {
  g_return_if_fail(structure != nullptr);
  g_return_if_fail(is_writable(structure));
  // Shrinking to 0 unsets the values but keeps the array and the structure's name for further use.
  g_array_set_size(impl(structure)->fields, 0);
}

gboolean tlx_structure_has_field(const TlxStructure *structure, const gchar *fieldname) {
  return tlx_structure_get_value(structure, fieldname) != nullptr;
}

gboolean tlx_structure_has_field_typed(const TlxStructure *structure, const gchar *fieldname, GType type) {
  const GValue *v = tlx_structure_get_value(structure, fieldname);
  // Compares the exact type, so a value of a derived type does not match.
  return v && G_VALUE_TYPE(v) == type;
}

GType tlx_structure_get_field_type(const TlxStructure *structure, const gchar *fieldname) {
  const GValue *v = tlx_structure_get_value(structure, fieldname);
  return v ? G_VALUE_TYPE(v) : G_TYPE_INVALID;
}

gint tlx_structure_n_fields(const TlxStructure *structure) {
  g_return_val_if_fail(structure != nullptr, 0);
  return static_cast<gint>(impl(structure)->fields->len);
}

const gchar *tlx_structure_nth_field_name(const TlxStructure *structure, guint index) {
  GArray *fields = impl(structure)->fields;
  g_return_val_if_fail(index < fields->len, nullptr);
  return g_quark_to_string(g_array_index(fields, Field, index).name);
}

const gchar *tlx_structure_get_string(const TlxStructure *structure, const gchar *fieldname) {
  const GValue *v = tlx_structure_get_value(structure, fieldname);
  // Null can mean a missing field, a field of another type or a stored null string. The string
  // belongs to the structure.
  return v && G_VALUE_HOLDS_STRING(v) ? g_value_get_string(v) : nullptr;
}

// Generates getters that demand the exact type and convert nothing: asking for an int when the
// field holds a uint returns FALSE. The output is written only on success, so a caller can preset
// a default.
#define TLX_STRUCTURE_GETTER(func, ctype, gtype, getter)                                    \
  gboolean func(const TlxStructure *structure, const gchar *fieldname, ctype *value) {      \
    g_return_val_if_fail(value != nullptr, FALSE);                                          \
    const GValue *v = tlx_structure_get_value(structure, fieldname);                        \
    if (!v || G_VALUE_TYPE(v) != gtype) return FALSE;                                       \
    *value = getter(v);                                                                     \
    return TRUE;                                                                            \
  }

TLX_STRUCTURE_GETTER(tlx_structure_get_boolean, gboolean, G_TYPE_BOOLEAN, g_value_get_boolean)
TLX_STRUCTURE_GETTER(tlx_structure_get_int, gint, G_TYPE_INT, g_value_get_int)
TLX_STRUCTURE_GETTER(tlx_structure_get_uint, guint, G_TYPE_UINT, g_value_get_uint)
TLX_STRUCTURE_GETTER(tlx_structure_get_int64, gint64, G_TYPE_INT64, g_value_get_int64)
TLX_STRUCTURE_GETTER(tlx_structure_get_uint64, guint64, G_TYPE_UINT64, g_value_get_uint64)
TLX_STRUCTURE_GETTER(tlx_structure_get_double, gdouble, G_TYPE_DOUBLE, g_value_get_double)

gboolean tlx_structure_get_enum(const TlxStructure *structure, const gchar *fieldname, GType enumtype, gint *value) {
  const GValue *v = tlx_structure_get_value(structure, fieldname);
  // The field must have this very enum type; an int field with the same number does not match.
  if (!v || G_VALUE_TYPE(v) != enumtype) return FALSE;
  *value = g_value_get_enum(v);
  return TRUE;
}

gboolean tlx_structure_get_fraction(const TlxStructure *structure, const gchar *fieldname, gint *numerator,
                                    gint *denominator) {
  const GValue *v = tlx_structure_get_value(structure, fieldname);
  if (!v || !TLX_VALUE_HOLDS_FRACTION(v)) return FALSE;
  *numerator = tlx_value_get_fraction_numerator(v);
  *denominator = tlx_value_get_fraction_denominator(v);
  return TRUE;
}

// Takes a name, a GType and an output location for each field, ending with a null name. It stops
// at the first field that is missing or has another type, and outputs filled before that point
// keep their values.
gboolean tlx_structure_get(const TlxStructure *structure, const gchar *firstfield, ...) {
  va_list args;
  va_start(args, firstfield);
  const gchar *fieldname = firstfield;
  gboolean ok = TRUE;
  while (fieldname && ok) {
    GType type = va_arg(args, GType);
    const GValue *v = tlx_structure_get_value(structure, fieldname);
    if (!v || G_VALUE_TYPE(v) != type) {
      ok = FALSE;
      break;
    }
    gchar *error = nullptr;
    // The flags of 0 ask for copies, so the caller has to free strings and similar results.
    G_VALUE_LCOPY(v, args, 0, &error);
    if (error) {
      g_free(error);
      ok = FALSE;
      break;
    }
    fieldname = va_arg(args, const gchar *);
  }
  va_end(args);
  return ok;
}

// Visits fields in order until func returns FALSE, and returns TRUE only if no call did so. An
// empty structure gives TRUE.
gboolean tlx_structure_foreach_id_str(const TlxStructure *structure, TlxStructureForeachIdStrFunc func,
                                      gpointer user_data) {
  g_return_val_if_fail(structure != nullptr && func != nullptr, FALSE);
  GArray *fields = impl(structure)->fields;
  for (guint i = 0; i < fields->len; ++i) {
    Field *f = &g_array_index(fields, Field, i);
    // Lives on the stack for one call, so the callback must not keep its address; the string it
    // points to is interned and may be kept.
    TlxIdStr id{g_quark_to_string(f->name), {nullptr}};
    if (!func(&id, &f->value, user_data)) return FALSE;
  }
  return TRUE;
}

// The callback may change each value in place. If it returns FALSE the walk ends, but changes
// already made are not undone.
gboolean tlx_structure_map_in_place(TlxStructure *structure, TlxStructureMapFunc func, gpointer user_data) {
  g_return_val_if_fail(structure != nullptr && func != nullptr, FALSE);
  g_return_val_if_fail(is_writable(structure), FALSE);
  GArray *fields = impl(structure)->fields;
  for (guint i = 0; i < fields->len; ++i) {
    Field *f = &g_array_index(fields, Field, i);
    if (!func(f->name, &f->value, user_data)) return FALSE;
  }
  return TRUE;
}

void tlx_structure_filter_and_map_in_place_id_str(TlxStructure *structure, TlxStructureFilterMapIdStrFunc func,
                                                  gpointer user_data) {
  g_return_if_fail(structure != nullptr && func != nullptr);
  g_return_if_fail(is_writable(structure));
  GArray *fields = impl(structure)->fields;
  for (guint i = 0; i < fields->len;) {
    Field *f = &g_array_index(fields, Field, i);
    TlxIdStr id{g_quark_to_string(f->name), {nullptr}};
    if (func(&id, &f->value, user_data)) {
      ++i;
    } else {
      // The index stays put because the next entry moves into this slot. With fields a, b and c,
      // dropping b at index 1 brings c to index 1, and it is examined next.
      g_array_remove_index(fields, i);
    }
  }
}

// Field order does not matter: a=1, b=2 equals b=2, a=1. Since names are unique and the counts
// match, finding each field of a in b with an equal value is enough.
gboolean tlx_structure_is_equal(const TlxStructure *a, const TlxStructure *b) {
  g_return_val_if_fail(a != nullptr && b != nullptr, FALSE);
  if (a == b) return TRUE;
  if (a->name != b->name || tlx_structure_n_fields(a) != tlx_structure_n_fields(b)) return FALSE;
  GArray *fields = impl(a)->fields;
  for (guint i = 0; i < fields->len; ++i) {
    Field *f = &g_array_index(fields, Field, i);
    const GValue *other = tlx_structure_id_get_value(b, f->name);
    if (!other || tlx_value_compare(&f->value, other) != TLX_VALUE_EQUAL) return FALSE;
  }
  return TRUE;
}

// Writes the name and then ", field=value" for each field in order, with no closing ';'. The
// caller frees the result with g_free.
gchar *tlx_structure_to_string(const TlxStructure *structure) {
  g_return_val_if_fail(structure != nullptr, nullptr);
  std::string text = tlx_structure_get_name(structure);
  GArray *fields = impl(structure)->fields;
  for (guint i = 0; i < fields->len; ++i) {
    Field *f = &g_array_index(fields, Field, i);
    text += ", ";
    text += g_quark_to_string(f->name);
    text += '=';
    text += tlx::text::serialize_typed(&f->value);
  }
  return g_strdup(text.c_str());
}

// Parses one structure from the start of string and leaves what follows to the caller. On success
// end receives the first character not consumed; on failure it is not touched.
TlxStructure *_tlx_structure_parse(const gchar *string, const gchar **end) {
  std::string_view text(string);
  size_t pos = 0;
  tlx::text::skip_spaces(text, &pos);
  size_t start = pos;
  while (pos < text.size() && (tlx::text::is_word_char(text[pos]) || text[pos] == '*')) ++pos;
  std::string name(text.substr(start, pos - start));
  // The scan above also accepts a leading digit and may match nothing, so the full name rule is
  // applied here.
  if (!valid_name(name.c_str())) return nullptr;
  TlxStructure *s = tlx_structure_new_empty(name.c_str());
  while (true) {
    tlx::text::skip_spaces(text, &pos);
    // Any character other than a comma ends the structure without an error, including the ';' that
    // tlx_structure_from_string handles.
    if (pos >= text.size() || text[pos] != ',') break;
    ++pos;
    tlx::text::skip_spaces(text, &pos);
    size_t field_start = pos;
    while (pos < text.size() && (tlx::text::is_word_char(text[pos]) || text[pos] == '*')) ++pos;
    std::string field(text.substr(field_start, pos - field_start));
    tlx::text::skip_spaces(text, &pos);
    GValue value = G_VALUE_INIT;
    // The position moves past '=' only once the earlier tests have confirmed it is there. A
    // trailing comma, as in "a,", leaves the field name empty and fails the whole parse.
    if (field.empty() || pos >= text.size() || text[pos] != '=' ||
        !tlx::text::parse_value(text, &(++pos), G_TYPE_INVALID, &value)) {
      tlx_structure_free(s);
      return nullptr;
    }
    // If a field name occurs twice, the later value wins and keeps the place of the first.
    take_field(s, g_quark_from_string(field.c_str()), &value);
  }
  if (end) *end = string + pos;
  return s;
}

// Accepts an optional ';' and spaces after the structure. With an end pointer, parsing may stop
// before the end of the text, and the caller can continue from there.
TlxStructure *tlx_structure_from_string(const gchar *string, gchar **end) {
  g_return_val_if_fail(string != nullptr, nullptr);
  const gchar *stop = nullptr;
  TlxStructure *s = _tlx_structure_parse(string, &stop);
  if (!s) return nullptr;
  std::string_view rest(stop);
  size_t pos = 0;
  tlx::text::skip_spaces(rest, &pos);
  // For "x; y" the rest is "; y": this step and the next move pos to 2 of 3, so y is left over.
  // With end set, it points to y; without it, the parse is rejected.
  if (pos < rest.size() && rest[pos] == ';') ++pos;
  tlx::text::skip_spaces(rest, &pos);
  if (end) {
    *end = const_cast<gchar *>(stop + pos);
  } else if (pos != rest.size()) {
    // Without an end pointer the whole text must be the structure.
    tlx_structure_free(s);
    // The structure has just been freed, so the caller gets null as for any other failed parse.
    return nullptr;
  }
  return s;
}
