// An older plug-in with a single element.
#include <tlx/element.h>
#include <tlx/elementfactory.h>

namespace {
// Has no pad templates, so its description consists of the metadata texts alone.
struct FxOldSink {
  TlxElement element;
};
struct FxOldSinkClass {
  TlxElementClass parent_class;
};
}  // namespace

G_DEFINE_TYPE(FxOldSink, fx_old_sink, TLX_TYPE_ELEMENT)

static void fx_old_sink_class_init(FxOldSinkClass *klass) {
  tlx_element_class_set_static_metadata(reinterpret_cast<TlxElementClass *>(klass), "Old fixture sink",
                                        "Sink/Video", "Swallows nothing", "Telixa developers");
}
static void fx_old_sink_init(FxOldSink * /*self*/) {}

static gboolean plugin_init(TlxPlugin *plugin) {
  return tlx_element_register(plugin, "fxoldsink", TLX_RANK_MARGINAL, fx_old_sink_get_type());
}

// The version is lower than that of the other fixtures on purpose of the version test: asking
// "fxoldsink" for 1.20.0 succeeds and asking for 1.28.0 fails.
TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "fixture-old", "Old fixture plug-in", plugin_init,
                  "1.20.0", "LGPL", "telixa-fixtures", "Telixa fixtures", "https://telixa.invalid/")
