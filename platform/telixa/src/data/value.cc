// The framework's value types, their text forms and comparison.
#include <tlx/value.h>

#include <tlx/datetime.h>
#include <tlx/object.h>
#include <tlx/sample.h>
#include <tlx/taglist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/value_text.h"

namespace {

// tlx_value_set_fraction fills this record in lowest terms with den above zero. Comparison by
// cross products depends on that sign.
struct Fraction {
  gint num, den;
};
// Values lie step apart counted from min, so max is reached only when max - min is a multiple of
// step: 0 to 10 by 4 holds 0, 4 and 8.
struct IntRange {
  gint min, max, step;
};
struct Int64Range {
  gint64 min, max;
};
struct DoubleRange {
  gdouble min, max;
};
// The bounds are complete fraction values, so the getters can hand out a GValue pointer. They own
// memory in turn, so this record needs copy and free functions of its own.
struct FractionRange {
  GValue min, max;
};
struct Bitmask {
  guint64 bits;
};
// Lists and arrays: an owned GArray of GValue.

template <typename T>
gpointer copy_plain(gpointer p) {
  // Enough only for records without pointers: a byte copy of a record that owns memory would leave
  // two owners. The copy comes from GLib's allocator, matching the g_free given at registration.
  return g_memdup2(p, sizeof(T));
}

// Both bounds are copied as values, so the copy has fraction records of its own and either range
// can be freed without touching the other.
gpointer copy_fraction_range(gpointer p) {
  auto *src = static_cast<FractionRange *>(p);
  auto *copy = g_new0(FractionRange, 1);
  g_value_init(&copy->min, TLX_TYPE_FRACTION);
  g_value_init(&copy->max, TLX_TYPE_FRACTION);
  g_value_copy(&src->min, &copy->min);
  g_value_copy(&src->max, &copy->max);
  return copy;
}

// The bounds are unset first, as they own their fraction records; freeing the range alone would
// leak both.
void free_fraction_range(gpointer p) {
  auto *range = static_cast<FractionRange *>(p);
  g_value_unset(&range->min);
  g_value_unset(&range->max);
  g_free(range);
}

void clear_value_in_array(gpointer p) { g_value_unset(static_cast<GValue *>(p)); }

GArray *new_value_array() {
  // The array runs the clear function on its elements when it is freed, so dropping the last
  // reference also releases the values inside.
  GArray *array = g_array_new(FALSE, TRUE, sizeof(GValue));
  g_array_set_clear_func(array, clear_value_in_array);
  return array;
}

gpointer copy_values(gpointer p) {
  auto *src = static_cast<GArray *>(p);
  GArray *copy = new_value_array();
  for (guint i = 0; i < src->len; ++i) {
    GValue v = G_VALUE_INIT;
    const GValue *item = &g_array_index(src, GValue, i);
    g_value_init(&v, G_VALUE_TYPE(item));
    g_value_copy(item, &v);
    // Appending copies the bytes of the GValue, so the array now owns what v points to; unsetting
    // v as well would free it twice.
    g_array_append_val(copy, v);
  }
  return copy;
}

void free_values(gpointer p) { g_array_unref(static_cast<GArray *>(p)); }

// dest ends up owning the new string, so it is stored without another copy. A fraction that was
// never set still has a text, 0/1.
void transform_to_string(const GValue *src, GValue *dest) {
  dest->data[0].v_pointer = tlx_value_serialize(src);
}

// The transform makes g_value_transform to a string give the same text as tlx_value_serialize. A
// type name can be registered only once per process, which the guard in TLX_BOXED_GET_TYPE
// ensures.
GType register_boxed(const char *name, GBoxedCopyFunc copy, GBoxedFreeFunc free) {
  GType type = g_boxed_type_register_static(name, copy, free);
  g_value_register_transform_func(type, G_TYPE_STRING, transform_to_string);
  return type;
}

// Null for a value that was initialised but never given a record; the readers supply a default for
// that case. The record stays owned by the value.
template <typename T>
T *boxed(const GValue *value) {
  return static_cast<T *>(g_value_get_boxed(value));
}

// The boxed record of value, created when the value holds none yet.
template <typename T>
T *ensure_boxed(GValue *value) {
  // The new record is zeroed and the value takes ownership of it, so setters can write into it in
  // place.
  if (!g_value_get_boxed(value)) g_value_take_boxed(value, g_new0(T, 1));
  return static_cast<T *>(g_value_get_boxed(value));
}

// Lists and arrays start out with a null pointer and get their GArray at the first append, so an
// empty one has to be read through values_size and values_get.
GArray *ensure_values(GValue *value) {
  if (!g_value_get_boxed(value)) g_value_take_boxed(value, new_value_array());
  return static_cast<GArray *>(g_value_get_boxed(value));
}

guint values_size(const GValue *value) {
  auto *array = boxed<GArray>(value);
  return array ? array->len : 0;
}

// Null past the end as well as for an unset value. The entry belongs to the array, and a later
// append may move it, as the array can reallocate.
const GValue *values_get(const GValue *value, guint index) {
  auto *array = boxed<GArray>(value);
  if (!array || index >= array->len) return nullptr;
  return &g_array_index(array, GValue, index);
}

// Makes a copy and moves that into the array, so append stays with the caller.
void values_append(GValue *value, const GValue *append) {
  GValue v = G_VALUE_INIT;
  g_value_init(&v, G_VALUE_TYPE(append));
  g_value_copy(append, &v);
  g_array_append_val(ensure_values(value), v);
}

// Moves instead of copying: the bytes go into the array and the source is zeroed, back to the
// state of G_VALUE_INIT. Without the zeroing both would claim the same contents. The caller has
// nothing left to unset.
void values_take(GValue *value, GValue *append) {
  g_array_append_val(ensure_values(value), *append);
  memset(append, 0, sizeof(*append));
}

// Euclid's method. A negative input can leave a negative remainder, hence the ABS: gcd(-6, 4) ends
// on -2 and returns 2. gcd(0, 5) is 5, which turns 0/5 into 0/1.
gint gcd(gint a, gint b) {
  while (b != 0) {
    gint t = a % b;
    a = b;
    b = t;
  }
  return ABS(a);
}

}  // namespace

// Defines a type getter that registers on first use. g_once_init_enter lets one thread register
// while others wait, so later calls just return the stored id.
#define TLX_BOXED_GET_TYPE(func, name, copy, free)                                      \
  GType func(void) {                                                                    \
    static gsize id = 0;                                                                \
    if (g_once_init_enter(&id)) g_once_init_leave(&id, register_boxed(name, copy, free)); \
    return id;                                                                          \
  }

// Lists and arrays share their copy and free functions, yet need separate types: a list is a
// choice between entries, an array a sequence, and comparison and intersection branch on the type.
TLX_BOXED_GET_TYPE(tlx_fraction_get_type, "TlxFraction", copy_plain<Fraction>, g_free)
TLX_BOXED_GET_TYPE(tlx_int_range_get_type, "TlxIntRange", copy_plain<IntRange>, g_free)
TLX_BOXED_GET_TYPE(tlx_int64_range_get_type, "TlxInt64Range", copy_plain<Int64Range>, g_free)
TLX_BOXED_GET_TYPE(tlx_double_range_get_type, "TlxDoubleRange", copy_plain<DoubleRange>, g_free)
TLX_BOXED_GET_TYPE(tlx_fraction_range_get_type, "TlxFractionRange", copy_fraction_range, free_fraction_range)
TLX_BOXED_GET_TYPE(tlx_bitmask_get_type, "TlxBitmask", copy_plain<Bitmask>, g_free)
TLX_BOXED_GET_TYPE(tlx_value_list_get_type, "TlxValueList", copy_values, free_values)
TLX_BOXED_GET_TYPE(tlx_value_array_get_type, "TlxValueArray", copy_values, free_values)

void tlx_value_set_fraction(GValue *value, gint numerator, gint denominator) {
  // A failed check logs a message and leaves value as it was.
  g_return_if_fail(TLX_VALUE_HOLDS_FRACTION(value));
  g_return_if_fail(denominator != 0);
  // Moves the sign to the numerator before reducing: 50/-2 becomes -50/2 and is stored as -25/1.
  // Equal fractions thus have equal numbers and equal text.
  if (denominator < 0) numerator = -numerator, denominator = -denominator;
  gint divisor = gcd(numerator, denominator);
  if (divisor == 0) divisor = 1;
  auto *f = ensure_boxed<Fraction>(value);
  f->num = numerator / divisor;
  f->den = denominator / divisor;
}

