// The framework's value types (fraction, ranges, lists, arrays, caps and
// structure values), their text forms and comparison, and their parameter
// specifications.
#pragma once

#include <tlx/caps.h>
#include <tlx/structure.h>

G_BEGIN_DECLS

#define TLX_TYPE_FRACTION (tlx_fraction_get_type())
#define TLX_TYPE_INT_RANGE (tlx_int_range_get_type())
#define TLX_TYPE_INT64_RANGE (tlx_int64_range_get_type())
#define TLX_TYPE_DOUBLE_RANGE (tlx_double_range_get_type())
#define TLX_TYPE_FRACTION_RANGE (tlx_fraction_range_get_type())
#define TLX_TYPE_LIST (tlx_value_list_get_type())
#define TLX_TYPE_ARRAY (tlx_value_array_get_type())
#define TLX_TYPE_BITMASK (tlx_bitmask_get_type())

#define TLX_VALUE_HOLDS_FRACTION(v) G_VALUE_HOLDS((v), TLX_TYPE_FRACTION)
#define TLX_VALUE_HOLDS_LIST(v) G_VALUE_HOLDS((v), TLX_TYPE_LIST)
#define TLX_VALUE_HOLDS_ARRAY(v) G_VALUE_HOLDS((v), TLX_TYPE_ARRAY)
#define TLX_VALUE_HOLDS_CAPS(v) G_VALUE_HOLDS((v), TLX_TYPE_CAPS)
#define TLX_VALUE_HOLDS_STRUCTURE(v) G_VALUE_HOLDS((v), TLX_TYPE_STRUCTURE)
#define TLX_VALUE_HOLDS_INT_RANGE(v) G_VALUE_HOLDS((v), TLX_TYPE_INT_RANGE)

// Results of tlx_value_compare.
#define TLX_VALUE_LESS_THAN (-1)
#define TLX_VALUE_EQUAL 0
#define TLX_VALUE_GREATER_THAN 1
#define TLX_VALUE_UNORDERED 2

GType tlx_fraction_get_type(void);
GType tlx_int_range_get_type(void);
GType tlx_int64_range_get_type(void);
GType tlx_double_range_get_type(void);
GType tlx_fraction_range_get_type(void);
GType tlx_value_list_get_type(void);
GType tlx_value_array_get_type(void);
GType tlx_bitmask_get_type(void);

void tlx_value_set_fraction(GValue *value, gint numerator, gint denominator);
gint tlx_value_get_fraction_numerator(const GValue *value);
gint tlx_value_get_fraction_denominator(const GValue *value);

void tlx_value_set_int_range(GValue *value, gint start, gint end);
void tlx_value_set_int_range_step(GValue *value, gint start, gint end, gint step);
gint tlx_value_get_int_range_min(const GValue *value);
gint tlx_value_get_int_range_max(const GValue *value);
gint tlx_value_get_int_range_step(const GValue *value);
void tlx_value_set_int64_range(GValue *value, gint64 start, gint64 end);
gint64 tlx_value_get_int64_range_min(const GValue *value);
gint64 tlx_value_get_int64_range_max(const GValue *value);
void tlx_value_set_double_range(GValue *value, gdouble start, gdouble end);
gdouble tlx_value_get_double_range_min(const GValue *value);
gdouble tlx_value_get_double_range_max(const GValue *value);
void tlx_value_set_fraction_range_full(GValue *value, gint numerator_start, gint denominator_start,
                                       gint numerator_end, gint denominator_end);
const GValue *tlx_value_get_fraction_range_min(const GValue *value);
const GValue *tlx_value_get_fraction_range_max(const GValue *value);
void tlx_value_set_bitmask(GValue *value, guint64 bitmask);
guint64 tlx_value_get_bitmask(const GValue *value);

// Unique lists ("{ a, b }") and ordered arrays ("< a, b >").
void tlx_value_list_append_value(GValue *value, const GValue *append_value);
void tlx_value_list_append_and_take_value(GValue *value, GValue *append_value);
guint tlx_value_list_get_size(const GValue *value);
const GValue *tlx_value_list_get_value(const GValue *value, guint index);
void tlx_value_array_append_value(GValue *value, const GValue *append_value);
void tlx_value_array_append_and_take_value(GValue *value, GValue *append_value);
guint tlx_value_array_get_size(const GValue *value);
const GValue *tlx_value_array_get_value(const GValue *value, guint index);

