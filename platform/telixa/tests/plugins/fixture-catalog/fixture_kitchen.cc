// A plug-in whose element has one of everything an element page shows:
// properties of every kind and flag, signals and actions, pad templates of
// every direction and presence (one with its own pad type), caps with
// features and fields of every printable kind, all element flags, the URI
// handler and preset interfaces, and a type finder and a tracer.
#include <tlx/tlx.h>

#include <cstring>

namespace {

// The ids index both FxKitchen::values and the specs array in install_properties, so the two lists
// must keep the same order. PROP_0 is a placeholder because GObject ids start at 1: PROP_BOOL is 1
// and belongs to "a-bool". A new property goes before PROP_COUNT, which sizes both arrays.
enum {
  PROP_0,
  PROP_BOOL, PROP_INT, PROP_UINT, PROP_LONG, PROP_ULONG, PROP_INT64, PROP_UINT64, PROP_FLOAT, PROP_DOUBLE,
  PROP_STRING_NULL, PROP_STRING, PROP_CHAR, PROP_CAPS, PROP_ENUM, PROP_FLAGS, PROP_OBJECT, PROP_STRUCTURE,
  PROP_STRV, PROP_POINTER, PROP_VALUE_ARRAY, PROP_FRACTION, PROP_ARRAY, PROP_VARIANT,
  PROP_WRITE_ONLY, PROP_CONSTRUCT_ONLY, PROP_COUNT
};

struct FxKitchen {
  TlxElement element;
  // One slot per property id. Slot 0 stays unset. GObject zero-fills new instances, and
  // g_value_init needs a zeroed slot.
  GValue values[PROP_COUNT];
  GHashTable *presets;  // name -> comment (or NULL)
};
struct FxKitchenClass {
  TlxElementClass parent_class;
};

struct FxKitchenPad {
  TlxPad pad;
  gint weight;
};
struct FxKitchenPadClass {
  TlxPadClass parent_class;
};

struct FxTracer {
  TlxTracer tracer;
  gint level;
};
struct FxTracerClass {
  TlxTracerClass parent_class;
};

// Value 1 has two names, and GLib's lookup by value returns the first match, "on". The entry with
// null names ends the table.
const GEnumValue kModes[] = {
    {0, "FX_MODE_OFF", "off"}, {1, "FX_MODE_ON", "on"}, {1, "FX_MODE_ENABLED", "enabled"}, {0, nullptr, nullptr}};
// "ab" is 3, the union of "a" (1) and "b" (2), so one value can be described in two ways. The zero
// entry ends the table and is no flag, so the default 0 of "a-flags" has no name.
const GFlagsValue kFeatures[] = {{1, "FX_FEATURE_A", "a"},  {2, "FX_FEATURE_B", "b"},
                                 {4, "FX_FEATURE_C", "c"},  {3, "FX_FEATURE_AB", "ab"},
                                 {0, nullptr, nullptr}};

// g_once_init_enter lets one thread register the type while others wait for the result. A second
// registration under the same name would fail.
GType fx_mode_get_type() {
  static GType type = 0;
  if (g_once_init_enter(&type)) g_once_init_leave(&type, g_enum_register_static("FxKitchenMode", kModes));
  return type;
}

GType fx_features_get_type() {
  static GType type = 0;
  if (g_once_init_enter(&type)) g_once_init_leave(&type, g_flags_register_static("FxKitchenFeatures", kFeatures));
  return type;
}

// Declared ahead because the type definition below names them, while their bodies come after it.
void uri_handler_init(gpointer iface, gpointer);
void preset_init(gpointer iface, gpointer);

}  // namespace

// These macros stand outside the unnamed namespace: they declare the static init and class_init
// functions that are defined further down at file scope, and both must be in the same scope to
// match.
G_DEFINE_TYPE(FxKitchenPad, fx_kitchen_pad, TLX_TYPE_PAD)
G_DEFINE_TYPE_WITH_CODE(FxKitchen, fx_kitchen, TLX_TYPE_ELEMENT,
                        G_IMPLEMENT_INTERFACE(TLX_TYPE_URI_HANDLER, uri_handler_init)
                            G_IMPLEMENT_INTERFACE(TLX_TYPE_PRESET, preset_init))
G_DEFINE_TYPE(FxTracer, fx_tracer, TLX_TYPE_TRACER)