gint tlx_value_get_fraction_numerator(const GValue *value) {
  g_return_val_if_fail(TLX_VALUE_HOLDS_FRACTION(value), 0);
  auto *f = boxed<Fraction>(value);
  return f ? f->num : 0;
}

// An unset fraction reads as 0/1, so cross products do not meet a zero denominator.
gint tlx_value_get_fraction_denominator(const GValue *value) {
  g_return_val_if_fail(TLX_VALUE_HOLDS_FRACTION(value), 1);
  auto *f = boxed<Fraction>(value);
  return f ? f->den : 1;
}

void tlx_value_set_int_range(GValue *value, gint start, gint end) { tlx_value_set_int_range_step(value, start, end, 1); }

// The bounds must differ; a single value is written as a plain int instead, as set_int_result
// does. The step must be positive because int_set_last and int_sets_meet divide by it. If a check
// fails, the value keeps its former contents.
void tlx_value_set_int_range_step(GValue *value, gint start, gint end, gint step) {
  g_return_if_fail(G_VALUE_HOLDS(value, TLX_TYPE_INT_RANGE));
  g_return_if_fail(start < end && step > 0);
  *ensure_boxed<IntRange>(value) = {start, end, step};
}

gint tlx_value_get_int_range_min(const GValue *value) {
  auto *r = boxed<IntRange>(value);
  return r ? r->min : 0;
}
gint tlx_value_get_int_range_max(const GValue *value) {
  auto *r = boxed<IntRange>(value);
  return r ? r->max : 0;
}
// An unset range has step 1 and not 0, since the set operations divide by the step.
gint tlx_value_get_int_range_step(const GValue *value) {
  auto *r = boxed<IntRange>(value);
  return r ? r->step : 1;
}

// No step is stored; as_int64_set takes it as 1.
void tlx_value_set_int64_range(GValue *value, gint64 start, gint64 end) {
  g_return_if_fail(G_VALUE_HOLDS(value, TLX_TYPE_INT64_RANGE));
  *ensure_boxed<Int64Range>(value) = {start, end};
}
gint64 tlx_value_get_int64_range_min(const GValue *value) {
  auto *r = boxed<Int64Range>(value);
  return r ? r->min : 0;
}
gint64 tlx_value_get_int64_range_max(const GValue *value) {
  auto *r = boxed<Int64Range>(value);
  return r ? r->max : 0;
}

void tlx_value_set_double_range(GValue *value, gdouble start, gdouble end) {
  g_return_if_fail(G_VALUE_HOLDS(value, TLX_TYPE_DOUBLE_RANGE));
  *ensure_boxed<DoubleRange>(value) = {start, end};
}
gdouble tlx_value_get_double_range_min(const GValue *value) {
  auto *r = boxed<DoubleRange>(value);
  return r ? r->min : 0;
}
gdouble tlx_value_get_double_range_max(const GValue *value) {
  auto *r = boxed<DoubleRange>(value);
  return r ? r->max : 0;
}

// Builds a fresh record and hands it over, which releases the one held before. Both bounds pass
// through tlx_value_set_fraction and are reduced like single fractions: 60/2 is kept as 30/1.
void tlx_value_set_fraction_range_full(GValue *value, gint numerator_start, gint denominator_start,
                                       gint numerator_end, gint denominator_end) {
  g_return_if_fail(G_VALUE_HOLDS(value, TLX_TYPE_FRACTION_RANGE));
  auto *range = g_new0(FractionRange, 1);
  g_value_init(&range->min, TLX_TYPE_FRACTION);
  g_value_init(&range->max, TLX_TYPE_FRACTION);
  tlx_value_set_fraction(&range->min, numerator_start, denominator_start);
  tlx_value_set_fraction(&range->max, numerator_end, denominator_end);
  g_value_take_boxed(value, range);
}
// The bound stays owned by the range and lives only as long as value keeps this record; null when
// no range was set.
const GValue *tlx_value_get_fraction_range_min(const GValue *value) {
  auto *r = boxed<FractionRange>(value);
  return r ? &r->min : nullptr;
}
const GValue *tlx_value_get_fraction_range_max(const GValue *value) {
  auto *r = boxed<FractionRange>(value);
  return r ? &r->max : nullptr;
}

void tlx_value_set_bitmask(GValue *value, guint64 bitmask) {
  g_return_if_fail(G_VALUE_HOLDS(value, TLX_TYPE_BITMASK));
  ensure_boxed<Bitmask>(value)->bits = bitmask;
}
guint64 tlx_value_get_bitmask(const GValue *value) {
  auto *b = boxed<Bitmask>(value);
  return b ? b->bits : 0;
}

// Lists and arrays use the same helpers, so these checks are what keeps one kind from being passed
// as the other. A copy is stored, and append_value remains the caller's.
void tlx_value_list_append_value(GValue *value, const GValue *append_value) {
  g_return_if_fail(TLX_VALUE_HOLDS_LIST(value));
  values_append(value, append_value);
}
// Afterwards append_value is zeroed and must be initialised again before further use. If the type
// check fails, it is left alone and still belongs to the caller.
void tlx_value_list_append_and_take_value(GValue *value, GValue *append_value) {
  g_return_if_fail(TLX_VALUE_HOLDS_LIST(value));
  values_take(value, append_value);
}
guint tlx_value_list_get_size(const GValue *value) {
  g_return_val_if_fail(TLX_VALUE_HOLDS_LIST(value), 0);
  return values_size(value);
}
const GValue *tlx_value_list_get_value(const GValue *value, guint index) {
  g_return_val_if_fail(TLX_VALUE_HOLDS_LIST(value), nullptr);
  return values_get(value, index);
}
void tlx_value_array_append_value(GValue *value, const GValue *append_value) {
  g_return_if_fail(TLX_VALUE_HOLDS_ARRAY(value));
  values_append(value, append_value);
}
void tlx_value_array_append_and_take_value(GValue *value, GValue *append_value) {
  g_return_if_fail(TLX_VALUE_HOLDS_ARRAY(value));
  values_take(value, append_value);
}
guint tlx_value_array_get_size(const GValue *value) {
  g_return_val_if_fail(TLX_VALUE_HOLDS_ARRAY(value), 0);
  return values_size(value);
}
const GValue *tlx_value_array_get_value(const GValue *value, guint index) {
  g_return_val_if_fail(TLX_VALUE_HOLDS_ARRAY(value), nullptr);
  return values_get(value, index);
}

// The caps are borrowed from value, and null when none were set.
const TlxCaps *tlx_value_get_caps(const GValue *value) {
  g_return_val_if_fail(TLX_VALUE_HOLDS_CAPS(value), nullptr);
  return static_cast<const TlxCaps *>(g_value_get_boxed(value));
}
// g_value_set_boxed goes through the copy function of the boxed type, so the caller keeps its own
// caps.
void tlx_value_set_caps(GValue *value, const TlxCaps *caps) {
  g_return_if_fail(TLX_VALUE_HOLDS_CAPS(value));
  g_value_set_boxed(value, caps);
}
const TlxStructure *tlx_value_get_structure(const GValue *value) {
  g_return_val_if_fail(TLX_VALUE_HOLDS_STRUCTURE(value), nullptr);
  return static_cast<const TlxStructure *>(g_value_get_boxed(value));
}
void tlx_value_set_structure(GValue *value, const TlxStructure *structure) {
  g_return_if_fail(TLX_VALUE_HOLDS_STRUCTURE(value));
  g_value_set_boxed(value, structure);
}

// ---- Text forms ----------------------------------------------------------

namespace {

// The shortest decimal text that reads back as the same double, or, for a
// float, as the same float.
std::string double_text(gdouble d, bool single = false) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buffer[G_ASCII_DTOSTR_BUF_SIZE];
  // Tries one digit, then two, and so on, until the text reads back as d. Seventeen significant
  // digits are enough for any double. For a float the comparison is made after narrowing, so 0.1f,
  // which is about 0.10000000149 as a double, already stops at "0.1".
  for (int precision = 1; precision <= 17; ++precision) {
    gchar format[8];
    g_snprintf(format, sizeof(format), "%%.%dg", precision);
    // The g_ascii functions ignore the locale; plain printf could put a decimal comma into the
    // text.
    g_ascii_formatd(buffer, sizeof(buffer), format, d);
    gdouble back = g_ascii_strtod(buffer, nullptr);
    if (single ? static_cast<gfloat>(back) == static_cast<gfloat>(d) : back == d) break;
  }
  // "%g" writes whole numbers with fewer digits than places as "1e+02":
  // below 1e17 they are written out in full.
  if (const gchar *e = strchr(buffer, 'e'); e && atoi(e + 1) >= 0 && atoi(e + 1) < 17) {
    // 100 first comes out as "1e+02". Its exponent 2 is in range, so it is written again as "100"
    // and then gets its ".0", giving "100.0". 1e17 keeps the exponent form.
    g_ascii_formatd(buffer, sizeof(buffer), "%.0f", d);
  }
  std::string text = buffer;
  // Keep doubles recognisable as doubles when read back without a type.
  if (text.find_first_of(".eni") == std::string::npos) text += ".0";
  return text;
}

