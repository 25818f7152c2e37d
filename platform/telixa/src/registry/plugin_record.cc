// Building and checking plug-in records (see plugin_record.h).
#include "plugin_record.h"

#include <gio/gio.h>
#include <tlx/elementfactory.h>

#include <cstring>
#include <initializer_list>

#include "element_factory_internal.h"
#include "feature_kinds_internal.h"

namespace {

// ---- building ----

void add_strv(GVariantBuilder *builder, const gchar *const *texts) {
  // The element type is given when the array is opened, so a NULL or empty vector still gives a
  // valid, empty array. take_strv turns an empty array back into NULL, so the two cases can't be
  // told apart after a round trip.
  g_variant_builder_open(builder, G_VARIANT_TYPE("as"));
  for (const gchar *const *t = texts; t != nullptr && *t != nullptr; ++t) {
    g_variant_builder_add(builder, "s", *t);
  }
  g_variant_builder_close(builder);
}

// A status array is NULL while the plug-in has no note of that severity. It is still written, as
// an empty array, because every record has the same columns.
void add_status(GVariantBuilder *builder, GPtrArray *notes) {
  g_variant_builder_open(builder, G_VARIANT_TYPE("as"));
  for (guint i = 0; notes != nullptr && i < notes->len; ++i) {
    g_variant_builder_add(builder, "s", static_cast<const gchar *>(g_ptr_array_index(notes, i)));
  }
  g_variant_builder_close(builder);
}

// The metadata array is flat, with a value after each key. The bound i + 1 < len keeps the second
// read inside the array: of five texts, the pairs at 0 and 2 are written and the lone text at 4 is
// left out.
void add_metadata(GVariantBuilder *builder, GPtrArray *metadata) {
  g_variant_builder_open(builder, G_VARIANT_TYPE("a(ss)"));
  for (guint i = 0; metadata != nullptr && i + 1 < metadata->len; i += 2) {
    g_variant_builder_add(builder, "(ss)", static_cast<const gchar *>(g_ptr_array_index(metadata, i)),
                          static_cast<const gchar *>(g_ptr_array_index(metadata, i + 1)));
  }
  g_variant_builder_close(builder);
}

void add_templates(GVariantBuilder *builder, const GList *templates) {
  g_variant_builder_open(builder, G_VARIANT_TYPE("a(suus)"));
  for (const GList *l = templates; l != nullptr; l = l->next) {
    auto *templ = static_cast<const TlxStaticPadTemplate *>(l->data);
    // The casts give the variable arguments the 32-bit type that "u" reads. The caps column is a
    // plain string and can't hold NULL, so a template without caps text is written as "ANY".
    g_variant_builder_add(builder, "(suus)", templ->name_template, static_cast<guint32>(templ->direction),
                          static_cast<guint32>(templ->presence),
                          templ->static_caps.string != nullptr ? templ->static_caps.string : "ANY");
  }
  g_variant_builder_close(builder);
}

// One feature's columns in a form common to all kinds, so that add_feature can write one layout. A
// default stands for a column the kind doesn't have, and kind 0 means that no kind matched. Every
// pointer except caps is borrowed from the feature and must not be used after it is gone.
struct FeatureFields {
  guint32 kind = 0;
  GPtrArray *metadata = nullptr;
  const GList *templates = nullptr;
  guint32 uri_type = 0;
  const gchar *const *protocols = nullptr;
  const gchar *const *interfaces = nullptr;
  gboolean skip_doc = FALSE;
  const gchar *const *extensions = nullptr;
  gchar *caps = nullptr;  // owned
};

FeatureFields fields_of(TlxPluginFeature *feature) {
  FeatureFields fields;
  if (TLX_IS_ELEMENT_FACTORY(feature)) {
    auto *factory = TLX_ELEMENT_FACTORY(feature);
    fields.kind = kFeatureKindElement;
    fields.metadata = factory->metadata;
    fields.templates = factory->staticpadtemplates;
    fields.uri_type = factory->uri_type;
    fields.protocols = factory->uri_protocols;
    fields.interfaces = factory->interfaces;
    fields.skip_doc = factory->skip_documentation;
  } else if (TLX_IS_TYPE_FIND_FACTORY(feature)) {
    auto *factory = TLX_TYPE_FIND_FACTORY(feature);
    fields.kind = kFeatureKindTypeFind;
    fields.extensions = factory->extensions;
    // The only field that is made here rather than borrowed; add_feature frees it once the builder
    // has copied it.
    fields.caps = factory->caps != nullptr ? tlx_caps_to_string(factory->caps) : nullptr;
  } else if (TLX_IS_TRACER_FACTORY(feature)) {
    // Tracers and dynamic types have no columns of their own, so their entries carry defaults
    // apart from kind, name and rank.
    fields.kind = kFeatureKindTracer;
  } else if (TLX_IS_DEVICE_PROVIDER_FACTORY(feature)) {
    fields.kind = kFeatureKindDeviceProvider;
    fields.metadata = TLX_DEVICE_PROVIDER_FACTORY(feature)->metadata;
  } else if (TLX_IS_DYNAMIC_TYPE_FACTORY(feature)) {
    fields.kind = kFeatureKindDynamicType;
  }
  return fields;
}

void add_feature(GVariantBuilder *builder, TlxPluginFeature *feature) {
  FeatureFields fields = fields_of(feature);
  // This test comes before the tuple is opened, so a skipped feature leaves no half-written entry
  // behind; the feature array is just one shorter.
  if (fields.kind == 0) {
    return;  // a kind of our own that no record can carry
  }
  g_variant_builder_open(builder, G_VARIANT_TYPE("(usua(ss)a(suus)uasasbasms)"));
  // The order of these calls must match the tuple type and the child numbers the parser uses:
  // metadata 3, templates 4, uri_type 5, protocols 6, interfaces 7, skip_doc 8, extensions 9 and
  // caps 10. Moving a column means changing all of these places together.
  g_variant_builder_add(builder, "u", fields.kind);
  g_variant_builder_add(builder, "s", TLX_OBJECT_NAME(feature));
  g_variant_builder_add(builder, "u", tlx_plugin_feature_get_rank(feature));
  add_metadata(builder, fields.metadata);
  add_templates(builder, fields.templates);
  g_variant_builder_add(builder, "u", fields.uri_type);
  add_strv(builder, fields.protocols);
  add_strv(builder, fields.interfaces);
  g_variant_builder_add(builder, "b", fields.skip_doc);
  add_strv(builder, fields.extensions);
  // With "ms" a NULL pointer is written as "nothing", which the parser keeps apart from an empty
  // text.
  g_variant_builder_add(builder, "ms", fields.caps);
  g_variant_builder_close(builder);
  g_free(fields.caps);
}

// ---- checking ----

// Every text of a record passes this: valid UTF-8 within the size limit.
gboolean check_text(const gchar *text, gsize length, const gchar *what, GError **error) {
  // The length is in bytes and is tested first, so an oversized text isn't scanned: 65536 bytes
  // pass, 65537 don't. The message names the field and not the text, which may not be printable
  // UTF-8.
  if (length > TLX_PLUGIN_RECORD_MAX_TEXT || !g_utf8_validate(text, static_cast<gssize>(length), nullptr)) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "plug-in record: bad %s text", what);
    return FALSE;
  }
  return TRUE;
}