namespace {

// Between them the entries cover both directions, the three presences, caps with two alternatives,
// a memory feature, ANY and EMPTY. The "src" entry is also looked up by name in fx_kitchen_init,
// so renaming it means changing both.
TlxStaticPadTemplate kTemplates[] = {
    TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS,
                            TLX_STATIC_CAPS("video/x-raw, width=(int)[ 1, 100 ], framerate=(fraction)30/1; "
                                            "video/x-raw(memory:FxMemory), format=(string)NV12")),
    TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("ANY")),
    TLX_STATIC_PAD_TEMPLATE("extra_%u", TLX_PAD_SRC, TLX_PAD_SOMETIMES, TLX_STATIC_CAPS("EMPTY")),
    TLX_STATIC_PAD_TEMPLATE("req_%u", TLX_PAD_SINK, TLX_PAD_REQUEST, TLX_STATIC_CAPS("audio/x-fixture(ANY)")),
};
// Kept apart from kTemplates because it is added with a pad type of its own, through a different
// call.
TlxStaticPadTemplate kWeightedTemplate =
    TLX_STATIC_PAD_TEMPLATE("weighted", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("audio/x-fixture, rate=(int)8000"));

const gchar *const kProtocols[] = {"fxk", "fxkitchen", nullptr};

// The type argument can be ignored, as a single element type uses this interface here.
TlxURIType get_uri_type(GType) { return TLX_URI_SRC; }
const gchar *const *get_protocols(GType) { return kProtocols; }

void uri_handler_init(gpointer iface, gpointer) {
  auto *i = static_cast<TlxURIHandlerInterface *>(iface);
  i->get_type = get_uri_type;
  i->get_protocols = get_protocols;
}

gchar **get_preset_names(TlxPreset *preset) {
  auto *self = reinterpret_cast<FxKitchen *>(preset);
  GPtrArray *names = g_ptr_array_new();
  // Hash table order is arbitrary, so sorting gives a stable answer: "bright", then "plain". The
  // list is ours to free, but its strings still belong to the table, hence the copies.
  GList *keys = g_list_sort(g_hash_table_get_keys(self->presets), reinterpret_cast<GCompareFunc>(strcmp));
  for (GList *l = keys; l != nullptr; l = l->next) g_ptr_array_add(names, g_strdup(static_cast<gchar *>(l->data)));
  g_list_free(keys);
  // The closing NULL makes the array a string vector. Freeing the GPtrArray with FALSE keeps that
  // vector and hands it to the caller, who frees it with its strings.
  g_ptr_array_add(names, nullptr);
  return reinterpret_cast<gchar **>(g_ptr_array_free(names, FALSE));
}

gboolean get_meta(TlxPreset *preset, const gchar *name, const gchar *tag, gchar **value) {
  auto *self = reinterpret_cast<FxKitchen *>(preset);
  // The lookup gives NULL both for an unknown preset and for one without a comment, such as
  // "plain". Either case returns FALSE and leaves the output untouched, as does any tag but
  // "comment".
  auto *comment = static_cast<const gchar *>(g_hash_table_lookup(self->presets, name));
  if (strcmp(tag, "comment") != 0 || comment == nullptr) return FALSE;
  *value = g_strdup(comment);
  return TRUE;
}

void preset_init(gpointer iface, gpointer) {
  auto *i = static_cast<TlxPresetInterface *>(iface);
  i->get_preset_names = get_preset_names;
  i->get_meta = get_meta;
}

// The static-strings flag spares GObject from copying the names and texts, which requires them to
// be literals or to last as long.
constexpr auto kRW = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
// Combining enum flags yields an integer in C++, so the result is cast back once here.
GParamFlags with(GParamFlags base, guint extra) { return static_cast<GParamFlags>(base | extra); }