// Joins the nicks of the set flags with '+', in the order of the class, and adds leftover bits as
// one hex number. With a = 1 and b = 2, the value 7 gives "a+b+0x4", a form parse_flags accepts.
std::string flags_text(GType type, guint value) {
  auto *klass = static_cast<GFlagsClass *>(g_type_class_ref(type));
  std::string text;
  if (value == 0) {
    GFlagsValue *zero = g_flags_get_first_value(klass, 0);
    text = zero ? zero->value_nick : "0";
  }
  guint rest = value;
  for (guint i = 0; i < klass->n_values && rest; ++i) {
    const GFlagsValue *fv = &klass->values[i];
    // A flag counts only when all its bits are still left, and they are then taken out, so a
    // combined flag listed after its parts is not written again. Zero is skipped, as it would
    // match every value.
    if (fv->value != 0 && (rest & fv->value) == fv->value) {
      if (!text.empty()) text += '+';
      text += fv->value_nick;
      rest &= ~fv->value;
    }
  }
  if (rest) {
    if (!text.empty()) text += '+';
    gchar *hex = g_strdup_printf("0x%x", rest);
    text += hex;
    g_free(hex);
  }
  // The nicks belong to the class, so it is released only after they have been copied into text.
  g_type_class_unref(klass);
  return text;
}

// Entries of one type go through serialize_element, mixed ones through serialize_typed. Brackets
// have a space on the inside only when there are entries, so an empty list is "{}".
std::string values_text(const GValue *value, const char *open, const char *close) {
  std::string text = open;
  guint n = values_size(value);
  GType first = n ? G_VALUE_TYPE(values_get(value, 0)) : G_TYPE_INVALID;
  bool same = true;
  for (guint i = 1; i < n; ++i) same = same && G_VALUE_TYPE(values_get(value, i)) == first;
  for (guint i = 0; i < n; ++i) {
    text += i ? ", " : " ";
    const GValue *item = values_get(value, i);
    if (same) {
      text += tlx::text::serialize_element(item);
    } else {
      text += tlx::text::serialize_typed(item);
    }
  }
  text += n ? " " : "";
  text += close;
  return text;
}

gchar *take(const std::string &text) { return g_strdup(text.c_str()); }

}  // namespace

// Gives text that the caller frees, or null for a type with no text form here. The switch looks at
// the fundamental type, so any enum or flags type reaches its case; types known only by their
// exact GType are tested afterwards.
gchar *tlx_value_serialize(const GValue *value) {
  g_return_val_if_fail(G_IS_VALUE(value), nullptr);
  GType type = G_VALUE_TYPE(value);
  switch (G_TYPE_FUNDAMENTAL(type)) {
    case G_TYPE_STRING: return take(tlx::text::quote_if_needed(g_value_get_string(value)));
    case G_TYPE_BOOLEAN: return g_strdup(g_value_get_boolean(value) ? "true" : "false");
    // Written as a number and not as a character: 'A' gives 65.
    case G_TYPE_CHAR: return g_strdup_printf("%d", g_value_get_schar(value));
    case G_TYPE_UCHAR: return g_strdup_printf("%u", g_value_get_uchar(value));
    case G_TYPE_INT: return g_strdup_printf("%d", g_value_get_int(value));
    case G_TYPE_UINT: return g_strdup_printf("%u", g_value_get_uint(value));
    case G_TYPE_LONG: return g_strdup_printf("%ld", g_value_get_long(value));
    case G_TYPE_ULONG: return g_strdup_printf("%lu", g_value_get_ulong(value));
    case G_TYPE_INT64: return g_strdup_printf("%" G_GINT64_FORMAT, g_value_get_int64(value));
    case G_TYPE_UINT64: return g_strdup_printf("%" G_GUINT64_FORMAT, g_value_get_uint64(value));
    case G_TYPE_FLOAT: return take(double_text(g_value_get_float(value), true));
    case G_TYPE_DOUBLE: return take(double_text(g_value_get_double(value)));
    case G_TYPE_ENUM: {
      auto *klass = static_cast<GEnumClass *>(g_type_class_ref(type));
      GEnumValue *ev = g_enum_get_value(klass, g_value_get_enum(value));
      // The nick is copied before the class is released. A number the class does not list is
      // written as digits.
      gchar *text = ev ? g_strdup(ev->value_nick) : g_strdup_printf("%d", g_value_get_enum(value));
      g_type_class_unref(klass);
      return text;
    }
    case G_TYPE_FLAGS: return take(flags_text(type, g_value_get_flags(value)));
    default: break;
  }
  // G_TYPE_GTYPE derives from the pointer type, so the switch does not single it out.
  if (type == G_TYPE_GTYPE) return g_strdup(g_type_name(g_value_get_gtype(value)));
  // Framework objects are known by name.
  if (g_type_is_a(type, TLX_TYPE_OBJECT)) {
    gpointer object = g_value_get_object(value);
    return object ? tlx_object_get_name(TLX_OBJECT(object)) : g_strdup("NULL");
  }
  if (type == TLX_TYPE_FRACTION) {
    return g_strdup_printf("%d/%d", tlx_value_get_fraction_numerator(value),
                           tlx_value_get_fraction_denominator(value));
  }
  if (type == TLX_TYPE_INT_RANGE) {
    gint step = tlx_value_get_int_range_step(value);
    // Step 1 is left out: 1 to 5 gives "[ 1, 5 ]", while 0 to 10 by 2 gives "[ 0, 10, 2 ]".
    if (step == 1) return g_strdup_printf("[ %d, %d ]", tlx_value_get_int_range_min(value), tlx_value_get_int_range_max(value));
    return g_strdup_printf("[ %d, %d, %d ]", tlx_value_get_int_range_min(value), tlx_value_get_int_range_max(value), step);
  }
  if (type == TLX_TYPE_INT64_RANGE) {
    return g_strdup_printf("[ %" G_GINT64_FORMAT ", %" G_GINT64_FORMAT " ]", tlx_value_get_int64_range_min(value),
                           tlx_value_get_int64_range_max(value));
  }
  if (type == TLX_TYPE_DOUBLE_RANGE) {
    return take("[ " + double_text(tlx_value_get_double_range_min(value)) + ", " +
                double_text(tlx_value_get_double_range_max(value)) + " ]");
  }
  if (type == TLX_TYPE_FRACTION_RANGE) {
    const GValue *min = tlx_value_get_fraction_range_min(value);
    const GValue *max = tlx_value_get_fraction_range_max(value);
    // Both bounds live in one record, so checking min covers max as well.
    if (!min) return g_strdup("[ 0/1, 0/1 ]");
    return g_strdup_printf("[ %d/%d, %d/%d ]", tlx_value_get_fraction_numerator(min),
                           tlx_value_get_fraction_denominator(min), tlx_value_get_fraction_numerator(max),
                           tlx_value_get_fraction_denominator(max));
  }
  // Padded to sixteen hex digits: bits 0 and 1 give "0x0000000000000003", which parse_uint64 can
  // read.
  if (type == TLX_TYPE_BITMASK) return g_strdup_printf("0x%016" G_GINT64_MODIFIER "x", tlx_value_get_bitmask(value));
  if (type == TLX_TYPE_LIST) return take(values_text(value, "{", "}"));
  if (type == TLX_TYPE_ARRAY) return take(values_text(value, "<", ">"));
  if (type == TLX_TYPE_CAPS) {
    auto *caps = tlx_value_get_caps(value);
    return caps ? tlx_caps_to_string(caps) : g_strdup("NULL");
  }
  if (type == TLX_TYPE_STRUCTURE) {
    auto *s = tlx_value_get_structure(value);
    return s ? tlx_structure_to_string(s) : g_strdup("NULL");
  }
  if (type == TLX_TYPE_TAG_LIST) {
    auto *list = static_cast<const TlxTagList *>(g_value_get_boxed(value));
    return list ? tlx_tag_list_to_string(list) : g_strdup("NULL");
  }
  if (type == TLX_TYPE_DATE_TIME) {
    auto *dt = static_cast<TlxDateTime *>(g_value_get_boxed(value));
    return dt ? tlx_date_time_to_iso8601_string(dt) : g_strdup("NULL");
  }
  if (type == TLX_TYPE_SAMPLE) {
    auto *sample = static_cast<TlxSample *>(g_value_get_boxed(value));
    return sample ? _tlx_sample_serialize(sample) : g_strdup("NULL");
  }
  if (type == TLX_TYPE_CAPS_FEATURES) {
    auto *f = static_cast<const TlxCapsFeatures *>(g_value_get_boxed(value));
    return f ? tlx_caps_features_to_string(f) : g_strdup("NULL");
  }
  // compare_by_text treats this null as not equal.
  return nullptr;
}

