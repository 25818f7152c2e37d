#include "decoding.h"

#include <tlx/elementfactory.h>
#include <tlx/event.h>
#include <tlx/registry.h>

#include <algorithm>
#include <cstring>

#include "missing_plugin.h"
#include "pending_state.h"

namespace tlx::media {

namespace {

// A chain of readers and decoders longer than this is a loop.
constexpr int kMaxDepth = 8;
constexpr const char *kDepthKey = "tlx-decoding-depth";
constexpr const char *kRawTypes[] = {"audio/x-raw", "video/x-raw", "text/x-raw"};
constexpr const char *kClassWords[] = {"Demuxer", "Decoder", "Parser"};

bool is_raw(const TlxCaps *caps) {
  if (tlx_caps_is_any(caps) || tlx_caps_get_size(caps) == 0) return false;
  const gchar *name = tlx_structure_get_name(tlx_caps_get_structure(caps, 0));
  return std::any_of(std::begin(kRawTypes), std::end(kRawTypes), [&](const char *raw) { return strcmp(name, raw) == 0; });
}

bool takes(TlxElementFactory *factory, const TlxCaps *caps) {
  for (const GList *l = tlx_element_factory_get_static_pad_templates(factory); l; l = l->next) {
    auto *templ = static_cast<TlxStaticPadTemplate *>(l->data);
    if (templ->direction != TLX_PAD_SINK) continue;
    g_autoptr(TlxCaps) accepted = tlx_static_pad_template_get_caps(templ);
    if (accepted && tlx_caps_can_intersect(accepted, caps)) return true;
  }
  return false;
}

gboolean reads_caps(TlxPluginFeature *feature, gpointer data) {
  if (!TLX_IS_ELEMENT_FACTORY(feature) || tlx_plugin_feature_get_rank(feature) == TLX_RANK_NONE) return FALSE;
  auto *factory = TLX_ELEMENT_FACTORY(feature);
  const gchar *klass = tlx_element_factory_get_metadata(factory, TLX_ELEMENT_METADATA_KLASS);
  if (!klass) return FALSE;
  const bool reader = std::any_of(std::begin(kClassWords), std::end(kClassWords),
                                  [&](const char *word) { return strstr(klass, word) != nullptr; });
  return reader && takes(factory, static_cast<const TlxCaps *>(data));
}

// Factories that can take caps, highest rank first (new list).
GList *factories_for(const TlxCaps *caps) {
  GList *found = tlx_registry_feature_filter(tlx_registry_get(), reads_caps, FALSE, const_cast<TlxCaps *>(caps));
  return g_list_sort(found, tlx_plugin_feature_rank_compare_func);
}

TlxPad *first_sink_pad(TlxElement *element) {
  TLX_OBJECT_LOCK(element);
  TlxPad *pad = element->sinkpads ? TLX_PAD(tlx_object_ref(element->sinkpads->data)) : nullptr;
  TLX_OBJECT_UNLOCK(element);
  return pad;
}

GList *src_pads(TlxElement *element) {
  TLX_OBJECT_LOCK(element);
  GList *pads = nullptr;
  for (GList *l = element->srcpads; l; l = l->next) pads = g_list_prepend(pads, tlx_object_ref(l->data));
  TLX_OBJECT_UNLOCK(element);
  return g_list_reverse(pads);
}

int depth_of(gpointer object) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(object), kDepthKey)); }

}  // namespace

Decoding::Decoding(TlxBin *bin) : bin_(bin) {
  g_mutex_init(&lock_);
  typefind_ = tlx_element_factory_make("typefind", nullptr);
  if (!typefind_) return;
  tlx_bin_add(bin, typefind_);
  g_signal_connect(typefind_, "have-type", G_CALLBACK(on_have_type), this);
  entry_catcher_ = tlx_pad_new("before-type", TLX_PAD_SINK);
  tlx_object_ref_sink(entry_catcher_);
  tlx_pad_set_event_function_full(entry_catcher_, on_untyped_event, this, nullptr);
  tlx_pad_set_chain_function_full(entry_catcher_, on_waiting_chain, this, nullptr);
  tlx_pad_set_active(entry_catcher_, TRUE);
  catch_untyped();
}

// Until typefind knows the type, its pad leads to a pad of ours: an empty
// stream ends there, which no sink would otherwise hear of.
void Decoding::catch_untyped() {
  TlxPad *src = tlx_element_get_static_pad(typefind_, "src");
  if (!tlx_pad_is_linked(src)) tlx_pad_link(src, entry_catcher_);
  tlx_object_unref(src);
}

