/*
 * Builds a bin that, going from NULL to READY, picks a source element for the URI and links it to
 * the entry of a Decoding, which lives as long as the bin. The state change function drives this:
 * make_source runs on the way up, the Decoding is reset after PAUSED to READY, and drop_source
 * removes the source after READY to NULL. The object lock guards the stored URI, so make_source
 * works from a copy.
 */
#include "uri_decoder.h"

#include <tlx/elementfactory.h>
#include <tlx/registry.h>
#include <tlx/urihandler.h>
#include <tlx/value.h>

#include <memory>

#include "decoding.h"
#include "missing_plugin.h"

namespace {

enum { kPropZero, kPropUri, kPropSource };

TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE("src_%u", TLX_PAD_SRC, TLX_PAD_SOMETIMES, TLX_STATIC_CAPS_ANY);

// GObject hands out this struct as zeroed raw memory and runs no C++ constructors, so init and
// finalize construct and destroy the unique_ptr by hand. The parent must stay the first member,
// since the casts rely on it.
struct TlxUriDecoder {
  TlxBin parent;
  std::unique_ptr<tlx::media::Decoding> decoding;  // built in init, destroyed in finalize
  gchar *uri;            // guarded by the object lock
  TlxElement *source;    // borrowed (the bin owns it) between READY and NULL
};
struct TlxUriDecoderClass {
  TlxBinClass parent_class;
};

TlxUriDecoder *self(gpointer p) { return static_cast<TlxUriDecoder *>(p); }

// The type test comes before the cast because not every registry feature is an element factory. A
// sink for the same protocol is turned down by its URI type, and a factory without a protocol list
// never matches.
gboolean reads_protocol(TlxPluginFeature *feature, gpointer data) {
  if (!TLX_IS_ELEMENT_FACTORY(feature)) return FALSE;
  auto *factory = TLX_ELEMENT_FACTORY(feature);
  if (tlx_element_factory_get_uri_type(factory) != TLX_URI_SRC) return FALSE;
  const gchar *const *protocols = tlx_element_factory_get_uri_protocols(factory);
  return protocols && g_strv_contains(protocols, static_cast<const gchar *>(data));
}

// The highest-ranked source for the protocol, a new element or NULL.
TlxElement *source_for(const gchar *protocol) {
  GList *factories = tlx_registry_feature_filter(tlx_registry_get(), reads_protocol, FALSE,
                                                 const_cast<gchar *>(protocol));
  factories = g_list_sort(factories, tlx_plugin_feature_rank_compare_func);
  TlxElement *source = nullptr;
  // A factory that yields no element is passed over for the next in rank: if the first of three
  // gives NULL, the second is tried.
  for (GList *l = factories; l && !source; l = l->next) source = tlx_element_factory_create(TLX_ELEMENT_FACTORY(l->data), nullptr);
  tlx_plugin_feature_list_free(factories);
  return source;
}

// Makes the source for the URI and links it to the decoding; false after
// posting an error.
bool make_source(TlxUriDecoder *dec) {
  TLX_OBJECT_LOCK(dec);
  // A copy, because setting the property frees the old string; the lock is released before errors
  // are posted or elements made.
  g_autofree gchar *uri = g_strdup(dec->uri);
  TLX_OBJECT_UNLOCK(dec);
  if (!uri || !tlx_uri_is_valid(uri)) {
    TLX_ELEMENT_ERROR(dec, RESOURCE, NOT_FOUND, ("Invalid URI \"%s\".", uri ? uri : "(NULL)"), (NULL));
    return false;
  }
  g_autofree gchar *protocol = tlx_uri_get_protocol(uri);
  TlxElement *source = source_for(protocol);
  if (!source) {
    // Posted ahead of the error, so an application that stops at the error has already been sent
    // it.
    tlx_element_post_message(TLX_ELEMENT(dec), tlx::media::missing_uri_source_message(TLX_OBJECT(dec), protocol));
    TLX_ELEMENT_ERROR(dec, CORE, FAILED, ("No URI handler implemented for \"%s\".", protocol), ("uri %s", uri));
    return false;
  }
  g_autoptr(GError) error = nullptr;
  // Takes over the floating reference, so that the unref on the failure path frees the element;
  // after a successful add the bin holds its own and this one is given up.
  tlx_object_ref_sink(source);
  if (!tlx_uri_handler_set_uri(TLX_URI_HANDLER(source), uri, &error)) {
    TLX_ELEMENT_ERROR(dec, RESOURCE, NOT_FOUND, ("Could not read \"%s\": %s", uri, error ? error->message : "bad URI"),
                      (NULL));
    tlx_object_unref(source);
    return false;
  }
  tlx_bin_add(TLX_BIN(dec), source);
  dec->source = source;
  tlx_object_unref(source);
  // On a failed link the source stays in the bin with dec->source set, and the caller removes it
  // with drop_source.
  if (!tlx_element_link(source, dec->decoding->entry())) {
    TLX_ELEMENT_ERROR(dec, CORE, PAD, ("The source of \"%s\" could not be linked.", uri), (NULL));
    return false;
  }
  return true;
}

// Does nothing without a source, so it may be called whether or not make_source got as far as
// adding one.
void drop_source(TlxUriDecoder *dec) {
  if (!dec->source) return;
  tlx_bin_remove(TLX_BIN(dec), dec->source);
  dec->source = nullptr;
}

}  // namespace