// Called before a list is allocated or walked, so a huge count costs nothing. 4096 items pass and
// 4097 fail; the limit holds for each list by itself, not for the record as a whole.
gboolean check_count(gsize count, const gchar *what, GError **error) {
  if (count > TLX_PLUGIN_RECORD_MAX_ITEMS) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "plug-in record: %zu %s exceed %d", count, what,
                TLX_PLUGIN_RECORD_MAX_ITEMS);
    return FALSE;
  }
  return TRUE;
}

// Names keep a stricter rule than other texts. As it allows at most 255 characters from an ASCII
// set, parse_feature can use it without check_text.
gboolean check_name(const gchar *name, const gchar *what, GError **error) {
  if (!_tlx_plugin_name_is_valid(name)) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "plug-in record: invalid %s name", what);
    return FALSE;
  }
  return TRUE;
}

// A new text from child i of a record (type s), checked.
gchar *take_text(GVariant *record, gsize index, const gchar *what, GError **error) {
  g_autoptr(GVariant) child = g_variant_get_child_value(record, index);
  gsize length = 0;
  const gchar *text = g_variant_get_string(child, &length);
  // The text belongs to child, which is released on return, hence the copy. An empty text gives ""
  // and not NULL, so callers can take NULL to mean failure with error set.
  return check_text(text, length, what, error) ? g_strdup(text) : nullptr;
}