namespace {

// Succeeds only if the whole text is one number within min and max; otherwise out is untouched.
// errno is cleared first because the conversion functions set it on overflow but do not reset it.
bool parse_int64(const gchar *text, gint64 min, gint64 max, gint64 *out) {
  if (!text || !*text) return false;
  gchar *end = nullptr;
  errno = 0;
  gint64 v;
  if (g_str_has_prefix(text, "0x") || g_str_has_prefix(text, "0X")) {
    // Read as unsigned and then cast, so all 64 bits can be given: 0xffffffffffffffff is -1. The
    // limits apply after the cast, so 0xffffffff does not fit a gint.
    v = static_cast<gint64>(g_ascii_strtoull(text + 2, &end, 16));
  } else {
    v = g_ascii_strtoll(text, &end, 10);
  }
  if (errno || *end != '\0' || end == text || v < min || v > max) return false;
  *out = v;
  return true;
}

bool parse_uint64(const gchar *text, guint64 max, guint64 *out) {
  // A leading minus is refused at once, since the unsigned conversion accepts it and wraps: "-1"
  // would become the largest value.
  if (!text || !*text || *text == '-') return false;
  gchar *end = nullptr;
  errno = 0;
  guint64 v;
  if (g_str_has_prefix(text, "0x") || g_str_has_prefix(text, "0X")) {
    v = g_ascii_strtoull(text + 2, &end, 16);
  } else {
    v = g_ascii_strtoull(text, &end, 10);
  }
  if (errno || *end != '\0' || end == text || v > max) return false;
  *out = v;
  return true;
}

bool parse_double(const gchar *text, gdouble *out) {
  if (!text || !*text) return false;
  gchar *end = nullptr;
  // Independent of the locale, and also reads "inf" and "nan", which double_text writes.
  gdouble v = g_ascii_strtod(text, &end);
  if (*end != '\0' || end == text) return false;
  *out = v;
  return true;
}

// Case does not matter, so "TRUE" and "Yes" are accepted. A word in neither list fails and does
// not count as false.
bool parse_boolean(const gchar *text, gboolean *out) {
  static const char *const kTrue[] = {"true", "yes", "t", "1"};
  static const char *const kFalse[] = {"false", "no", "f", "0"};
  for (const char *word : kTrue) {
    if (g_ascii_strcasecmp(text, word) == 0) return *out = TRUE, true;
  }
  for (const char *word : kFalse) {
    if (g_ascii_strcasecmp(text, word) == 0) return *out = FALSE, true;
  }
  return false;
}

// Tries the nick, then the full name, then a number, which must be a value the class knows. out
// may be written even on failure, so it counts only when true is returned.
bool parse_enum(GType type, const gchar *text, gint *out) {
  auto *klass = static_cast<GEnumClass *>(g_type_class_ref(type));
  GEnumValue *ev = g_enum_get_value_by_nick(klass, text);
  if (!ev) ev = g_enum_get_value_by_name(klass, text);
  bool ok = ev != nullptr;
  if (ev) *out = ev->value;
  gint64 number;
  if (!ok && parse_int64(text, G_MININT, G_MAXINT, &number)) {
    ok = g_enum_get_value(klass, static_cast<gint>(number)) != nullptr;
    *out = static_cast<gint>(number);
  }
  g_type_class_unref(klass);
  return ok;
}

// Flags as "nick+nick" or "name|name", or a number.
bool parse_flags(GType type, const gchar *text, guint *out) {
  guint64 number;
  // A plain number is taken whole, without a look at the class, so bits without a name pass as
  // well.
  if (parse_uint64(text, G_MAXUINT, &number)) return *out = static_cast<guint>(number), true;
  auto *klass = static_cast<GFlagsClass *>(g_type_class_ref(type));
  gchar **words = g_strsplit_set(text, "+|", -1);
  guint value = 0;
  // Splitting an empty text yields no words, which counts as a failure and not as 0.
  bool ok = words[0] != nullptr;
  for (gchar **w = words; *w && ok; ++w) {
    gchar *word = g_strstrip(*w);
    GFlagsValue *fv = g_flags_get_value_by_nick(klass, word);
    if (!fv) fv = g_flags_get_value_by_name(klass, word);
    if (fv) {
      value |= fv->value;
    } else if (parse_uint64(word, G_MAXUINT, &number)) {
      // Accepts the hex remainder that flags_text writes, as in "a+0x4".
      value |= static_cast<guint>(number);
    } else {
      ok = false;
    }
  }
  g_strfreev(words);
  g_type_class_unref(klass);
  if (ok) *out = value;
  return ok;
}

// A number without a slash is a whole one: "30" gives 30/1. The denominator must be at least 1, so
// "1/0" and "1/-2" are refused here. Nothing is reduced yet; tlx_value_set_fraction does that.
bool parse_fraction(const gchar *text, gint *num, gint *den) {
  const gchar *slash = strchr(text, '/');
  gint64 n, d = 1;
  if (!slash) {
    if (!parse_int64(text, G_MININT, G_MAXINT, &n)) return false;
  } else {
    std::string left(text, slash - text);
    if (!parse_int64(left.c_str(), G_MININT, G_MAXINT, &n) || !parse_int64(slash + 1, 1, G_MAXINT, &d)) {
      return false;
    }
  }
  *num = static_cast<gint>(n);
  *den = static_cast<gint>(d);
  return true;
}

}  // namespace