gboolean Decoding::on_untyped_event(TlxPad *catcher, TlxObject *, TlxEvent *event) {
  auto *self = static_cast<Decoding *>(catcher->eventdata);
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_EOS) {
    TLX_ELEMENT_ERROR(self->bin_, STREAM, FAILED, ("Stream contains no data."),
                      ("the stream ended before its type was known"));
    abort_waiting_state_changes(TLX_ELEMENT(self->bin_));
  }
  tlx_event_unref(event);
  return TRUE;
}

Decoding::~Decoding() {
  if (entry_catcher_) release_relay(entry_catcher_);
  for (TlxPad *pad : waiting_) tlx_object_unref(pad);
  for (TlxPad *relay : relays_) release_relay(relay);
  g_mutex_clear(&lock_);
}

bool Decoding::check_entry() {
  if (typefind_) return true;
  tlx_element_post_message(TLX_ELEMENT(bin_), missing_element_message(TLX_OBJECT(bin_), "typefind"));
  TLX_ELEMENT_ERROR(bin_, CORE, FAILED, ("The \"typefind\" element is missing: no stream can be decoded."), (NULL));
  return false;
}

void Decoding::reset() {
  g_mutex_lock(&lock_);
  std::vector<TlxElement *> plugged;
  plugged.swap(plugged_);
  std::vector<TlxPad *> exposed;
  exposed.swap(exposed_);
  std::vector<TlxPad *> waiting;
  waiting.swap(waiting_);
  std::vector<TlxPad *> relays;
  relays.swap(relays_);
  next_pad_ = 0;
  readers_done_ = done_said_ = false;
  g_mutex_unlock(&lock_);
  for (TlxPad *pad : exposed) tlx_element_remove_pad(TLX_ELEMENT(bin_), pad);
  for (TlxElement *element : plugged) {
    tlx_element_set_state(element, TLX_STATE_NULL);
    tlx_bin_remove(bin_, element);
  }
  for (TlxPad *pad : waiting) tlx_object_unref(pad);
  for (TlxPad *relay : relays) release_relay(relay);
  if (typefind_) catch_untyped();
}

void Decoding::release_relay(TlxPad *relay) {
  TlxPad *peer = tlx_pad_get_peer(relay);
  if (peer) {
    tlx_pad_unlink(peer, relay);
    tlx_object_unref(peer);
  }
  tlx_pad_set_active(relay, FALSE);
  tlx_object_unref(relay);
}

void Decoding::on_have_type(TlxElement *typefind, guint, TlxCaps *caps, gpointer data) {
  auto *self = static_cast<Decoding *>(data);
  TlxPad *src = tlx_element_get_static_pad(typefind, "src");
  tlx_pad_unlink(src, self->entry_catcher_);
  self->plug(src, caps, 0);
  tlx_object_unref(src);
}

void Decoding::plug(TlxPad *pad, TlxCaps *caps, int depth) {
  if (is_raw(caps)) {
    expose(pad, caps);
    if (depth == 0) on_no_more_pads(nullptr, this);
    return;
  }
  GList *factories = depth < kMaxDepth ? factories_for(caps) : nullptr;
  bool plugged = false;
  for (GList *l = factories; l && !plugged; l = l->next) plugged = try_factory(pad, TLX_ELEMENT_FACTORY(l->data), depth);
  tlx_plugin_feature_list_free(factories);
  if (!plugged) nothing_fits(caps, depth);
}