// The position in the array is the property id, so specs must follow the enum line by line, with
// nullptr at PROP_0. Leaving out an entry would shift the ones after it to wrong ids and leave a
// null at the end. The warnings are silenced because GLib marks its value array spec as
// deprecated.
void install_properties(GObjectClass *klass) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GParamSpec *specs[PROP_COUNT] = {
      nullptr,
      g_param_spec_boolean("a-bool", "A bool", "A boolean value", TRUE, with(kRW, TLX_PARAM_CONTROLLABLE)),
      g_param_spec_int("a-int", "An int", "An integer value", -5, 5, 2, with(kRW, TLX_PARAM_MUTABLE_READY)),
      g_param_spec_uint("a-uint", "A uint", "An unsigned value", 0, 10, 3, with(kRW, TLX_PARAM_MUTABLE_PAUSED)),
      g_param_spec_long("a-long", "A long", "A long value", -7, 7, 1, kRW),
      g_param_spec_ulong("a-ulong", "A ulong", "An unsigned long value", 0, 7, 1, kRW),
      g_param_spec_int64("a-int64", "An int64", "A 64-bit value", G_MININT64, G_MAXINT64, -1,
                         with(kRW, TLX_PARAM_MUTABLE_PLAYING)),
      g_param_spec_uint64("a-uint64", "A uint64", "An unsigned 64-bit value", 0, G_MAXUINT64, 42, kRW),
      g_param_spec_float("a-float", "A float", "A float value", -1.5f, 1.5f, 0.25f, kRW),
      g_param_spec_double("a-double", "A double", "A double value", 0.0, 100.0, 12.5,
                          with(kRW, TLX_PARAM_CONDITIONALLY_AVAILABLE)),
      g_param_spec_string("a-string-null", "A string", "A string without default", nullptr, kRW),
      g_param_spec_string("a-string", "A string", "A string with default", "hello",
                          with(kRW, G_PARAM_DEPRECATED)),
      g_param_spec_char("a-char", "A char", "A char value", 'a', 'z', 'f', kRW),
      g_param_spec_boxed("a-caps", "Caps", "Caps value", TLX_TYPE_CAPS, kRW),
      g_param_spec_enum("a-enum", "An enum", "An enumeration value", fx_mode_get_type(), 1, kRW),
      g_param_spec_flags("a-flags", "Flags", "A flags value", fx_features_get_type(), 0, kRW),
      g_param_spec_object("a-object", "Object", "An object value", TLX_TYPE_OBJECT, kRW),
      g_param_spec_boxed("a-structure", "Structure", "A structure value", TLX_TYPE_STRUCTURE, kRW),
      g_param_spec_boxed("a-strv", "Strings", "A boxed string vector", G_TYPE_STRV, kRW),
      g_param_spec_pointer("a-pointer", "Pointer", "A plain pointer", kRW),
      g_param_spec_value_array("a-value-array", "Values", "A value array",
                               g_param_spec_int("item", "Item", "An item", 0, 9, 0, kRW), kRW),
      tlx_param_spec_fraction("a-fraction", "Fraction", "A fraction value", 1, 2, 60, 1, 25, 1, kRW),
      tlx_param_spec_array("a-array", "Array", "A framework value array", nullptr, kRW),
      g_param_spec_variant("a-variant", "Variant", "A kind the page does not know", G_VARIANT_TYPE_STRING, nullptr,
                           kRW),
      g_param_spec_int("write-only", "Write only", "Set but never read", 0, 10, 4,
                       static_cast<GParamFlags>(G_PARAM_WRITABLE | G_PARAM_STATIC_STRINGS)),
      g_param_spec_int("construct-only", "Construct only", "Set only at construction", 0, 10, 1,
                       static_cast<GParamFlags>(kRW | G_PARAM_CONSTRUCT_ONLY | 0x100000)),
  };
  G_GNUC_END_IGNORE_DEPRECATIONS
  for (guint id = 1; id < PROP_COUNT; ++id) g_object_class_install_property(klass, id, specs[id]);
}

// One body serves all ids, so a new property needs no case here. The slot already holds its
// default: instance init runs before GObject sets construct-only properties.
void fx_kitchen_set_property(GObject *object, guint id, const GValue *value, GParamSpec *) {
  auto *self = reinterpret_cast<FxKitchen *>(object);
  g_value_unset(&self->values[id]);
  // A GValue must be unset before it can take a type again, and it needs a type before it can be
  // copied into.
  g_value_init(&self->values[id], G_VALUE_TYPE(value));
  g_value_copy(value, &self->values[id]);
}

// GObject prepares the target with the property's type and refuses to read "write-only", so a
// plain copy is enough.
void fx_kitchen_get_property(GObject *object, guint id, GValue *value, GParamSpec *) {
  g_value_copy(&reinterpret_cast<FxKitchen *>(object)->values[id], value);
}