// dest must already have its type, which selects the grammar. On FALSE it keeps its old contents,
// because the branches parse into locals and store only on success.
gboolean tlx_value_deserialize(GValue *dest, const gchar *src) {
  g_return_val_if_fail(G_IS_VALUE(dest) && src != nullptr, FALSE);
  GType type = G_VALUE_TYPE(dest);
  gint64 i64;
  guint64 u64;
  gdouble d;
  gboolean b;
  switch (G_TYPE_FUNDAMENTAL(type)) {
    case G_TYPE_STRING: {
      // Quoted text must use up the whole of src. Unquoted text is taken as it stands, except that
      // a bare NULL gives a null string.
      if (src[0] == '"') {
        size_t pos = 0;
        std::string out;
        if (!tlx::text::read_quoted(src, &pos, &out) || src[pos] != '\0') return FALSE;
        g_value_set_string(dest, out.c_str());
      } else {
        g_value_set_string(dest, strcmp(src, "NULL") == 0 ? nullptr : src);
      }
      return TRUE;
    }
    case G_TYPE_BOOLEAN:
      if (!parse_boolean(src, &b)) return FALSE;
      g_value_set_boolean(dest, b);
      return TRUE;
    case G_TYPE_CHAR:
      // The limits of the target type go into the parser, so the cast cannot lose bits: 200 is
      // refused for a gint8. The other integer cases work the same way.
      if (!parse_int64(src, G_MININT8, G_MAXINT8, &i64)) return FALSE;
      g_value_set_schar(dest, static_cast<gint8>(i64));
      return TRUE;
    case G_TYPE_UCHAR:
      if (!parse_uint64(src, G_MAXUINT8, &u64)) return FALSE;
      g_value_set_uchar(dest, static_cast<guchar>(u64));
      return TRUE;
    case G_TYPE_INT:
      if (!parse_int64(src, G_MININT, G_MAXINT, &i64)) return FALSE;
      g_value_set_int(dest, static_cast<gint>(i64));
      return TRUE;
    case G_TYPE_UINT:
      if (!parse_uint64(src, G_MAXUINT, &u64)) return FALSE;
      g_value_set_uint(dest, static_cast<guint>(u64));
      return TRUE;
    case G_TYPE_LONG:
      if (!parse_int64(src, G_MINLONG, G_MAXLONG, &i64)) return FALSE;
      g_value_set_long(dest, static_cast<glong>(i64));
      return TRUE;
    case G_TYPE_ULONG:
      if (!parse_uint64(src, G_MAXULONG, &u64)) return FALSE;
      g_value_set_ulong(dest, static_cast<gulong>(u64));
      return TRUE;
    case G_TYPE_INT64:
      if (!parse_int64(src, G_MININT64, G_MAXINT64, &i64)) return FALSE;
      g_value_set_int64(dest, i64);
      return TRUE;
    case G_TYPE_UINT64:
      if (!parse_uint64(src, G_MAXUINT64, &u64)) return FALSE;
      g_value_set_uint64(dest, u64);
      return TRUE;
    case G_TYPE_FLOAT:
      if (!parse_double(src, &d)) return FALSE;
      g_value_set_float(dest, static_cast<gfloat>(d));
      return TRUE;
    case G_TYPE_DOUBLE:
      if (!parse_double(src, &d)) return FALSE;
      g_value_set_double(dest, d);
      return TRUE;
    case G_TYPE_ENUM: {
      gint e;
      if (!parse_enum(type, src, &e)) return FALSE;
      g_value_set_enum(dest, e);
      return TRUE;
    }
    case G_TYPE_FLAGS: {
      guint f;
      if (!parse_flags(type, src, &f)) return FALSE;
      g_value_set_flags(dest, f);
      return TRUE;
    }
    default: break;
  }
  // Finds only types that are already registered; the short words of kTypeWords are not tried.
  if (type == G_TYPE_GTYPE) {
    GType t = g_type_from_name(src);
    if (!t) return FALSE;
    g_value_set_gtype(dest, t);
    return TRUE;
  }
  if (type == TLX_TYPE_FRACTION) {
    gint num, den;
    if (!parse_fraction(src, &num, &den)) return FALSE;
    tlx_value_set_fraction(dest, num, den);
    return TRUE;
  }
  if (type == TLX_TYPE_BITMASK) {
    if (!parse_uint64(src, G_MAXUINT64, &u64)) return FALSE;
    tlx_value_set_bitmask(dest, u64);
    return TRUE;
  }
  if (type == TLX_TYPE_CAPS) {
    TlxCaps *caps = tlx_caps_from_string(src);
    if (!caps) return FALSE;
    // Hands the new caps over to dest, so nothing is released here; the branches below do the same
    // with their results.
    g_value_take_boxed(dest, caps);
    return TRUE;
  }
  if (type == TLX_TYPE_STRUCTURE) {
    gchar *end = nullptr;
    TlxStructure *s = tlx_structure_from_string(src, &end);
    if (!s) return FALSE;
    g_value_take_boxed(dest, s);
    return TRUE;
  }
  if (type == TLX_TYPE_TAG_LIST) {
    TlxTagList *list = tlx_tag_list_new_from_string(src);
    if (!list) return FALSE;
    g_value_take_boxed(dest, list);
    return TRUE;
  }
  if (type == TLX_TYPE_DATE_TIME) {
    TlxDateTime *dt = tlx_date_time_new_from_iso8601_string(src);
    if (!dt) return FALSE;
    g_value_take_boxed(dest, dt);
    return TRUE;
  }
  if (type == TLX_TYPE_SAMPLE) {
    TlxSample *sample = _tlx_sample_deserialize(src);
    if (!sample) return FALSE;
    g_value_take_boxed(dest, sample);
    return TRUE;
  }
  // Lists, arrays and ranges use the field grammar.
  size_t pos = 0;
  std::string_view text(src);
  GValue parsed = G_VALUE_INIT;
  // The type is left open in this call and checked afterwards: the result must have exactly the
  // type of dest, with nothing but spaces after it.
  if (!tlx::text::parse_value(text, &pos, G_TYPE_INVALID, &parsed)) return FALSE;
  tlx::text::skip_spaces(text, &pos);
  bool ok = pos == text.size() && G_VALUE_TYPE(&parsed) == type;
  if (ok) g_value_copy(&parsed, dest);
  g_value_unset(&parsed);
  return ok;
}

gboolean tlx_value_deserialize_with_pspec(GValue *dest, const gchar *src, GParamSpec *pspec) {
  // dest may arrive uninitialised; the property then supplies its type.
  if (pspec && !G_IS_VALUE(dest)) g_value_init(dest, G_PARAM_SPEC_VALUE_TYPE(pspec));
  if (pspec && G_PARAM_SPEC_VALUE_TYPE(pspec) == TLX_TYPE_ARRAY && src[0] != '<') {
    // A single element for an array property.
    auto *array_spec = reinterpret_cast<TlxParamSpecArray *>(pspec);
    // Without an element spec the type of a lone element is unknown, so the text goes on to the
    // general path.
    if (array_spec->element_spec) {
      GValue item = G_VALUE_INIT;
      g_value_init(&item, G_PARAM_SPEC_VALUE_TYPE(array_spec->element_spec));
      if (!tlx_value_deserialize(&item, src)) {
        g_value_unset(&item);
        return FALSE;
      }
      // item is moved into dest, so only the failure path unsets it.
      tlx_value_array_append_and_take_value(dest, &item);
      return TRUE;
    }
  }
  return tlx_value_deserialize(dest, src);
}

// ---- Comparison -----------------------------------------------------------

namespace {

// Compares with < and > because a subtraction could overflow, or wrap for unsigned types.
template <typename T>
gint order(T a, T b) {
  return a < b ? TLX_VALUE_LESS_THAN : (a > b ? TLX_VALUE_GREATER_THAN : TLX_VALUE_EQUAL);
}

// The order of entries does not matter, but repeats do, as each entry of b can be matched once.
// {1, 1, 2} against {1, 2, 2} fails at the second 1. The result is equal or unordered, never less
// or greater.
gint compare_lists(const GValue *a, const GValue *b) {
  guint n = values_size(a);
  if (n != values_size(b)) return TLX_VALUE_UNORDERED;
  std::vector<bool> used(n, false);
  for (guint i = 0; i < n; ++i) {
    bool found = false;
    for (guint j = 0; j < n && !found; ++j) {
      if (!used[j] && tlx_value_compare(values_get(a, i), values_get(b, j)) == TLX_VALUE_EQUAL) {
        used[j] = true;
        found = true;
      }
    }
    if (!found) return TLX_VALUE_UNORDERED;
  }
  return TLX_VALUE_EQUAL;
}

// Compares position by position, so the same entries in another order make a different array.
gint compare_arrays(const GValue *a, const GValue *b) {
  guint n = values_size(a);
  if (n != values_size(b)) return TLX_VALUE_UNORDERED;
  for (guint i = 0; i < n; ++i) {
    if (tlx_value_compare(values_get(a, i), values_get(b, i)) != TLX_VALUE_EQUAL) return TLX_VALUE_UNORDERED;
  }
  return TLX_VALUE_EQUAL;
}

// Serves boxed types without a rule of their own, ranges and bitmasks among them: equal text means
// equal. A type the serializer cannot write gives null and is unordered even against itself.
gint compare_by_text(const GValue *a, const GValue *b) {
  gchar *ta = tlx_value_serialize(a);
  gchar *tb = tlx_value_serialize(b);
  gint result = (ta && tb && strcmp(ta, tb) == 0) ? TLX_VALUE_EQUAL : TLX_VALUE_UNORDERED;
  g_free(ta);
  g_free(tb);
  return result;
}

}  // namespace