// A new vector from an "as" value, checked; NULL (without error) when empty.
gboolean take_strv(GVariant *array, gchar ***out, const gchar *what, GError **error) {
  gsize count = g_variant_n_children(array);
  *out = nullptr;
  if (!check_count(count, what, error)) {
    return FALSE;
  }
  if (count == 0) {
    return TRUE;
  }
  // The extra zeroed slot keeps the vector terminated at every step. If the third of five texts is
  // bad, the automatic cleanup frees the two before it and stops at the NULL.
  g_auto(GStrv) texts = g_new0(gchar *, count + 1);
  for (gsize i = 0; i < count; ++i) {
    texts[i] = take_text(array, i, what, error);
    if (texts[i] == nullptr) {
      return FALSE;
    }
  }
  *out = static_cast<gchar **>(g_steal_pointer(&texts));
  return TRUE;
}

// Pairs are appended as they are read, so a failure leaves the earlier ones in the array. That is
// fine because parse_feature then drops the whole feature.
gboolean take_metadata(GVariant *array, GPtrArray *metadata, GError **error) {
  gsize count = g_variant_n_children(array);
  if (!check_count(count, "metadata entries", error)) {
    return FALSE;
  }
  for (gsize i = 0; i < count; ++i) {
    g_autoptr(GVariant) pair = g_variant_get_child_value(array, i);
    g_autofree gchar *key = take_text(pair, 0, "metadata", error);
    // The value is read only after a good key, since error must not be set twice. A NULL value
    // therefore covers a fault in either text.
    g_autofree gchar *value = key != nullptr ? take_text(pair, 1, "metadata", error) : nullptr;
    if (value == nullptr) {
      return FALSE;
    }
    _tlx_metadata_add(metadata, key, value);
  }
  return TRUE;
}

gboolean take_templates(GVariant *array, TlxElementFactory *factory, GError **error) {
  gsize count = g_variant_n_children(array);
  if (!check_count(count, "pad templates", error)) {
    return FALSE;
  }
  for (gsize i = 0; i < count; ++i) {
    g_autoptr(GVariant) templ = g_variant_get_child_value(array, i);
    g_autofree gchar *name = take_text(templ, 0, "pad template", error);
    g_autofree gchar *caps = name != nullptr ? take_text(templ, 3, "caps", error) : nullptr;
    if (caps == nullptr) {
      return FALSE;
    }
    guint32 direction = 0;
    guint32 presence = 0;
    g_variant_get_child(templ, 1, "u", &direction);
    g_variant_get_child(templ, 2, "u", &presence);
    // The numbers are checked before they are cast to the enums, so no value outside them reaches
    // the factory. They are unsigned and need no lower bound: a direction of 3 is refused, 0 is
    // accepted.
    if (direction > TLX_PAD_SINK || presence > TLX_PAD_REQUEST || name[0] == '\0') {
      g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "plug-in record: bad pad template %s", name);
      return FALSE;
    }
    _tlx_element_factory_add_static_pad_template(factory, name, static_cast<TlxPadDirection>(direction),
                                                 static_cast<TlxPadPresence>(presence), caps);
  }
  return TRUE;
}