G_DEFINE_TYPE(TlxUriDecoder, tlx_uri_decoder, TLX_TYPE_BIN)

static TlxStateChangeReturn uri_decoder_change_state(TlxElement *element, TlxStateChange transition) {
  TlxUriDecoder *dec = self(element);
  if (transition == TLX_STATE_CHANGE_NULL_TO_READY) {
    // A source can be left over when an earlier attempt passed make_source but then failed in the
    // parent class.
    drop_source(dec);
    if (!dec->decoding->check_entry() || !make_source(dec)) {
      drop_source(dec);
      return TLX_STATE_CHANGE_FAILURE;
    }
  }
  TlxStateChangeReturn ret = TLX_ELEMENT_CLASS(tlx_uri_decoder_parent_class)->change_state(element, transition);
  // Both teardown steps wait until the parent class has handled the transition, and run whatever
  // it returned.
  if (transition == TLX_STATE_CHANGE_PAUSED_TO_READY) dec->decoding->reset();
  if (transition == TLX_STATE_CHANGE_READY_TO_NULL) drop_source(dec);
  return ret;
}

static void tlx_uri_decoder_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  TlxUriDecoder *dec = self(object);
  if (prop_id != kPropUri) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  TLX_OBJECT_LOCK(dec);
  g_free(dec->uri);
  dec->uri = g_value_dup_string(value);
  TLX_OBJECT_UNLOCK(dec);
}

static void tlx_uri_decoder_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  TlxUriDecoder *dec = self(object);
  TLX_OBJECT_LOCK(dec);
  switch (prop_id) {
    case kPropUri: g_value_set_string(value, dec->uri); break;
    // NULL while no source exists; the value takes its own reference, so the element stays valid
    // for the reader after drop_source.
    case kPropSource: g_value_set_object(value, dec->source); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  TLX_OBJECT_UNLOCK(dec);
}

static void tlx_uri_decoder_finalize(GObject *object) {
  std::destroy_at(&self(object)->decoding);
  g_free(self(object)->uri);
  G_OBJECT_CLASS(tlx_uri_decoder_parent_class)->finalize(object);
}

static void tlx_uri_decoder_class_init(TlxUriDecoderClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_uri_decoder_set_property;
  gobject_class->get_property = tlx_uri_decoder_get_property;
  gobject_class->finalize = tlx_uri_decoder_finalize;
  g_object_class_install_property(
      gobject_class, kPropUri,
      g_param_spec_string("uri", "URI", "The URI to decode", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | TLX_PARAM_MUTABLE_READY)));
  g_object_class_install_property(
      gobject_class, kPropSource,
      g_param_spec_object("source", "Source", "The element reading the URI", TLX_TYPE_ELEMENT,
                          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  element_class->change_state = uri_decoder_change_state;
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "URI decoder bin", "Generic/Bin/Decoder",
                                 "Reads a URI and decodes it into its raw audio, video and text streams",
                                 "The Telixa developers");
}

static void tlx_uri_decoder_init(TlxUriDecoder *dec) {
  std::construct_at(&dec->decoding, std::make_unique<tlx::media::Decoding>(TLX_BIN(dec)));
  // There is no source child before READY, so the bin itself is flagged as a source from the
  // start.
  TLX_OBJECT_FLAG_SET(dec, TLX_ELEMENT_FLAG_SOURCE);
}
