#include "tlx-devices-launch.h"

#include <tlx/element.h>
#include <tlx/elementfactory.h>
#include <tlx/value.h>

#include <string>
#include <string_view>

#include "tlx-devices-quote.h"

namespace tlx::devices {

namespace {

constexpr std::string_view kSkipped[] = {"name", "parent", "direction", "template", "caps"};

bool is_listed(const GParamSpec *pspec) {
  constexpr auto kReadWrite = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_WRITABLE);
  if ((pspec->flags & kReadWrite) != kReadWrite) return false;
  for (std::string_view skipped : kSkipped) {
    if (skipped == pspec->name) return false;
  }
  return true;
}

// A string as it is when it is valid UTF-8, any other value in its text
// form; NULL when it has none.
gchar *value_text(const GValue *value) {
  if (G_VALUE_HOLDS_STRING(value)) {
    const gchar *text = g_value_get_string(value);
    if (text != nullptr && g_utf8_validate(text, -1, nullptr)) return g_strdup(text);
  }
  return tlx_value_serialize(value);
}

bool needs_quotes(const gchar *text) {
  for (const gchar *c = text; *c != '\0'; ++c) {
    if (!g_ascii_isalnum(*c)) return true;
  }
  return false;
}

// " name=text" for a property whose value differs from the default one.
void append_if_changed(std::string &line, TlxElement *element, TlxElement *pristine, GParamSpec *pspec) {
  g_auto(GValue) value = G_VALUE_INIT;
  g_auto(GValue) default_value = G_VALUE_INIT;
  g_value_init(&value, pspec->value_type);
  g_value_init(&default_value, pspec->value_type);
  g_object_get_property(G_OBJECT(element), pspec->name, &value);
  g_object_get_property(G_OBJECT(pristine), pspec->name, &default_value);
  if (tlx_value_compare(&value, &default_value) == TLX_VALUE_EQUAL) return;
  g_autofree gchar *text = value_text(&value);
  if (text == nullptr) {
    g_autofree gchar *element_name = tlx_object_get_name(TLX_OBJECT(element));
    TLX_CAT_LEVEL_LOG(debug_category(), TLX_LEVEL_WARNING, nullptr, "Could not serialize property %s:%s",
                      element_name, pspec->name);
    return;
  }
  g_autofree gchar *quoted = needs_quotes(text) ? quote_for_shell(text) : nullptr;
  line.append(" ").append(pspec->name).append("=").append(quoted != nullptr ? quoted : text);
}

}  // namespace

TlxDebugCategory *debug_category() { return _tlx_debug_category_new("device-monitor", 0, "tlx-devices"); }

gchar *get_launch_line(TlxDevice *device) {
  g_autoptr(TlxElement) element = tlx_device_create_element(device, nullptr);
  if (element == nullptr) return nullptr;
  TlxElementFactory *factory = tlx_element_get_factory(element);
  const gchar *factory_name = factory != nullptr ? TLX_OBJECT_NAME(factory) : nullptr;
  if (factory_name == nullptr) return nullptr;
  std::string line = factory_name;
  g_autoptr(TlxElement) pristine = tlx_element_factory_create(factory, nullptr);
  guint count = 0;
  g_autofree GParamSpec **properties = g_object_class_list_properties(G_OBJECT_GET_CLASS(element), &count);
  for (guint i = 0; i < count; ++i) {
    if (pristine != nullptr && is_listed(properties[i])) append_if_changed(line, element, pristine, properties[i]);
  }
  return g_strdup(line.c_str());
}

}  // namespace tlx::devices