gboolean fill_element(TlxElementFactory *factory, GVariant *entry, GError **error) {
  g_autoptr(GVariant) metadata = g_variant_get_child_value(entry, 3);
  g_autoptr(GVariant) templates = g_variant_get_child_value(entry, 4);
  g_autoptr(GVariant) protocols = g_variant_get_child_value(entry, 6);
  g_autoptr(GVariant) interfaces = g_variant_get_child_value(entry, 7);
  guint32 uri_type = 0;
  gboolean skip_doc = FALSE;
  g_variant_get_child(entry, 5, "u", &uri_type);
  g_variant_get_child(entry, 8, "b", &skip_doc);
  if (uri_type > TLX_URI_SRC) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "plug-in record: bad URI type %u", uri_type);
    return FALSE;
  }
  factory->uri_type = static_cast<TlxURIType>(uri_type);
  factory->skip_documentation = skip_doc;
  // The chain stops at the first step that fails, so error is set once and names the first fault.
  // The factory may then be partly filled, and the caller discards it.
  return take_metadata(metadata, factory->metadata, error) && take_templates(templates, factory, error) &&
         take_strv(protocols, &factory->uri_protocols, "protocols", error) &&
         take_strv(interfaces, &factory->interfaces, "interfaces", error);
}

gboolean fill_type_find(TlxTypeFindFactory *factory, GVariant *entry, GError **error) {
  g_autoptr(GVariant) extensions = g_variant_get_child_value(entry, 9);
  if (!take_strv(extensions, &factory->extensions, "extensions", error)) {
    return FALSE;
  }
  g_autoptr(GVariant) maybe_caps = g_variant_get_child_value(entry, 10);
  // The optional caps are unwrapped in two steps: child 10 is the maybe value, and its content is
  // NULL when there is nothing in it. A type finder without caps is valid.
  g_autoptr(GVariant) caps = g_variant_get_maybe(maybe_caps);
  if (caps == nullptr) {
    return TRUE;
  }
  gsize length = 0;
  const gchar *text = g_variant_get_string(caps, &length);
  if (!check_text(text, length, "caps", error)) {
    return FALSE;
  }
  factory->caps = tlx_caps_from_string(text);
  // Text that passed check_text can still fail to parse as caps, and that has to become an error
  // here, or the feature would look like one that names no caps.
  if (factory->caps == nullptr) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "plug-in record: unreadable caps");
    return FALSE;
  }
  return TRUE;
}

// Maps the number in a record to the type of object to create. An unknown number, such as 6, gives
// 0, which parse_feature reports as a fault.
GType kind_type(guint32 kind) {
  switch (kind) {
    case kFeatureKindElement:
      return TLX_TYPE_ELEMENT_FACTORY;
    case kFeatureKindTypeFind:
      return TLX_TYPE_TYPE_FIND_FACTORY;
    case kFeatureKindTracer:
      return TLX_TYPE_TRACER_FACTORY;
    case kFeatureKindDeviceProvider:
      return TLX_TYPE_DEVICE_PROVIDER_FACTORY;
    case kFeatureKindDynamicType:
      return TLX_TYPE_DYNAMIC_TYPE_FACTORY;
    default:
      return 0;
  }
}