bool Decoding::try_factory(TlxPad *pad, TlxElementFactory *factory, int depth) {
  TlxElement *element = tlx_element_factory_create(factory, nullptr);
  if (!element) return false;
  tlx_object_ref_sink(element);
  g_object_set_data(G_OBJECT(element), kDepthKey, GINT_TO_POINTER(depth + 1));
  TlxPad *sink = first_sink_pad(element);
  bool linked = sink && tlx_bin_add(bin_, element);
  if (linked) linked = tlx_pad_link(pad, sink) == TLX_PAD_LINK_OK;
  if (sink) tlx_object_unref(sink);
  if (!linked) {
    if (TLX_OBJECT_PARENT(element)) tlx_bin_remove(bin_, element);
    tlx_object_unref(element);
    return false;
  }
  g_mutex_lock(&lock_);
  plugged_.push_back(element);
  g_mutex_unlock(&lock_);
  g_signal_connect(element, "pad-added", G_CALLBACK(on_pad_added), this);
  g_signal_connect(element, "no-more-pads", G_CALLBACK(on_no_more_pads), this);
  tlx_element_sync_state_with_parent(element);
  GList *pads = src_pads(element);
  for (GList *l = pads; l; l = l->next) new_pad(TLX_PAD(l->data), depth + 1);
  g_list_free_full(pads, tlx_object_unref);
  // A reader of fixed pads only (a parser) has added all it ever will.
  bool fixed_pads_only = true;
  for (GList *l = tlx_element_class_get_pad_template_list(TLX_ELEMENT_GET_CLASS(element)); l; l = l->next) {
    auto *templ = static_cast<TlxPadTemplate *>(l->data);
    if (templ->direction == TLX_PAD_SRC && templ->presence != TLX_PAD_ALWAYS) fixed_pads_only = false;
  }
  tlx_object_unref(element);
  if (fixed_pads_only) on_no_more_pads(element, this);
  return true;
}

void Decoding::on_pad_added(TlxElement *element, TlxPad *pad, gpointer data) {
  if (!TLX_PAD_IS_SRC(pad)) return;
  static_cast<Decoding *>(data)->new_pad(pad, depth_of(element));
}

void Decoding::new_pad(TlxPad *pad, int depth) {
  g_autoptr(TlxCaps) caps = tlx_pad_get_current_caps(pad);
  if (caps) {
    plug(pad, caps, depth);
  } else {
    wait_for_caps(pad, depth);
  }
}

// A pad without caps yet is linked to a pad of our own that takes the
// caps event; the reader's pad then gives its kept events to whatever it
// is linked to next.
void Decoding::wait_for_caps(TlxPad *pad, int depth) {
  TlxPad *catcher = tlx_pad_new("waiting", TLX_PAD_SINK);
  tlx_object_ref_sink(catcher);
  g_object_set_data(G_OBJECT(catcher), kDepthKey, GINT_TO_POINTER(depth));
  tlx_pad_set_event_function_full(catcher, on_waiting_event, this, nullptr);
  tlx_pad_set_chain_function_full(catcher, on_waiting_chain, this, nullptr);
  tlx_pad_set_active(catcher, TRUE);
  g_mutex_lock(&lock_);
  waiting_.push_back(catcher);
  g_mutex_unlock(&lock_);
  tlx_pad_link(pad, catcher);
}

TlxFlowReturn Decoding::on_waiting_chain(TlxPad *, TlxObject *, TlxBuffer *buffer) {
  // Data before caps has no type to be read as.
  tlx_buffer_unref(buffer);
  return TLX_FLOW_NOT_NEGOTIATED;
}

gboolean Decoding::on_waiting_event(TlxPad *catcher, TlxObject *, TlxEvent *event) {
  auto *self = static_cast<Decoding *>(catcher->eventdata);
  if (TLX_EVENT_TYPE(event) != TLX_EVENT_CAPS) {
    tlx_event_unref(event);
    return TRUE;
  }
  TlxCaps *caps = nullptr;
  tlx_event_parse_caps(event, &caps);
  TlxPad *pad = tlx_pad_get_peer(catcher);
  if (pad) {
    tlx_pad_unlink(pad, catcher);
    self->plug(pad, caps, depth_of(catcher));
    tlx_object_unref(pad);
  }
  g_mutex_lock(&self->lock_);
  auto at = std::find(self->waiting_.begin(), self->waiting_.end(), catcher);
  const bool owned = at != self->waiting_.end();
  if (owned) self->waiting_.erase(at);
  g_mutex_unlock(&self->lock_);
  tlx_event_unref(event);
  if (owned) tlx_object_unref(catcher);
  self->maybe_done();
  return TRUE;
}

// The bin's pad for a raw stream is a plain source pad fed by a sink pad
// of ours without a parent, linked to the reader's pad: data and
// downstream events pass out, upstream events and queries pass in. (Bins
// sort their children by the elements holding their pads' peers, and a
// ghost pad's internal pad is held by the ghost pad, not by an element.)
TlxFlowReturn Decoding::on_relay_chain(TlxPad *relay, TlxObject *, TlxBuffer *buffer) {
  return tlx_pad_push(static_cast<TlxPad *>(relay->chaindata), buffer);
}