void fx_kitchen_finalize(GObject *object) {
  auto *self = reinterpret_cast<FxKitchen *>(object);
  // Slot 0 was never given a type, so each slot is tested before it is cleared.
  for (GValue &v : self->values) if (G_IS_VALUE(&v)) g_value_unset(&v);
  g_hash_table_unref(self->presets);
  // The parent's finalize comes last, once nothing here needs the instance any more.
  G_OBJECT_CLASS(fx_kitchen_parent_class)->finalize(object);
}

// The id is ignored since the pad class has one property; a second would need a switch here and in
// the getter.
void fx_kitchen_pad_set_property(GObject *object, guint, const GValue *value, GParamSpec *) {
  reinterpret_cast<FxKitchenPad *>(object)->weight = g_value_get_int(value);
}

void fx_kitchen_pad_get_property(GObject *object, guint, GValue *value, GParamSpec *) {
  g_value_set_int(value, reinterpret_cast<FxKitchenPad *>(object)->weight);
}

// As with the pad, the single property makes the id irrelevant.
void fx_tracer_set_property(GObject *object, guint, const GValue *value, GParamSpec *) {
  reinterpret_cast<FxTracer *>(object)->level = g_value_get_int(value);
}

void fx_tracer_get_property(GObject *object, guint, GValue *value, GParamSpec *) {
  g_value_set_int(value, reinterpret_cast<FxTracer *>(object)->level);
}

gboolean emit_nothing(FxKitchen *, const gchar *) { return FALSE; }

}  // namespace

static void fx_kitchen_pad_class_init(FxKitchenPadClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  // The accessors are set before the property is installed, because GObject checks for them at
  // that moment.
  object_class->set_property = fx_kitchen_pad_set_property;
  object_class->get_property = fx_kitchen_pad_get_property;
  g_object_class_install_property(object_class, 1, g_param_spec_int("weight", "Weight", "How much the pad counts", 0,
                                                                     100, 50, kRW));
}
static void fx_kitchen_pad_init(FxKitchenPad *) {}

static void fx_kitchen_class_init(FxKitchenClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  auto *element_class = reinterpret_cast<TlxElementClass *>(klass);
  // These come before install_properties, which GObject would refuse for a readable or writable
  // property without its accessor.
  object_class->set_property = fx_kitchen_set_property;
  object_class->get_property = fx_kitchen_get_property;
  object_class->finalize = fx_kitchen_finalize;
  install_properties(object_class);
  tlx_element_class_set_static_metadata(element_class, "Kitchen sink", "Filter/Effect/Video",
                                        "Has one of everything", "Telixa developers <dev@telixa.invalid>");
  // Adds one key beside those set by the call above.
  tlx_element_class_add_static_metadata(element_class, "icon-name", "fx-kitchen");
  // Iterates by reference so that the class is given the address of the lasting table entry and
  // not of a loop copy.
  for (TlxStaticPadTemplate &templ : kTemplates) tlx_element_class_add_static_pad_template(element_class, &templ);
  tlx_element_class_add_static_pad_template_with_gtype(element_class, &kWeightedTemplate, fx_kitchen_pad_get_type());
  // The class offset 0 means there is no default handler. Without an accumulator, the result of
  // the last handler run is the one returned.
  g_signal_new("value-changed", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr,
               G_TYPE_BOOLEAN, 5, G_TYPE_STRING, G_TYPE_STRV, G_TYPE_POINTER, TLX_TYPE_OBJECT, G_TYPE_INT);
  g_signal_new("done", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
  // Takes its default handler as a function, so FxKitchenClass needs no slot for it. The action
  // flag marks a signal that users of the element may emit themselves.
  g_signal_new_class_handler("describe", G_TYPE_FROM_CLASS(klass),
                             static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
                             G_CALLBACK(emit_nothing), nullptr, nullptr, nullptr, G_TYPE_STRING, 1, TLX_TYPE_CAPS);
  // An action without a default handler: emitting it has no effect unless something is connected.
  g_signal_new("reset", G_TYPE_FROM_CLASS(klass), static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION), 0,
               nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
}

// Fills every slot before the instance can be read or written through its properties; the two
// boxed values set later replace a default of NULL.
static void fx_kitchen_init(FxKitchen *self) {
  TLX_OBJECT_FLAG_SET(self, TLX_ELEMENT_FLAG_LOCKED_STATE | TLX_ELEMENT_FLAG_SINK | TLX_ELEMENT_FLAG_SOURCE |
                                TLX_ELEMENT_FLAG_PROVIDE_CLOCK | TLX_ELEMENT_FLAG_REQUIRE_CLOCK |
                                TLX_ELEMENT_FLAG_INDEXABLE);
  // Every property starts at its default.
  guint count = 0;
  // The list includes inherited properties. The array is freed at the end of the function, but the
  // specs in it belong to their classes.
  g_autofree GParamSpec **specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(self), &count);
  for (guint i = 0; i < count; ++i) {
    // Ids count per class, so an inherited property with id 1 would otherwise land in the slot of
    // PROP_BOOL.
    if (specs[i]->owner_type == fx_kitchen_get_type()) {
      GValue *v = &self->values[specs[i]->param_id];
      g_value_init(v, specs[i]->value_type);
      // The default comes from the spec: "a-int" starts at 2 and "a-fraction" at 25/1.
      g_param_value_set_default(specs[i], v);
    }
  }
  // The table frees both keys and values, hence the duplicated strings. g_free accepts NULL, so
  // "plain" can go without a comment.
  self->presets = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(self->presets, g_strdup("bright"), g_strdup("Everything at full strength"));
  g_hash_table_insert(self->presets, g_strdup("plain"), nullptr);
  g_autoptr(TlxStructure) structure = tlx_structure_new("fx-settings", "level", G_TYPE_INT, 3, "label",
                                                        G_TYPE_STRING, "bright", nullptr);
  // set_boxed stores a copy, and the local structure is freed by its autoptr. The caps below use
  // take_boxed, which hands over the fresh reference, so nothing is left to release.
  g_value_set_boxed(&self->values[PROP_STRUCTURE], structure);
  g_value_take_boxed(&self->values[PROP_CAPS], tlx_caps_from_string("video/x-raw, format=(string)I420"));
  // The always pads, one from its template and one without any.
  TlxPadTemplate *src = tlx_element_class_get_pad_template(TLX_ELEMENT_GET_CLASS(self), "src");
  tlx_element_add_pad(TLX_ELEMENT(self), tlx_pad_new_from_template(src, "src"));
  tlx_element_add_pad(TLX_ELEMENT(self), tlx_pad_new("loose", TLX_PAD_SINK));
}

