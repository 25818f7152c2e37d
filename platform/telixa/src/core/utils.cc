// Helpers around properties and file names.
#include <tlx/utils.h>

#include <tlx/value.h>

// Converts text to property values, file names to URIs, and orders file names for display. Setting
// a property from text looks up its declared type, parses into a temporary value of that type and
// hands the value to GObject. Strings bypass the parser on this path and are stored exactly as
// given, quotes included.
gboolean tlx_util_set_value_from_string(GValue *value, const gchar *value_str) {
  g_return_val_if_fail(G_IS_VALUE(value) && value_str != nullptr, FALSE);
  if (G_VALUE_HOLDS_STRING(value)) {
    g_value_set_string(value, value_str);
    return TRUE;
  }
  return tlx_value_deserialize(value, value_str);
}

void tlx_util_set_object_arg(GObject *object, const gchar *name, const gchar *value) {
  g_return_if_fail(G_IS_OBJECT(object) && name != nullptr && value != nullptr);
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(object), name);
  // A property that is unknown or read-only is reported and left alone.
  if (!pspec || !(pspec->flags & G_PARAM_WRITABLE)) {
    g_warning("%s has no writable property '%s'", G_OBJECT_TYPE_NAME(object), name);
    return;
  }
  GValue v = G_VALUE_INIT;
  g_value_init(&v, pspec->value_type);
  // Other types are parsed with the pspec at hand, so the property's own declaration can guide the
  // reading.
  if (G_VALUE_HOLDS_STRING(&v) ? tlx_util_set_value_from_string(&v, value)
                               : tlx_value_deserialize_with_pspec(&v, value, pspec)) {
    g_object_set_property(object, name, &v);
  } else {
    g_warning("could not read '%s' as a value of property '%s'", value, name);
  }
  g_value_unset(&v);
}

gchar *tlx_filename_to_uri(const gchar *filename, GError **error) {
  g_return_val_if_fail(filename != nullptr, nullptr);
  // Relative names are taken from the working directory.
  gchar *canonical = g_canonicalize_filename(filename, nullptr);
  // On failure this is NULL with error set; otherwise the caller frees the string.
  gchar *uri = g_filename_to_uri(canonical, nullptr, error);
  g_free(canonical);
  return uri;
}

namespace {

gchar *filename_key(const gchar *name) {
  // Folding first makes names that differ only in case compare equal. The file name key then
  // orders digits by value, so "file2" sorts before "file10".
  gchar *folded = g_utf8_casefold(name, -1);
  gchar *key = g_utf8_collate_key_for_filename(folded, -1);
  g_free(folded);
  return key;
}

}  // namespace

gint tlx_util_filename_compare(const gchar *a, const gchar *b) {
  gchar *ka = filename_key(a);
  gchar *kb = filename_key(b);
  gint result = strcmp(ka, kb);
  g_free(ka);
  g_free(kb);
  // strcmp promises only a sign, so the result is reduced to -1, 0 or 1.
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}
