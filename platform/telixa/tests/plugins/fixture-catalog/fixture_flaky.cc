// A plug-in that fails to initialise when TLX_FIXTURE_FAIL is set, so a
// registry built without the variable has features (an element with the
// plug-in's own name, a type finder, a tracer) that no longer load with it.
#include <tlx/tlx.h>

namespace {
struct FxFlaky {
  TlxElement element;
};
struct FxFlakyClass {
  TlxElementClass parent_class;
};
struct FxFlakyTracer {
  TlxTracer tracer;
};
struct FxFlakyTracerClass {
  TlxTracerClass parent_class;
};
void find_nothing(TlxTypeFind *, gpointer) {}
}  // namespace

G_DEFINE_TYPE(FxFlaky, fx_flaky, TLX_TYPE_ELEMENT)
G_DEFINE_TYPE(FxFlakyTracer, fx_flaky_tracer, TLX_TYPE_TRACER)

static void fx_flaky_tracer_class_init(FxFlakyTracerClass *) {}
static void fx_flaky_tracer_init(FxFlakyTracer *) {}

static void fx_flaky_class_init(FxFlakyClass *klass) {
  tlx_element_class_set_static_metadata(reinterpret_cast<TlxElementClass *>(klass), "Flaky element", "Generic",
                                        "Loads only sometimes", "Telixa developers");
}
static void fx_flaky_init(FxFlaky *) {}

static gboolean plugin_init(TlxPlugin *plugin) {
  if (g_getenv("TLX_FIXTURE_FAIL") != nullptr) {
    return FALSE;
  }
  return tlx_element_register(plugin, "fxflaky", TLX_RANK_NONE, fx_flaky_get_type()) &&
         tlx_type_find_register(plugin, "fxflaky-typefind", TLX_RANK_NONE, find_nothing, nullptr, nullptr, nullptr,
                                nullptr) &&
         tlx_tracer_register(plugin, "fxflaky-tracer", fx_flaky_tracer_get_type());
}

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "fxflaky", "Flaky fixture plug-in", plugin_init, "1.0.0",
                  "LGPL", "telixa-fixtures", "Telixa fixtures", "https://telixa.invalid/")
