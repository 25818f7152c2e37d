/*
 * Builds a framework device from the texts of a description and writes strings in the form its
 * properties text needs.
 */
#include "device_description.h"

#include <tlx/value.h>

namespace tlx::sysdev {

TlxDevice *make_device(const DeviceDescription &description) {
  // Empty caps text gives null caps and is not handed to the parser.
  g_autoptr(TlxCaps) caps = description.caps.empty() ? nullptr : tlx_caps_from_string(description.caps.c_str());
  g_autoptr(TlxStructure) properties = tlx_structure_from_string(description.properties.c_str(), nullptr);
  return TLX_DEVICE(g_object_new(TLX_TYPE_DEVICE, "display-name", description.display_name.c_str(), "device-class",
                                 description.device_class.c_str(), "caps", caps, "properties", properties, nullptr));
}

std::string string_text(const std::string &text) {
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_STRING);
  g_value_set_string(&value, text.c_str());
  g_autofree gchar *serialized = tlx_value_serialize(&value);
  g_value_unset(&value);
  // Should serializing give null, the text becomes an empty quoted string.
  return serialized != nullptr ? serialized : "\"\"";
}

}  // namespace tlx::sysdev