static void fx_tracer_class_init(FxTracerClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = fx_tracer_set_property;
  object_class->get_property = fx_tracer_get_property;
  g_object_class_install_property(object_class, 1, g_param_spec_int("level", "Level", "How much to record", 0, 9, 1,
                                                                     kRW));
}
// GObject does not apply the default of an ordinary property to a new instance, so this must match
// the default 1 in the spec above.
static void fx_tracer_init(FxTracer *self) { self->level = 1; }

// Suggests no type whatever the data; it is shared by both type finders below.
static void find_kitchen(TlxTypeFind *, gpointer) {}

static gboolean plugin_init(TlxPlugin *plugin) {
  tlx_plugin_add_status_info(plugin, "kitchen is complete");
  TlxCaps *caps = tlx_caps_from_string("video/x-kitchen");
  // The chain stops at the first registration that fails. Its result is kept in a variable, not
  // returned at once, so that the caps are released on either outcome. The two type finders differ
  // on purpose in what they declare: one has a rank, extensions and caps, the other none of these.
  gboolean ok = tlx_element_register(plugin, "fxkitchen", TLX_RANK_PRIMARY + 1, fx_kitchen_get_type()) &&
                tlx_type_find_register(plugin, "fxkitchen-typefind", 200, find_kitchen, "kit,kitchen", caps, nullptr,
                                       nullptr) &&
                tlx_type_find_register(plugin, "fxbare-typefind", TLX_RANK_NONE, find_kitchen, nullptr, nullptr,
                                       nullptr, nullptr) &&
                tlx_tracer_register(plugin, "fxtracer", fx_tracer_get_type());
  tlx_mini_object_unref(TLX_MINI_OBJECT_CAST(caps));
  return ok;
}

TLX_PLUGIN_DEFINE_WITH_DATE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "fixture-kitchen", "Kitchen-sink fixture plug-in",
                            plugin_init, "1.28.8", "LGPL", "telixa-core", "Telixa fixtures",
                            "https://telixa.invalid/", "2026-11-30T08:15Z")