gboolean Decoding::on_relay_event(TlxPad *relay, TlxObject *, TlxEvent *event) {
  return tlx_pad_push_event(static_cast<TlxPad *>(relay->eventdata), event);
}

gboolean Decoding::on_relay_query(TlxPad *relay, TlxObject *, TlxQuery *query) {
  return tlx_pad_peer_query(static_cast<TlxPad *>(relay->querydata), query);
}

gboolean Decoding::on_exposed_event(TlxPad *exposed, TlxObject *, TlxEvent *event) {
  return tlx_pad_push_event(static_cast<TlxPad *>(exposed->eventdata), event);
}

gboolean Decoding::on_exposed_query(TlxPad *exposed, TlxObject *, TlxQuery *query) {
  return tlx_pad_peer_query(static_cast<TlxPad *>(exposed->querydata), query);
}

void Decoding::expose(TlxPad *pad, TlxCaps *caps) {
  g_mutex_lock(&lock_);
  g_autofree gchar *name = g_strdup_printf("src_%u", next_pad_++);
  g_mutex_unlock(&lock_);
  TlxPadTemplate *templ = tlx_pad_template_new("src_%u", TLX_PAD_SRC, TLX_PAD_SOMETIMES, caps);
  tlx_object_ref_sink(templ);
  TlxPad *exposed = tlx_pad_new_from_template(templ, name);
  tlx_object_unref(templ);
  TlxPad *relay = tlx_pad_new(name, TLX_PAD_SINK);
  tlx_object_ref_sink(relay);
  tlx_pad_set_chain_function_full(relay, on_relay_chain, exposed, nullptr);
  tlx_pad_set_event_function_full(relay, on_relay_event, exposed, nullptr);
  tlx_pad_set_query_function_full(relay, on_relay_query, exposed, nullptr);
  tlx_pad_set_event_function_full(exposed, on_exposed_event, relay, nullptr);
  tlx_pad_set_query_function_full(exposed, on_exposed_query, relay, nullptr);
  tlx_pad_set_active(relay, TRUE);
  tlx_pad_set_active(exposed, TRUE);
  tlx_pad_link(pad, relay);
  g_mutex_lock(&lock_);
  exposed_.push_back(exposed);
  relays_.push_back(relay);
  g_mutex_unlock(&lock_);
  tlx_element_add_pad(TLX_ELEMENT(bin_), exposed);
  send_kept_events(pad);
}

// What the reader said of the stream before its pad was linked (its start,
// caps and tags) would reach the exposed pad only with the stream's first
// data, which a reader of several streams may send long after the others
// have prerolled: whoever linked the exposed pad could not know the
// stream's tags meanwhile. Pushing one of those kept events again makes
// the pad send all of them to its new peer now, in their order and once.
// Called on the thread that feeds pad, so that no data comes in between.
void Decoding::send_kept_events(TlxPad *pad) {
  for (TlxEventType type : {TLX_EVENT_STREAM_START, TLX_EVENT_CAPS, TLX_EVENT_TAG}) {
    if (TlxEvent *kept = tlx_pad_get_sticky_event(pad, type, 0)) {
      tlx_pad_push_event(pad, kept);
      return;
    }
  }
}

void Decoding::nothing_fits(TlxCaps *caps, int depth) {
  tlx_element_post_message(TLX_ELEMENT(bin_), missing_decoder_message(TLX_OBJECT(bin_), caps));
  if (depth > 0) return;
  g_autofree gchar *type = tlx_caps_to_string(caps);
  TLX_ELEMENT_ERROR(bin_, STREAM, FAILED, ("No reader or decoder is installed for streams of this type."),
                    ("type %s", type));
  abort_waiting_state_changes(TLX_ELEMENT(bin_));
}

void Decoding::on_no_more_pads(TlxElement *, gpointer data) {
  auto *self = static_cast<Decoding *>(data);
  g_mutex_lock(&self->lock_);
  self->readers_done_ = true;
  g_mutex_unlock(&self->lock_);
  self->maybe_done();
}

// "no-more-pads" once the readers have said so and no pad waits for caps.
void Decoding::maybe_done() {
  g_mutex_lock(&lock_);
  const bool done = readers_done_ && waiting_.empty() && !done_said_;
  if (done) done_said_ = true;
  g_mutex_unlock(&lock_);
  if (done) tlx_element_no_more_pads(TLX_ELEMENT(bin_));
}

}  // namespace tlx::media