// Builds one feature from its entry and returns a full reference, or NULL with error set. Kind and
// name are checked before the object is created; name is borrowed from the entry and is valid only
// while the entry is.
TlxPluginFeature *parse_feature(GVariant *entry, GError **error) {
  guint32 kind = 0;
  guint32 rank = 0;
  const gchar *name = nullptr;
  g_variant_get_child(entry, 0, "u", &kind);
  g_variant_get_child(entry, 1, "&s", &name);
  g_variant_get_child(entry, 2, "u", &rank);
  GType type = kind_type(kind);
  if (type == 0) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "plug-in record: unknown feature kind %u", kind);
    return nullptr;
  }
  if (!check_name(name, "feature", error)) {
    return nullptr;
  }
  // Sinking the new object gives this function a real reference, which the automatic cleanup drops
  // if filling fails and which is handed to the caller on success.
  g_autoptr(TlxPluginFeature) feature =
      TLX_PLUGIN_FEATURE(tlx_object_ref_sink(_tlx_feature_new_described(type, name, rank)));
  gboolean ok = TRUE;
  // Only the columns that belong to the kind are read. An extension list in a tracer's entry, for
  // instance, is ignored and doesn't reach the feature.
  if (kind == kFeatureKindElement) {
    ok = fill_element(TLX_ELEMENT_FACTORY(feature), entry, error);
  } else if (kind == kFeatureKindTypeFind) {
    ok = fill_type_find(TLX_TYPE_FIND_FACTORY(feature), entry, error);
  } else if (kind == kFeatureKindDeviceProvider) {
    g_autoptr(GVariant) metadata = g_variant_get_child_value(entry, 3);
    ok = take_metadata(metadata, TLX_DEVICE_PROVIDER_FACTORY(feature)->metadata, error);
  }
  return ok ? TLX_PLUGIN_FEATURE(g_steal_pointer(&feature)) : nullptr;
}

// The order of the fields is the order of the first seven columns, as i serves as index for both.
// On failure details stays partly filled, and the caller has to clear it.
gboolean take_details(GVariant *record, TlxPluginDetails *details, GError **error) {
  gchar **fields[] = {&details->name,   &details->description, &details->version, &details->license,
                      &details->source, &details->package,     &details->origin};
  for (gsize i = 0; i < G_N_ELEMENTS(fields); ++i) {
    *fields[i] = take_text(record, i, "plug-in", error);
    if (*fields[i] == nullptr) {
      return FALSE;
    }
  }
  if (!check_name(details->name, "plug-in", error)) {
    return FALSE;
  }
  g_autoptr(GVariant) maybe_date = g_variant_get_child_value(record, 7);
  g_autoptr(GVariant) date = g_variant_get_maybe(maybe_date);
  if (date != nullptr) {
    gsize length = 0;
    const gchar *text = g_variant_get_string(date, &length);
    if (!check_text(text, length, "release date", error)) {
      return FALSE;
    }
    details->release_datetime = g_strdup(text);
  }
  return TRUE;
}

gboolean take_status(GVariant *record, TlxPlugin *plugin, GError **error) {
  for (int kind = kStatusInfo; kind <= kStatusError; ++kind) {
    // The severities count from 0 to 2 and their columns are 9 to 11, so warnings (1) are read
    // from child 10.
    g_autoptr(GVariant) notes = g_variant_get_child_value(record, 9 + kind);
    g_auto(GStrv) texts = nullptr;
    if (!take_strv(notes, &texts, "status", error)) {
      return FALSE;
    }
    for (gchar **t = texts; t != nullptr && *t != nullptr; ++t) {
      // The array is made at the first note, so a severity without notes keeps its NULL.
      if (plugin->status[kind] == nullptr) {
        plugin->status[kind] = g_ptr_array_new_with_free_func(g_free);
      }
      g_ptr_array_add(plugin->status[kind], g_strdup(*t));
    }
  }
  return TRUE;
}

}  // namespace