// Values of different types are unordered, so int 1 and int64 1 are not equal. Types that know
// only equality, such as booleans and caps, also answer unordered when the two differ.
gint tlx_value_compare(const GValue *value1, const GValue *value2) {
  g_return_val_if_fail(G_IS_VALUE(value1) && G_IS_VALUE(value2), TLX_VALUE_UNORDERED);
  GType type = G_VALUE_TYPE(value1);
  if (type != G_VALUE_TYPE(value2)) return TLX_VALUE_UNORDERED;
  switch (G_TYPE_FUNDAMENTAL(type)) {
    case G_TYPE_STRING: {
      const gchar *a = g_value_get_string(value1), *b = g_value_get_string(value2);
      // Two null strings are equal; null against text has no order, and strcmp must not be given
      // null.
      if (!a || !b) return a == b ? TLX_VALUE_EQUAL : TLX_VALUE_UNORDERED;
      gint c = strcmp(a, b);
      return c < 0 ? TLX_VALUE_LESS_THAN : (c > 0 ? TLX_VALUE_GREATER_THAN : TLX_VALUE_EQUAL);
    }
    case G_TYPE_BOOLEAN:
      // The negations bring any non-zero gboolean to the same value before comparing.
      return (!g_value_get_boolean(value1) == !g_value_get_boolean(value2)) ? TLX_VALUE_EQUAL : TLX_VALUE_UNORDERED;
    case G_TYPE_CHAR: return order(g_value_get_schar(value1), g_value_get_schar(value2));
    case G_TYPE_UCHAR: return order(g_value_get_uchar(value1), g_value_get_uchar(value2));
    case G_TYPE_INT: return order(g_value_get_int(value1), g_value_get_int(value2));
    case G_TYPE_UINT: return order(g_value_get_uint(value1), g_value_get_uint(value2));
    case G_TYPE_LONG: return order(g_value_get_long(value1), g_value_get_long(value2));
    case G_TYPE_ULONG: return order(g_value_get_ulong(value1), g_value_get_ulong(value2));
    case G_TYPE_INT64: return order(g_value_get_int64(value1), g_value_get_int64(value2));
    case G_TYPE_UINT64: return order(g_value_get_uint64(value1), g_value_get_uint64(value2));
    case G_TYPE_FLOAT: return order(g_value_get_float(value1), g_value_get_float(value2));
    case G_TYPE_DOUBLE: return order(g_value_get_double(value1), g_value_get_double(value2));
    case G_TYPE_ENUM: return order(g_value_get_enum(value1), g_value_get_enum(value2));
    case G_TYPE_FLAGS:
      return g_value_get_flags(value1) == g_value_get_flags(value2) ? TLX_VALUE_EQUAL : TLX_VALUE_UNORDERED;
    default: break;
  }
  if (type == TLX_TYPE_FRACTION) {
    // Cross products avoid division: 1/3 against 1/2 compares 1 * 2 with 1 * 3 and gives less. The
    // cast comes before the multiplication, since the product of two ints can overflow 32 bits.
    gint64 a = static_cast<gint64>(tlx_value_get_fraction_numerator(value1)) * tlx_value_get_fraction_denominator(value2);
    gint64 b = static_cast<gint64>(tlx_value_get_fraction_numerator(value2)) * tlx_value_get_fraction_denominator(value1);
    return order(a, b);
  }
  // Has to come before the boxed fallback, which would compare text and so make the order of list
  // entries matter.
  if (type == TLX_TYPE_LIST) return compare_lists(value1, value2);
  if (type == TLX_TYPE_ARRAY) return compare_arrays(value1, value2);
  if (type == TLX_TYPE_CAPS) {
    auto *a = tlx_value_get_caps(value1);
    auto *b = tlx_value_get_caps(value2);
    if (!a || !b) return a == b ? TLX_VALUE_EQUAL : TLX_VALUE_UNORDERED;
    return tlx_caps_is_equal(a, b) ? TLX_VALUE_EQUAL : TLX_VALUE_UNORDERED;
  }
  if (type == TLX_TYPE_STRUCTURE) {
    auto *a = tlx_value_get_structure(value1);
    auto *b = tlx_value_get_structure(value2);
    if (!a || !b) return a == b ? TLX_VALUE_EQUAL : TLX_VALUE_UNORDERED;
    return tlx_structure_is_equal(a, b) ? TLX_VALUE_EQUAL : TLX_VALUE_UNORDERED;
  }
  // Handled ahead of the boxed fallback, since the serializer has no text for errors and any pair
  // would come out unordered.
  if (type == G_TYPE_ERROR) {
    // Errors have no order: equal when both are absent or name the same
    // domain, code and message.
    const auto *a = static_cast<const GError *>(g_value_get_boxed(value1));
    const auto *b = static_cast<const GError *>(g_value_get_boxed(value2));
    if (!a || !b) return a == b ? TLX_VALUE_EQUAL : TLX_VALUE_UNORDERED;
    const bool same = a->domain == b->domain && a->code == b->code && g_strcmp0(a->message, b->message) == 0;
    return same ? TLX_VALUE_EQUAL : TLX_VALUE_UNORDERED;
  }
  if (G_TYPE_FUNDAMENTAL(type) == G_TYPE_BOXED) return compare_by_text(value1, value2);
  // Identity only: two objects are equal when they are the same instance. GType values arrive here
  // too, as their fundamental type is pointer.
  if (G_TYPE_FUNDAMENTAL(type) == G_TYPE_OBJECT || G_TYPE_FUNDAMENTAL(type) == G_TYPE_POINTER) {
    return value1->data[0].v_pointer == value2->data[0].v_pointer ? TLX_VALUE_EQUAL : TLX_VALUE_UNORDERED;
  }
  return TLX_VALUE_UNORDERED;
}

// A list is fixed only with a single entry that is fixed itself, so an empty list is not. An array
// needs all its entries fixed, and an empty array passes.
gboolean tlx_value_is_fixed(const GValue *value) {
  GType type = G_VALUE_TYPE(value);
  if (type == TLX_TYPE_INT_RANGE || type == TLX_TYPE_INT64_RANGE || type == TLX_TYPE_DOUBLE_RANGE ||
      type == TLX_TYPE_FRACTION_RANGE) {
    return FALSE;
  }
  if (type == TLX_TYPE_LIST) return values_size(value) == 1 && tlx_value_is_fixed(values_get(value, 0));
  if (type == TLX_TYPE_ARRAY) {
    for (guint i = 0; i < values_size(value); ++i) {
      if (!tlx_value_is_fixed(values_get(value, i))) return FALSE;
    }
  }
  return TRUE;
}

// ---- Type words -------------------------------------------------------------

namespace {

// The type is held as a function because the framework types get their GType only at run time,
// while the table is a constant.
struct TypeWord {
  const char *word;
  GType (*type)();
};

// G_TYPE_INT and its kin are macros; these wrappers give them an address to put into the table.
GType type_int() { return G_TYPE_INT; }
GType type_uint() { return G_TYPE_UINT; }
GType type_int64() { return G_TYPE_INT64; }
GType type_uint64() { return G_TYPE_UINT64; }
GType type_long() { return G_TYPE_LONG; }
GType type_ulong() { return G_TYPE_ULONG; }
GType type_float() { return G_TYPE_FLOAT; }
GType type_double() { return G_TYPE_DOUBLE; }
GType type_boolean() { return G_TYPE_BOOLEAN; }
GType type_string() { return G_TYPE_STRING; }
GType type_gtype() { return G_TYPE_GTYPE; }

// The first word of each type is the one written; the rest are accepted.
constexpr TypeWord kTypeWords[] = {
    {"int", type_int},         {"i", type_int},           {"uint", type_uint},      {"u", type_uint},
    {"int64", type_int64},     {"uint64", type_uint64},   {"long", type_long},      {"ulong", type_ulong},
    {"float", type_float},     {"f", type_float},         {"double", type_double},  {"d", type_double},
    {"boolean", type_boolean}, {"bool", type_boolean},    {"b", type_boolean},      {"string", type_string},
    {"str", type_string},      {"s", type_string},        {"GType", type_gtype},
    {"fraction", tlx_fraction_get_type},                  {"structure", tlx_structure_get_type},
    {"caps", tlx_caps_get_type},                          {"bitmask", tlx_bitmask_get_type},
    {"taglist", tlx_tag_list_get_type},                   {"datetime", tlx_date_time_get_type},
    {"sample", tlx_sample_get_type},
};

}  // namespace

// The first match wins, so the order of the table picks the written word: G_TYPE_INT gives "int",
// never "i". Types not in the table go by their registered name. The text must not be freed.
const gchar *_tlx_value_type_word(GType type) {
  for (const TypeWord &entry : kTypeWords) {
    if (entry.type() == type) return entry.word;
  }
  return g_type_name(type);
}

// Case sensitive. Asking an entry for its type also registers a framework type on first use, which
// g_type_from_name alone would not do. An unknown word gives 0.
GType _tlx_value_type_from_word(const gchar *word) {
  for (const TypeWord &entry : kTypeWords) {
    if (strcmp(entry.word, word) == 0) return entry.type();
  }
  return g_type_from_name(word);
}

// ---- Set operations ---------------------------------------------------------
//
// A value stands for a set: a fixed value for itself, a range for the values
// between its bounds (an int range for min + k * step up to max), a list
// for the union of its entries, an array for the arrays of the same length
// whose entries lie in the sets of its entries. Numbers are compared within
// one kind only: an int never meets a double.

