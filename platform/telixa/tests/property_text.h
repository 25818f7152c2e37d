// A property of an object as text, for comparing in tests.
#pragma once

#include <tlx/tlx.h>

#include <string>

namespace tlx::test {

// Strings as they are, other values in their text form; "(no such
// property)" when the object has none of that name.
inline std::string property_text(GObject *object, const char *name) {
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(object), name);
  if (!pspec) return "(no such property)";
  GValue value = G_VALUE_INIT;
  g_value_init(&value, pspec->value_type);
  g_object_get_property(object, name, &value);
  gchar *text = G_VALUE_HOLDS_STRING(&value) ? g_value_dup_string(&value) : tlx_value_serialize(&value);
  std::string result = text ? text : "NULL";
  g_free(text);
  g_value_unset(&value);
  return result;
}

}  // namespace tlx::test