// Caps and structure values hold a reference / a copy.
const TlxCaps *tlx_value_get_caps(const GValue *value);
void tlx_value_set_caps(GValue *value, const TlxCaps *caps);
const TlxStructure *tlx_value_get_structure(const GValue *value);
void tlx_value_set_structure(GValue *value, const TlxStructure *structure);

// The value's text (new), without a type prefix; NULL when the type has no
// text form.
gchar *tlx_value_serialize(const GValue *value);
// Parses text into value, which must be initialised to the wanted type.
// FALSE when the text is not a value of that type.
gboolean tlx_value_deserialize(GValue *dest, const gchar *src);
// Like tlx_value_deserialize, but with the GParamSpec that
// decides the type (enums and flags accept nicks and names).
gboolean tlx_value_deserialize_with_pspec(GValue *dest, const gchar *src, GParamSpec *pspec);
gint tlx_value_compare(const GValue *value1, const GValue *value2);
gboolean tlx_value_is_fixed(const GValue *value);
// Set operations on values: a range or a list is the set of its values,
// an array the arrays of its length with entries in its entries' sets;
// other values (flags and bitmasks included) meet only when equal, and
// values of different types never do.
// dest (uninitialised, may be NULL to only test) receives the values in
// both; FALSE when there are none.
gboolean tlx_value_intersect(GValue *dest, const GValue *value1, const GValue *value2);
gboolean tlx_value_can_intersect(const GValue *value1, const GValue *value2);
// TRUE when every value of value1 is one of value2.
gboolean tlx_value_is_subset(const GValue *value1, const GValue *value2);
// dest (uninitialised) receives one value of src: the lowest of a range,
// the first of a list, an array with each element fixed. FALSE when src
// is already fixed (dest untouched).
gboolean tlx_value_fixate(GValue *dest, const GValue *src);
// Short type word used in the structure text ("int", "string", ...) or
// the GType name.
const gchar *_tlx_value_type_word(GType type);
// The GType for a type word or GType name; G_TYPE_INVALID when unknown.
GType _tlx_value_type_from_word(const gchar *word);

// A fraction-valued parameter.
#define TLX_TYPE_PARAM_FRACTION (tlx_param_spec_fraction_get_type())
typedef struct _TlxParamSpecFraction {
  GParamSpec parent_instance;
  gint min_num, min_den;
  gint max_num, max_den;
  gint def_num, def_den;
} TlxParamSpecFraction;
GType tlx_param_spec_fraction_get_type(void);
GParamSpec *tlx_param_spec_fraction(const gchar *name, const gchar *nick, const gchar *blurb, gint min_num,
                                    gint min_denom, gint max_num, gint max_denom, gint default_num,
                                    gint default_denom, GParamFlags flags);

// An array-valued (TLX_TYPE_ARRAY) parameter whose elements follow element_spec.
#define TLX_TYPE_PARAM_ARRAY_LIST (tlx_param_spec_array_get_type())
typedef struct _TlxParamSpecArray {
  GParamSpec parent_instance;
  GParamSpec *element_spec;
} TlxParamSpecArray;
GType tlx_param_spec_array_get_type(void);
GParamSpec *tlx_param_spec_array(const gchar *name, const gchar *nick, const gchar *blurb,
                                 GParamSpec *element_spec, GParamFlags flags);

// Framework parameter flags beside GLib's.
#define TLX_PARAM_CONTROLLABLE (1 << (G_PARAM_USER_SHIFT + 1))
#define TLX_PARAM_MUTABLE_READY (1 << (G_PARAM_USER_SHIFT + 2))
#define TLX_PARAM_MUTABLE_PAUSED (1 << (G_PARAM_USER_SHIFT + 3))
#define TLX_PARAM_MUTABLE_PLAYING (1 << (G_PARAM_USER_SHIFT + 4))
#define TLX_PARAM_DOC_SHOW_DEFAULT (1 << (G_PARAM_USER_SHIFT + 5))
#define TLX_PARAM_CONDITIONALLY_AVAILABLE (1 << (G_PARAM_USER_SHIFT + 6))
#define TLX_PARAM_USER_SHIFT (1 << (G_PARAM_USER_SHIFT + 8))

G_END_DECLS