namespace {

// Integers as min + k * step, k >= 0, up to max; a fixed int has step 1
// and min == max.
struct IntSet {
  gint64 min, max, step;
};

// Brings ints and int ranges to one form, so intersection and subset need a single rule. The
// 64-bit fields keep sums and differences of gint values from overflowing. False means that v is
// of another kind.
bool as_int_set(const GValue *v, IntSet *out) {
  if (G_VALUE_HOLDS_INT(v)) {
    *out = {g_value_get_int(v), g_value_get_int(v), 1};
    return true;
  }
  if (G_VALUE_HOLDS(v, TLX_TYPE_INT_RANGE)) {
    *out = {tlx_value_get_int_range_min(v), tlx_value_get_int_range_max(v), tlx_value_get_int_range_step(v)};
    return true;
  }
  return false;
}

// Kept apart from as_int_set, so an int and an int64 never meet even though both use IntSet.
bool as_int64_set(const GValue *v, IntSet *out) {
  if (G_VALUE_HOLDS_INT64(v)) {
    *out = {g_value_get_int64(v), g_value_get_int64(v), 1};
    return true;
  }
  if (G_VALUE_HOLDS(v, TLX_TYPE_INT64_RANGE)) {
    *out = {tlx_value_get_int64_range_min(v), tlx_value_get_int64_range_max(v), 1};
    return true;
  }
  return false;
}

// Both bounds belong to the set; a fixed double has them equal.
struct DoubleSet {
  gdouble min, max;
};

bool as_double_set(const GValue *v, DoubleSet *out) {
  if (G_VALUE_HOLDS_DOUBLE(v)) {
    *out = {g_value_get_double(v), g_value_get_double(v)};
    return true;
  }
  if (G_VALUE_HOLDS(v, TLX_TYPE_DOUBLE_RANGE)) {
    *out = {tlx_value_get_double_range_min(v), tlx_value_get_double_range_max(v)};
    return true;
  }
  return false;
}

// Holds plain records, as nothing has to be owned during the calculation. A fixed fraction has
// equal bounds.
struct FractionSet {
  Fraction min, max;
};

Fraction fraction_of(const GValue *v) {
  return {tlx_value_get_fraction_numerator(v), tlx_value_get_fraction_denominator(v)};
}

bool as_fraction_set(const GValue *v, FractionSet *out) {
  if (TLX_VALUE_HOLDS_FRACTION(v)) {
    *out = {fraction_of(v), fraction_of(v)};
    return true;
  }
  if (G_VALUE_HOLDS(v, TLX_TYPE_FRACTION_RANGE)) {
    *out = {fraction_of(tlx_value_get_fraction_range_min(v)), fraction_of(tlx_value_get_fraction_range_max(v))};
    return true;
  }
  return false;
}

// Denominators are positive, so cross products order fractions exactly.
gint fraction_order(Fraction a, Fraction b) {
  return order(static_cast<gint64>(a.num) * b.den, static_cast<gint64>(b.num) * a.den);
}

// The last value of s that is not above s.max.
gint64 int_set_last(const IntSet &s) { return s.min + (s.max - s.min) / s.step * s.step; }

gint64 gcd64(gint64 a, gint64 b) {
  while (b != 0) {
    gint64 t = a % b;
    a = b;
    b = t;
  }
  return a < 0 ? -a : a;
}

// The first value of a that is also in b, or false when none is. The
// search walks a's values one step at a time for at most b.step steps:
// past that the remainders modulo b.step repeat.
bool int_sets_meet(const IntSet &a, const IntSet &b, IntSet *out) {
  // Only the overlap can hold shared values. The upper ends are first lowered to values the sets
  // really reach: 0 to 10 by 4 ends at 8.
  gint64 lo = MAX(a.min, b.min), hi = MIN(int_set_last(a), int_set_last(b));
  if (lo > hi) return false;
  // Rounds lo up to the next value of a. For a = 0 to 20 by 4 and b = 2 to 20 by 6, lo is 2 and x
  // starts at 0 + (2 + 3) / 4 * 4 = 4.
  gint64 x = a.min + (lo - a.min + a.step - 1) / a.step * a.step;
  for (gint64 i = 0; i < b.step && x <= hi; ++i, x += a.step) {
    // In that example 4 - 2 is not a multiple of 6 but 8 - 2 is, so 8 is the first shared value.
    if ((x - b.min) % b.step == 0) {
      // Shared values recur at the least common multiple of the steps, here 4 / 2 * 6 = 12, so the
      // result is 8 to 20 by 12. The maximum is lowered to the last shared value, so a single one
      // shows as min == max.
      gint64 step = a.step / gcd64(a.step, b.step) * b.step;
      *out = {x, x + (hi - x) / step * step, step};
      return true;
    }
  }
  return false;
}

// A single value must become a plain number, because the int range setter refuses equal bounds.
// Dropping the step for int64 loses nothing: both inputs have step 1 there, and so has the result.
// A null dest means that only the yes or no was wanted.
void set_int_result(GValue *dest, const IntSet &s, bool is_int64) {
  if (!dest) return;
  if (s.min == s.max) {
    g_value_init(dest, is_int64 ? G_TYPE_INT64 : G_TYPE_INT);
    if (is_int64) {
      g_value_set_int64(dest, s.min);
    } else {
      g_value_set_int(dest, static_cast<gint>(s.min));
    }
  } else if (is_int64) {
    g_value_init(dest, TLX_TYPE_INT64_RANGE);
    tlx_value_set_int64_range(dest, s.min, s.max);
  } else {
    g_value_init(dest, TLX_TYPE_INT_RANGE);
    tlx_value_set_int_range_step(dest, static_cast<gint>(s.min), static_cast<gint>(s.max),
                                 static_cast<gint>(s.step));
  }
}

// Equal bounds become a plain fraction, so that tlx_value_is_fixed accepts the result.
void set_fraction_result(GValue *dest, Fraction min, Fraction max) {
  if (!dest) return;
  if (fraction_order(min, max) == TLX_VALUE_EQUAL) {
    g_value_init(dest, TLX_TYPE_FRACTION);
    tlx_value_set_fraction(dest, min.num, min.den);
  } else {
    g_value_init(dest, TLX_TYPE_FRACTION_RANGE);
    tlx_value_set_fraction_range_full(dest, min.num, min.den, max.num, max.den);
  }
}

// dest must be uninitialised, as g_value_init expects; null skips the copy for callers that only
// test.
void copy_into(GValue *dest, const GValue *src) {
  if (!dest) return;
  g_value_init(dest, G_VALUE_TYPE(src));
  g_value_copy(src, dest);
}

// Intersects every entry of list with other; the results (lists flattened)
// make dest: nothing, one value, or a list.
bool intersect_list(GValue *dest, const GValue *list, const GValue *other) {
  GValue result = G_VALUE_INIT;
  g_value_init(&result, TLX_TYPE_LIST);
  // Results keep the order of list, which matters later, as tlx_value_fixate takes the first
  // entry.
  for (guint i = 0; i < values_size(list); ++i) {
    GValue piece = G_VALUE_INIT;
    if (!tlx_value_intersect(&piece, values_get(list, i), other)) continue;
    // Without a dest the first hit settles the answer.
    if (!dest) {
      g_value_unset(&piece);
      g_value_unset(&result);
      return true;
    }
    // other may be a list too, and then piece can be one; its entries are lifted into result to
    // avoid lists in lists. Repeats are kept: {1, 2} with {1, [ 1, 3 ]} gives {1, 1, 2}.
    if (TLX_VALUE_HOLDS_LIST(&piece)) {
      for (guint j = 0; j < values_size(&piece); ++j) values_append(&result, values_get(&piece, j));
      g_value_unset(&piece);
    } else {
      values_take(&result, &piece);
    }
  }
  guint n = values_size(&result);
  if (n == 1 && dest) copy_into(dest, values_get(&result, 0));
  // Moves the list by its bytes, so result must not be unset in this case; the next line releases
  // it in the others.
  if (n > 1 && dest) *dest = result;
  if (n <= 1 || !dest) g_value_unset(&result);
  return n > 0;
}

// Arrays meet only if they have the same length and each pair of entries meets; a range 1 to 5
// opposite a 3 gives 3 at that position. Two empty arrays meet in an empty one. One failing pair
// drops the pieces gathered so far.
bool intersect_arrays(GValue *dest, const GValue *a, const GValue *b) {
  guint n = values_size(a);
  if (n != values_size(b)) return false;
  GValue result = G_VALUE_INIT;
  g_value_init(&result, TLX_TYPE_ARRAY);
  for (guint i = 0; i < n; ++i) {
    GValue piece = G_VALUE_INIT;
    if (!tlx_value_intersect(&piece, values_get(a, i), values_get(b, i))) {
      g_value_unset(&result);
      return false;
    }
    values_take(&result, &piece);
  }
  if (dest) {
    *dest = result;
  } else {
    g_value_unset(&result);
  }
  return true;
}

// handled tells whether a and b are numbers of one kind, and only then is the return value final.
// With handled false, tlx_value_intersect goes on to plain equality. An int against a double falls
// through all four kinds.
bool intersect_numbers(GValue *dest, const GValue *a, const GValue *b, bool *handled) {
  *handled = true;
  IntSet ia, ib, is;
  if (as_int_set(a, &ia) && as_int_set(b, &ib)) {
    if (!int_sets_meet(ia, ib, &is)) return false;
    set_int_result(dest, is, false);
    return true;
  }
  if (as_int64_set(a, &ia) && as_int64_set(b, &ib)) {
    if (!int_sets_meet(ia, ib, &is)) return false;
    set_int_result(dest, is, true);
    return true;
  }
  DoubleSet da, db;
  if (as_double_set(a, &da) && as_double_set(b, &db)) {
    gdouble lo = MAX(da.min, db.min), hi = MIN(da.max, db.max);
    // Touching bounds still meet: 0 to 1 and 1 to 2 share 1, which is written as a plain double.
    if (lo > hi) return false;
    if (dest && lo == hi) {
      g_value_init(dest, G_TYPE_DOUBLE);
      g_value_set_double(dest, lo);
    } else if (dest) {
      g_value_init(dest, TLX_TYPE_DOUBLE_RANGE);
      tlx_value_set_double_range(dest, lo, hi);
    }
    return true;
  }
  FractionSet fa, fb;
  if (as_fraction_set(a, &fa) && as_fraction_set(b, &fb)) {
    // Takes the larger minimum and the smaller maximum, compared as exact fractions and not as
    // doubles.
    Fraction lo = fraction_order(fa.min, fb.min) >= 0 ? fa.min : fb.min;
    Fraction hi = fraction_order(fa.max, fb.max) <= 0 ? fa.max : fb.max;
    if (fraction_order(lo, hi) > 0) return false;
    set_fraction_result(dest, lo, hi);
    return true;
  }
  *handled = false;
  return false;
}

}  // namespace