GVariant *_tlx_plugin_record_build(TlxPlugin *plugin) {
  const TlxPluginDetails &d = plugin->details;
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE(TLX_PLUGIN_RECORD_TYPE));
  for (const gchar *text : {d.name, d.description, d.version, d.license, d.source, d.package, d.origin}) {
    // The column can't hold NULL, so a missing text is written as "" and comes back as an empty
    // text.
    g_variant_builder_add(&builder, "s", text != nullptr ? text : "");
  }
  g_variant_builder_add(&builder, "ms", d.release_datetime);
  // A static plug-in has no file and gets "" here. The parser demands an absolute path, so such a
  // record can be built but not read back.
  g_variant_builder_add(&builder, "s", plugin->filename != nullptr ? plugin->filename : "");
  for (GPtrArray *notes : plugin->status) {
    add_status(&builder, notes);
  }
  g_variant_builder_add(&builder, "u", TLX_OBJECT_FLAGS(plugin) & TLX_PLUGIN_FLAG_BLACKLISTED);
  g_variant_builder_add(&builder, "x", plugin->file_mtime);
  g_variant_builder_add(&builder, "t", plugin->file_size);
  g_variant_builder_open(&builder, G_VARIANT_TYPE("a(usua(ss)a(suus)uasasbasms)"));
  for (GList *l = plugin->features; l != nullptr; l = l->next) {
    add_feature(&builder, TLX_PLUGIN_FEATURE_CAST(l->data));
  }
  g_variant_builder_close(&builder);
  return g_variant_builder_end(&builder);
}

TlxPlugin *_tlx_plugin_record_parse(GVariant *record, GError **error) {
  // This must come first: every child number and format string below relies on the exact type.
  if (!g_variant_is_of_type(record, G_VARIANT_TYPE(TLX_PLUGIN_RECORD_TYPE))) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "plug-in record: wrong type %s",
                g_variant_get_type_string(record));
    return nullptr;
  }
  // Zeroed, so that the texts can be cleared after a failure at any field, with the unread ones
  // still NULL.
  TlxPluginDetails details{};
  if (!take_details(record, &details, error)) {
    _tlx_plugin_details_clear(&details);
    return nullptr;
  }
  g_autofree gchar *filename = take_text(record, 8, "file name", error);
  if (filename == nullptr || !g_path_is_absolute(filename)) {
    // When filename is NULL, take_text has already set error; only the path test needs a message
    // of its own.
    if (filename != nullptr) {
      g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "plug-in record: file name is not absolute");
    }
    _tlx_plugin_details_clear(&details);
    return nullptr;
  }
  guint32 flags = 0;
  gint64 mtime = 0;
  guint64 size = 0;
  g_variant_get_child(record, 12, "u", &flags);
  g_variant_get_child(record, 13, "x", &mtime);
  g_variant_get_child(record, 14, "t", &size);
  // From here on the plug-in owns the texts of details, so the later error returns must not clear
  // them. Dropping the plug-in releases everything read so far.
  g_autoptr(TlxPlugin) plugin =
      TLX_PLUGIN(tlx_object_ref_sink(_tlx_plugin_new_described(&details, filename, mtime, size)));
  // Other bits in the record's flags are ignored, so a record can't set them on the plug-in.
  if ((flags & TLX_PLUGIN_FLAG_BLACKLISTED) != 0) {
    TLX_OBJECT_FLAG_SET(plugin, TLX_PLUGIN_FLAG_BLACKLISTED);
  }
  if (!take_status(record, plugin, error)) {
    return nullptr;
  }
  g_autoptr(GVariant) features = g_variant_get_child_value(record, 15);
  gsize count = g_variant_n_children(features);
  if (!check_count(count, "features", error)) {
    return nullptr;
  }
  for (gsize i = 0; i < count; ++i) {
    g_autoptr(GVariant) entry = g_variant_get_child_value(features, i);
    TlxPluginFeature *feature = parse_feature(entry, error);
    // One bad feature rejects the whole plug-in; no partial description is returned.
    if (feature == nullptr) {
      return nullptr;
    }
    _tlx_plugin_add_feature(plugin, feature);
    // The plug-in took a reference of its own, so the one from parse_feature is dropped.
    tlx_object_unref(feature);
  }
  return TLX_PLUGIN(g_steal_pointer(&plugin));
}
