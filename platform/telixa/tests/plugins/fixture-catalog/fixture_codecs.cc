// A plug-in of codec-like elements for the install information: a demuxer,
// a depayloader, an encoder, a parser without a sink template, an element
// without a klass, and URI sinks and sources.
#include <tlx/tlx.h>

namespace {

// Carries no state of its own: all types made from the table share this layout, and what sets them
// apart hangs on the GType.
struct FxCodec {
  TlxElement element;
};
struct FxCodecClass {
  TlxElementClass parent_class;
};

// One element type per entry of this table; the class data selects it.
struct CodecSpec {
  const char *factory;
  // Must be unique in the process, as GType names are. It doubles as the element's long name.
  const char *type_name;
  const char *klass;  // NULL: the class sets no klass
  // A null name_template, as NO_TEMPLATE gives, means the class gets no such template.
  TlxStaticPadTemplate sink;
  TlxStaticPadTemplate src;
  TlxURIType uri_type;
  // NULL leaves the URI handler interface off the type, and uri_type is then unused. An empty
  // list, as in kNoProtocols, still adds the interface, but with no protocol to offer.
  const gchar *const *protocols;
};

const gchar *const kOutProtocols[] = {"fxout", "fxsave", nullptr};
const gchar *const kInProtocols[] = {"fxin", nullptr};
const gchar *const kNoProtocols[] = {nullptr};

#define NO_TEMPLATE {nullptr, TLX_PAD_UNKNOWN, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(nullptr)}
#define SINK(caps) {"sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(caps)}
#define SRC(caps) {"src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(caps)}

// Entries must live as long as the process: the types keep pointers to them as class data and as
// type data, and the templates are passed by address.
CodecSpec kCodecs[] = {
    {"fxdemux", "FxDemux", "Codec/Demuxer", SINK("video/x-fxcontainer, width=(int)640, height=(int)480, "
                                                 "framerate=(fraction)25/1, profile=(string)main; "
                                                 "audio/x-fxcontainer, rate=(int)44100, channels=(int)2"),
     SRC("ANY"), TLX_URI_UNKNOWN, nullptr},
    {"fxdepay", "FxDepay", "Codec/Depayloader/Network/RTP", SINK("application/x-rtp, clock-rate=(int)90000, "
                                                                  "encoding-name=(string)FXV"),
     SRC("video/x-fxv"), TLX_URI_UNKNOWN, nullptr},
    {"fxenc", "FxEnc", "Codec/Encoder/Video", SINK("video/x-raw"),
     SRC("video/x-fxv, width=(int)[ 1, 4096 ], pixel-aspect-ratio=(fraction)1/1, stream-format=(string)byte-stream"),
     TLX_URI_UNKNOWN, nullptr},
    {"fxparse", "FxParse", "Codec/Parser/Video", NO_TEMPLATE, SRC("video/x-fxv"), TLX_URI_UNKNOWN, nullptr},
    {"fxnoklass", "FxNoKlass", nullptr, NO_TEMPLATE, NO_TEMPLATE, TLX_URI_UNKNOWN, nullptr},
    {"fxurisink", "FxUriSink", "Sink/File", SINK("ANY"), NO_TEMPLATE, TLX_URI_SINK, kOutProtocols},
    {"fxurisrc", "FxUriSrc", "Source/File", NO_TEMPLATE, SRC("ANY"), TLX_URI_SRC, kInProtocols},
    {"fxbareurisink", "FxBareUriSink", "Sink/Network", SINK("ANY"), NO_TEMPLATE, TLX_URI_SINK, kNoProtocols},
};

// The type data is looked up on exactly this type, not on its parents. For a type that
// register_codec did not make the result is NULL, which the two callers below would dereference.
const CodecSpec *spec_of(GType type) {
  return static_cast<const CodecSpec *>(g_type_get_qdata(type, g_quark_from_static_string("fx-codec-spec")));
}

// The interface passes a GType and no instance, so the answer has to be found through the type.
TlxURIType get_uri_type(GType type) { return spec_of(type)->uri_type; }
const gchar *const *get_protocols(GType type) { return spec_of(type)->protocols; }

void uri_handler_init(gpointer iface, gpointer) {
  auto *i = static_cast<TlxURIHandlerInterface *>(iface);
  i->get_type = get_uri_type;
  i->get_protocols = get_protocols;
}

// Runs when a class is first needed, not when its type is registered. The data argument is the
// class_data that register_codec stored, which lets one function serve every entry.
void codec_class_init(gpointer klass, gpointer data) {
  auto *spec = static_cast<CodecSpec *>(data);
  auto *element_class = static_cast<TlxElementClass *>(klass);
  if (spec->klass != nullptr) {
    tlx_element_class_set_static_metadata(element_class, spec->type_name, spec->klass, "A codec fixture",
                                          "Telixa developers");
  } else {
    // Sets a single key, so the klass stays unset, which a call to the function above could not
    // express.
    tlx_element_class_add_static_metadata(element_class, "long-name", spec->type_name);  // and no klass
  }
  if (spec->sink.name_template != nullptr) tlx_element_class_add_static_pad_template(element_class, &spec->sink);
  if (spec->src.name_template != nullptr) tlx_element_class_add_static_pad_template(element_class, &spec->src);
}

// The info struct may be local, since GLib copies what it needs from it. The spec is attached
// before the type is returned, so the URI functions can answer as soon as plugin_init registers
// the element.
GType register_codec(CodecSpec *spec) {
  GTypeInfo info = {};
  info.class_size = sizeof(FxCodecClass);
  info.class_init = codec_class_init;
  info.class_data = spec;
  info.instance_size = sizeof(FxCodec);
  GType type = g_type_register_static(TLX_TYPE_ELEMENT, spec->type_name, &info, GTypeFlags(0));
  g_type_set_qdata(type, g_quark_from_static_string("fx-codec-spec"), spec);
  if (spec->protocols != nullptr) {
    const GInterfaceInfo uri = {uri_handler_init, nullptr, nullptr};
    g_type_add_interface_static(type, TLX_TYPE_URI_HANDLER, &uri);
  }
  return type;
}

}  // namespace

// Stops at the first element that fails to register and reports the plug-in as failed.
static gboolean plugin_init(TlxPlugin *plugin) {
  for (CodecSpec &spec : kCodecs) {
    GType type = register_codec(&spec);
    if (!tlx_element_register(plugin, spec.factory, TLX_RANK_SECONDARY, type)) return FALSE;
  }
  return TRUE;
}

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "fixture-codecs", "Codec fixture plug-in", plugin_init,
                  "1.28.8", "LGPL", "telixa-fixtures", "Telixa fixtures", "https://codecs.docs.telixa.invalid/")
