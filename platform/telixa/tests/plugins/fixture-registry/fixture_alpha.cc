// A plug-in with one feature of every kind and status notes.
#include <tlx/deviceproviderfactory.h>
#include <tlx/dynamictypefactory.h>
#include <tlx/element.h>
#include <tlx/elementfactory.h>
#include <tlx/tracerfactory.h>
#include <tlx/typefindfactory.h>

namespace {

// This type backs two features: the element "fxalphasrc" and a dynamic type, which the registry
// knows by the type's own name, "FxAlphaSrc".
struct FxAlphaSrc {
  TlxElement element;
};
struct FxAlphaSrcClass {
  TlxElementClass parent_class;
};

struct FxAlphaTracer {
  TlxTracer tracer;
};
struct FxAlphaTracerClass {
  TlxTracerClass parent_class;
};

struct FxAlphaProvider {
  TlxDeviceProvider provider;
};
struct FxAlphaProviderClass {
  TlxDeviceProviderClass parent_class;
};

}  // namespace

G_DEFINE_TYPE(FxAlphaSrc, fx_alpha_src, TLX_TYPE_ELEMENT)
G_DEFINE_TYPE(FxAlphaTracer, fx_alpha_tracer, TLX_TYPE_TRACER)
G_DEFINE_TYPE(FxAlphaProvider, fx_alpha_provider, TLX_TYPE_DEVICE_PROVIDER)

static TlxStaticPadTemplate src_template =
    TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("video/x-fixture"));

static void fx_alpha_src_class_init(FxAlphaSrcClass *klass) {
  auto *element_class = reinterpret_cast<TlxElementClass *>(klass);
  tlx_element_class_set_static_metadata(element_class, "Alpha fixture source", "Source/Video",
                                        "Produces nothing, for registry tests", "Telixa developers");
  // Comes after the four standard texts, so registry_test.cc finds it as the fifth metadata key,
  // at index 4.
  tlx_element_class_add_static_metadata(element_class, "extra-key", "extra value");
  // The template is passed by address; it has static storage and so stays valid as long as the
  // module is loaded.
  tlx_element_class_add_static_pad_template(element_class, &src_template);
}
static void fx_alpha_src_init(FxAlphaSrc * /*self*/) {}

static void fx_alpha_tracer_class_init(FxAlphaTracerClass * /*klass*/) {}
static void fx_alpha_tracer_init(FxAlphaTracer * /*self*/) {}

static void fx_alpha_provider_class_init(FxAlphaProviderClass *klass) {
  tlx_device_provider_class_set_static_metadata(reinterpret_cast<TlxDeviceProviderClass *>(klass),
                                                "Alpha fixture devices", "Source/Video", "Lists nothing",
                                                "Telixa developers");
}
static void fx_alpha_provider_init(FxAlphaProvider * /*self*/) {}

// Makes no suggestion for any data, so the type finder can be registered and described but never
// recognises a stream.
static void find_nothing(TlxTypeFind * /*find*/, gpointer /*data*/) {}

static gboolean plugin_init(TlxPlugin *plugin) {
  // One note of each severity. The registry test reads the warning back from the plug-in's
  // description, so its text must match there.
  tlx_plugin_add_status_info(plugin, "alpha is a fixture");
  tlx_plugin_add_status_warning(plugin, "alpha does nothing");
  tlx_plugin_add_status_error(plugin, "alpha is not for production");
  TlxCaps *caps = tlx_caps_from_string("video/x-fixture");
  // The result is kept instead of returned at once, because caps must be released below even if a
  // registration fails and cuts the chain short. The ranks differ, so the test would notice one
  // that ended up on the wrong feature; the tracer and the dynamic type take none and are expected
  // to have TLX_RANK_NONE. The list "fxa,fxb" is read back as two extensions.
  gboolean ok = tlx_element_register(plugin, "fxalphasrc", TLX_RANK_PRIMARY, fx_alpha_src_get_type()) &&
                tlx_type_find_register(plugin, "fxalpha-typefind", TLX_RANK_SECONDARY, find_nothing, "fxa,fxb",
                                       caps, nullptr, nullptr) &&
                tlx_tracer_register(plugin, "fxalphatracer", fx_alpha_tracer_get_type()) &&
                tlx_device_provider_register(plugin, "fxalphaprovider", TLX_RANK_MARGINAL,
                                             fx_alpha_provider_get_type()) &&
                tlx_dynamic_type_register(plugin, fx_alpha_src_get_type());
  // Drops the reference that tlx_caps_from_string() gave this function, on success and failure
  // alike.
  tlx_mini_object_unref(TLX_MINI_OBJECT_CAST(caps));
  return ok;
}

// The release date carries a time of day here, and the registry test expects the string back
// unchanged.
TLX_PLUGIN_DEFINE_WITH_DATE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "fixture-alpha", "Alpha fixture plug-in",
                            plugin_init, "1.28.8", "LGPL", "telixa-fixtures", "Telixa fixtures",
                            "https://telixa.invalid/", "2026-12-01T10:00Z")
