// tlx-catalog's install information: one machine-readable line per element,
// URI scheme and codec format a plug-in provides.
#include <glib.h>

#include <cstring>

#include "owners.h"
#include "tlx-catalog.h"

namespace tlx::catalog {
namespace {

// Decoder words are tested first, so "Depayloader" is a decoder although it
// contains "Pay", and "Demuxer" one although it contains "Muxer".
constexpr const char *kDecoderWords[] = {"Demuxer", "Decoder", "Decryptor", "Depay", "Parser"};
// These are tried only after the decoder words have failed, and the match is case-sensitive: "Pay"
// is found in "Payloader" but not in "payloader".
constexpr const char *kEncoderWords[] = {"Muxer", "Encoder", "Encryptor", "Pay"};
// Fields that say nothing about which format a codec handles.
constexpr const char *kRemovedFields[] = {"pixel-aspect-ratio", "framerate", "channels", "width",
                                          "height",             "rate",      "depth",    "clock-rate"};

// N is deduced from the array, so a word list can grow without a separate count. A word may stand
// anywhere in klass: "Codec/Decoder/Video" matches "Decoder". klass must not be null, because
// strstr reads it at once.
template <std::size_t N>
bool contains_any(const char *klass, const char *const (&words)[N]) {
  for (const char *word : words) {
    if (strstr(klass, word) != nullptr) {
      return true;
    }
  }
  return false;
}

void print_plugin_automatic_install_info_protocols(TlxElementFactory *factory) {
  const gchar *const *protocols = tlx_element_factory_get_uri_protocols(factory);
  if (protocols == nullptr || protocols[0] == nullptr) {
    return;
  }
  TlxURIType uri_type = tlx_element_factory_get_uri_type(factory);
  // A URI type that is neither sink nor source leaves format null, and the loop condition then
  // prints nothing for that factory.
  const char *format = uri_type == TLX_URI_SINK ? "urisink-%s\n" : uri_type == TLX_URI_SRC ? "urisource-%s\n" : nullptr;
  for (const gchar *const *p = protocols; format != nullptr && *p != nullptr; ++p) {
    g_print(format, *p);
  }
}

// Returns the first match in list order, or null if no template has that direction. The result
// points into the factory's own list, so the caller must not free it.
const TlxStaticPadTemplate *first_template(TlxElementFactory *factory, TlxPadDirection direction) {
  for (const GList *l = tlx_element_factory_get_static_pad_templates(factory); l != nullptr; l = l->next) {
    auto *templ = static_cast<const TlxStaticPadTemplate *>(l->data);
    if (templ->direction == direction) {
      return templ;
    }
  }
  return nullptr;
}

void print_plugin_automatic_install_info_codecs(TlxElementFactory *factory) {
  const gchar *klass = tlx_element_factory_get_metadata(factory, "klass");
  if (klass == nullptr) {
    g_return_if_fail_warning(G_LOG_DOMAIN, "print_plugin_automatic_install_info_codecs", "klass != NULL");
    return;
  }
  // A decoder is described by what its sink pad accepts and an encoder by what its source pad
  // produces, so the pad direction is chosen together with the word. An element of neither kind
  // prints no codec line.
  const char *kind = nullptr;
  TlxPadDirection direction = TLX_PAD_UNKNOWN;
  if (contains_any(klass, kDecoderWords)) {
    kind = "decoder";
    direction = TLX_PAD_SINK;
  } else if (contains_any(klass, kEncoderWords)) {
    kind = "encoder";
    direction = TLX_PAD_SRC;
  } else {
    return;
  }
  const TlxStaticPadTemplate *templ = first_template(factory, direction);
  g_autoptr(TlxCaps) caps =
      templ != nullptr ? tlx_static_pad_template_get_caps(const_cast<TlxStaticPadTemplate *>(templ)) : nullptr;
  // One check covers both a factory without a template in that direction and a template that
  // yields no caps.
  if (caps == nullptr) {
    g_printerr("Couldn't find static pad template for %s '%s'\n", kind, TLX_OBJECT_NAME(factory));
    return;
  }
  // Fields are removed from these structures below, so the caps must be writable first; otherwise
  // the edit could reach caps that others share.
  caps = reinterpret_cast<TlxCaps *>(tlx_mini_object_make_writable(TLX_MINI_OBJECT_CAST(caps)));
  guint count = tlx_caps_get_size(caps);
  for (guint i = 0; i < count; ++i) {
    TlxStructure *structure = tlx_caps_get_structure(caps, i);
    for (const char *field : kRemovedFields) {
      tlx_structure_remove_field(structure, field);
    }
    g_autofree gchar *text = tlx_structure_to_string(structure);
    g_print("%s-%s\n", kind, text);
  }
}

}  // namespace

void print_plugin_automatic_install_info(TlxPlugin *plugin) {
  g_auto(FeatureList) factories = tlx_registry_get_feature_list(tlx_registry_get(), TLX_TYPE_ELEMENT_FACTORY);
  for (GList *l = factories; l != nullptr; l = l->next) {
    auto *factory = TLX_ELEMENT_FACTORY(l->data);
    g_autoptr(TlxPlugin) owner = tlx_plugin_feature_get_plugin(TLX_PLUGIN_FEATURE(factory));
    // Ownership is decided by pointer identity, not by name. The list covers the whole registry,
    // so features of other plug-ins are passed over here.
    if (owner == plugin) {
      g_print("element-%s\n", TLX_OBJECT_NAME(factory));
      print_plugin_automatic_install_info_protocols(factory);
      print_plugin_automatic_install_info_codecs(factory);
    }
  }
}

}  // namespace tlx::catalog
