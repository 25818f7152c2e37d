// Parameter specifications for fraction and array properties.
#include <tlx/value.h>

namespace {

// Registers two GObject parameter spec types, one for fractions limited to a range and one for
// arrays with an optional element spec. The get_type functions hand the callbacks in the anonymous
// namespace to GObject, which calls them to initialise, reset, validate, compare and finalize. The
// constructors create an instance of the registered type and then store the caller's limits or
// element spec in it.
void fraction_init(GParamSpec *pspec) {
  auto *f = reinterpret_cast<TlxParamSpecFraction *>(pspec);
  f->min_num = 0, f->min_den = 1;
  f->max_num = G_MAXINT, f->max_den = 1;
  f->def_num = 1, f->def_den = 1;
}

void fraction_set_default(GParamSpec *pspec, GValue *value) {
  auto *f = reinterpret_cast<TlxParamSpecFraction *>(pspec);
  tlx_value_set_fraction(value, f->def_num, f->def_den);
}

// The sign orders a against b without dividing, provided both denominators are positive: 1/2
// against 2/3 gives 1*3 - 2*2 = -1, so a is smaller. Widening before multiplying keeps each
// product within 64 bits.
gint64 cross(gint a_num, gint a_den, gint b_num, gint b_den) {
  return static_cast<gint64>(a_num) * b_den - static_cast<gint64>(b_num) * a_den;
}

// Clamps to the nearer limit and returns TRUE if the value had to change, as GObject expects from
// a validate callback. Both limits are inclusive, since a cross of 0 passes.
gboolean fraction_validate(GParamSpec *pspec, GValue *value) {
  auto *f = reinterpret_cast<TlxParamSpecFraction *>(pspec);
  gint num = tlx_value_get_fraction_numerator(value), den = tlx_value_get_fraction_denominator(value);
  if (cross(num, den, f->min_num, f->min_den) < 0) {
    tlx_value_set_fraction(value, f->min_num, f->min_den);
    return TRUE;
  }
  if (cross(num, den, f->max_num, f->max_den) > 0) {
    tlx_value_set_fraction(value, f->max_num, f->max_den);
    return TRUE;
  }
  return FALSE;
}

gint fraction_values_cmp(GParamSpec *, const GValue *a, const GValue *b) {
  gint c = tlx_value_compare(a, b);
  return c == TLX_VALUE_EQUAL ? 0 : (c == TLX_VALUE_LESS_THAN ? -1 : 1);
}

// Replaces the inherited finalizer, so it has to chain up itself. The element spec is released
// first because the parent's finalize frees the instance that holds the pointer.
void array_finalize(GParamSpec *pspec) {
  auto *a = reinterpret_cast<TlxParamSpecArray *>(pspec);
  if (a->element_spec) g_param_spec_unref(a->element_spec);
  GParamSpecClass *parent = static_cast<GParamSpecClass *>(g_type_class_peek(g_type_parent(G_PARAM_SPEC_TYPE(pspec))));
  parent->finalize(pspec);
}

void array_set_default(GParamSpec *, GValue *) {}

gboolean array_validate(GParamSpec *, GValue *) { return FALSE; }

// Tells equal from different only; 1 does not mean that a sorts after b.
gint array_values_cmp(GParamSpec *, const GValue *a, const GValue *b) {
  return tlx_value_compare(a, b) == TLX_VALUE_EQUAL ? 0 : 1;
}

}  // namespace

GType tlx_param_spec_fraction_get_type(void) {
  static gsize id = 0;
  // One thread registers the type while others wait here, so the name is registered once and later
  // calls just return id.
  if (g_once_init_enter(&id)) {
    GParamSpecTypeInfo info = {sizeof(TlxParamSpecFraction), 0, fraction_init, TLX_TYPE_FRACTION, nullptr,
                               fraction_set_default, fraction_validate, fraction_values_cmp};
    g_once_init_leave(&id, g_param_type_register_static("TlxParamFraction", &info));
  }
  return id;
}

GType tlx_param_spec_array_get_type(void) {
  static gsize id = 0;
  if (g_once_init_enter(&id)) {
    GParamSpecTypeInfo info = {sizeof(TlxParamSpecArray), 0, nullptr, TLX_TYPE_ARRAY, array_finalize,
                               array_set_default, array_validate, array_values_cmp};
    g_once_init_leave(&id, g_param_type_register_static("TlxParamArray", &info));
  }
  return id;
}

GParamSpec *tlx_param_spec_fraction(const gchar *name, const gchar *nick, const gchar *blurb, gint min_num,
                                    gint min_denom, gint max_num, gint max_denom, gint default_num,
                                    gint default_denom, GParamFlags flags) {
  auto *f = static_cast<TlxParamSpecFraction *>(
      g_param_spec_internal(TLX_TYPE_PARAM_FRACTION, name, nick, blurb, flags));
  // Overwrites the defaults that fraction_init stored while the instance was being created.
  f->min_num = min_num, f->min_den = min_denom;
  f->max_num = max_num, f->max_den = max_denom;
  f->def_num = default_num, f->def_den = default_denom;
  return &f->parent_instance;
}

GParamSpec *tlx_param_spec_array(const gchar *name, const gchar *nick, const gchar *blurb,
                                 GParamSpec *element_spec, GParamFlags flags) {
  auto *a = static_cast<TlxParamSpecArray *>(g_param_spec_internal(TLX_TYPE_PARAM_ARRAY_LIST, name, nick, blurb, flags));
  // Sinking takes over a floating reference, or adds one to a spec already owned; array_finalize
  // drops it. With no element spec the field stays null.
  if (element_spec) a->element_spec = g_param_spec_ref_sink(element_spec);
  return &a->parent_instance;
}