// Writes the shared part into dest, which must be uninitialised, or null to only test. On FALSE
// dest stays untouched. Kinds without a set rule, such as strings, floats and caps, meet only when
// equal, and the result is a copy of value1.
gboolean tlx_value_intersect(GValue *dest, const GValue *value1, const GValue *value2) {
  g_return_val_if_fail(G_IS_VALUE(value1) && G_IS_VALUE(value2), FALSE);
  // Lists come first since their entries may be of any kind; each entry comes back here by
  // recursion. With two lists value1 leads, so {30, 25} with {25, 30} gives {30, 25}.
  if (TLX_VALUE_HOLDS_LIST(value1)) return intersect_list(dest, value1, value2);
  if (TLX_VALUE_HOLDS_LIST(value2)) return intersect_list(dest, value2, value1);
  if (TLX_VALUE_HOLDS_ARRAY(value1) && TLX_VALUE_HOLDS_ARRAY(value2)) return intersect_arrays(dest, value1, value2);
  bool handled = false;
  bool met = intersect_numbers(dest, value1, value2, &handled);
  if (handled) return met;
  if (tlx_value_compare(value1, value2) != TLX_VALUE_EQUAL) return FALSE;
  copy_into(dest, value1);
  return TRUE;
}

gboolean tlx_value_can_intersect(const GValue *value1, const GValue *value2) {
  return tlx_value_intersect(nullptr, value1, value2);
}

gboolean tlx_value_is_subset(const GValue *value1, const GValue *value2) {
  g_return_val_if_fail(G_IS_VALUE(value1) && G_IS_VALUE(value2), FALSE);
  // value1 is split up before value2. For {1, 2} in {1, 2, 3} each entry then finds its match;
  // splitting value2 first would ask whether {1, 2} fits in 1, in 2 or in 3, and fail. An empty
  // list is a subset of anything.
  if (TLX_VALUE_HOLDS_LIST(value1)) {
    for (guint i = 0; i < values_size(value1); ++i) {
      if (!tlx_value_is_subset(values_get(value1, i), value2)) return FALSE;
    }
    return TRUE;
  }
  if (TLX_VALUE_HOLDS_LIST(value2)) {
    for (guint i = 0; i < values_size(value2); ++i) {
      // One entry has to hold value1 entirely; entries are not joined to cover a range.
      if (tlx_value_is_subset(value1, values_get(value2, i))) return TRUE;
    }
    return FALSE;
  }
  if (TLX_VALUE_HOLDS_ARRAY(value1) && TLX_VALUE_HOLDS_ARRAY(value2)) {
    guint n = values_size(value1);
    if (n != values_size(value2)) return FALSE;
    for (guint i = 0; i < n; ++i) {
      if (!tlx_value_is_subset(values_get(value1, i), values_get(value2, i))) return FALSE;
    }
    return TRUE;
  }
  IntSet ia, ib;
  if ((as_int_set(value1, &ia) && as_int_set(value2, &ib)) || (as_int64_set(value1, &ia) && as_int64_set(value2, &ib))) {
    // The start must land on a step of the second set, and the first step must be a multiple of
    // the second. A single value has step 1 only by convention, so its step is not tested: 6 lies
    // in 0 to 10 by 2.
    bool aligned = (ia.min - ib.min) % ib.step == 0 && (ia.min == ia.max || ia.step % ib.step == 0);
    // Uses the last value reached and not the bound: 0 to 10 by 4 ends at 8 and so fits in 0 to 8
    // by 2.
    return ia.min >= ib.min && int_set_last(ia) <= ib.max && aligned;
  }
  DoubleSet da, db;
  if (as_double_set(value1, &da) && as_double_set(value2, &db)) return da.min >= db.min && da.max <= db.max;
  FractionSet fa, fb;
  if (as_fraction_set(value1, &fa) && as_fraction_set(value2, &fb)) {
    return fraction_order(fa.min, fb.min) >= 0 && fraction_order(fa.max, fb.max) <= 0;
  }
  return tlx_value_compare(value1, value2) == TLX_VALUE_EQUAL;
}

// Picks one value out of src. TRUE means dest was initialised and set. FALSE means there was
// nothing to choose and dest is untouched, so callers fall back to src, as the recursive calls
// here do.
gboolean tlx_value_fixate(GValue *dest, const GValue *src) {
  g_return_val_if_fail(dest != nullptr && G_IS_VALUE(src), FALSE);
  // A list with one fixed entry counts as fixed but is still a list, so it goes on and is
  // unwrapped: {5} gives 5.
  if (tlx_value_is_fixed(src) && !TLX_VALUE_HOLDS_LIST(src)) return FALSE;
  GType type = G_VALUE_TYPE(src);
  if (type == TLX_TYPE_INT_RANGE) {
    g_value_init(dest, G_TYPE_INT);
    g_value_set_int(dest, tlx_value_get_int_range_min(src));
  } else if (type == TLX_TYPE_INT64_RANGE) {
    g_value_init(dest, G_TYPE_INT64);
    g_value_set_int64(dest, tlx_value_get_int64_range_min(src));
  } else if (type == TLX_TYPE_DOUBLE_RANGE) {
    g_value_init(dest, G_TYPE_DOUBLE);
    g_value_set_double(dest, tlx_value_get_double_range_min(src));
  } else if (type == TLX_TYPE_FRACTION_RANGE) {
    copy_into(dest, tlx_value_get_fraction_range_min(src));
  } else if (type == TLX_TYPE_LIST) {
    if (values_size(src) == 0) return FALSE;
    const GValue *first = values_get(src, 0);
    // The first entry wins. It may be a range itself, {[ 1, 5 ], 9} giving 1, or already fixed, in
    // which case it is copied.
    if (!tlx_value_fixate(dest, first)) copy_into(dest, first);
  } else if (type == TLX_TYPE_ARRAY) {
    g_value_init(dest, TLX_TYPE_ARRAY);
    for (guint i = 0; i < values_size(src); ++i) {
      GValue item = G_VALUE_INIT;
      // Entries are settled one by one: a range 1 to 5 followed by 3 becomes 1 followed by 3.
      // Fixed entries are copied unchanged.
      if (!tlx_value_fixate(&item, values_get(src, i))) copy_into(&item, values_get(src, i));
      values_take(dest, &item);
    }
  } else {
    return FALSE;
  }
  return TRUE;
}
