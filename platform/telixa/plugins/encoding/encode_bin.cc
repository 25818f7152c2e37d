// "encodebin" (encode_bin.h): the choice of elements for a profile and the
// chain built for each request pad.
#include "encode_bin.h"

#include <tlx/elementfactory.h>
#include <tlx/ghostpad.h>
#include <tlx/pbutils/encoding_profile.h>
#include <tlx/pbutils/missing_plugins.h>
#include <tlx/registry.h>
#include <tlx/value.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace {

// GObject reserves property id 0, so the real ids start at 1.
enum { kPropZero, kPropProfile };

// request_pad compares the template's name with "audio_%u" to tell audio from video, so a change
// of this name has to be made there as well.
TlxStaticPadTemplate audio_template =
    TLX_STATIC_PAD_TEMPLATE("audio_%u", TLX_PAD_SINK, TLX_PAD_REQUEST, TLX_STATIC_CAPS("audio/x-raw"));
TlxStaticPadTemplate video_template =
    TLX_STATIC_PAD_TEMPLATE("video_%u", TLX_PAD_SINK, TLX_PAD_REQUEST, TLX_STATIC_CAPS("video/x-raw"));
TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);

// The order here is the order in the chain: the sink pad of the first name becomes the target of
// the request pad.
constexpr const char *kAudioConverters[] = {"audioformat", "resample"};
constexpr const char *kVideoConverters[] = {"videoformat", "videosize", "framerate"};

bool is_raw(const TlxCaps *caps) {
  // ANY and empty caps have no first structure to look at, so they are answered before structure 0
  // is read. Only that first structure decides: "audio/x-raw" is raw, "audio/mpeg" is not.
  if (tlx_caps_is_any(caps) || tlx_caps_get_size(caps) == 0) return false;
  return g_str_has_suffix(tlx_structure_get_name(tlx_caps_get_structure(caps, 0)), "/x-raw");
}

std::string caps_text(const TlxCaps *caps) {
  g_autofree gchar *text = tlx_caps_to_string(caps);
  return text;
}

// The filter callback gets a single pointer, so both conditions travel in one struct. It borrows
// its pointers and lives on the stack of best_factory for the length of the search.
struct FactoryWanted {
  const char *klass_word;  // "Encoder" or "Muxer"
  const TlxCaps *output;
};

// Reads the static pad templates, so no element has to be created for the test. An intersection is
// enough: a template wider than caps matches too, which is why build_chain puts a capsfilter
// behind the encoder.
bool makes(TlxElementFactory *factory, const TlxCaps *caps) {
  for (const GList *l = tlx_element_factory_get_static_pad_templates(factory); l; l = l->next) {
    auto *templ = static_cast<TlxStaticPadTemplate *>(l->data);
    if (templ->direction != TLX_PAD_SRC) continue;
    g_autoptr(TlxCaps) made = tlx_static_pad_template_get_caps(templ);
    if (made && tlx_caps_can_intersect(made, caps)) return true;
  }
  return false;
}

gboolean is_wanted(TlxPluginFeature *feature, gpointer data) {
  // Rank NONE keeps a factory out of automatic choice. It matters for this bin as well: its own
  // class text contains "Encoder" and its "src" template is ANY, so at a higher rank it would
  // match here.
  if (!TLX_IS_ELEMENT_FACTORY(feature) || tlx_plugin_feature_get_rank(feature) == TLX_RANK_NONE) return FALSE;
  auto *factory = TLX_ELEMENT_FACTORY(feature);
  const auto *wanted = static_cast<const FactoryWanted *>(data);
  const gchar *klass = tlx_element_factory_get_metadata(factory, TLX_ELEMENT_METADATA_KLASS);
  // The class text is searched for the word anywhere, so "Codec/Encoder/Video" matches "Encoder".
  return klass && strstr(klass, wanted->klass_word) && makes(factory, wanted->output);
}

// The highest-ranked factory of the class whose output can be caps: a new
// reference, or NULL.
TlxElementFactory *best_factory(const char *klass_word, const TlxCaps *output) {
  FactoryWanted wanted{klass_word, output};
  GList *found = tlx_registry_feature_filter(tlx_registry_get(), is_wanted, FALSE, &wanted);
  found = g_list_sort(found, tlx_plugin_feature_rank_compare_func);
  // The winner gets its own reference before the list is freed, because freeing the list drops the
  // references it holds.
  TlxElementFactory *best = found ? TLX_ELEMENT_FACTORY(tlx_object_ref(found->data)) : nullptr;
  tlx_plugin_feature_list_free(found);
  return best;
}

// One stream chain: its profile and the capsfilter that carries its
// restriction.
struct Stream {
  TlxEncodingProfile *profile;  // borrowed from the bin's profile
  TlxElement *restriction;      // borrowed, the bin holds it
};

// Holds the bin's logic apart from the GObject glue at the end. prepare and request_pad both lead
// to the same check and the same muxer, whichever comes first; each successful request then adds
// one entry to streams_, and those entries are what later requests are counted against.
class EncodeBin {
 public:
  explicit EncodeBin(TlxBin *bin);
  ~EncodeBin();
  EncodeBin(const EncodeBin &) = delete;
  EncodeBin &operator=(const EncodeBin &) = delete;

  void set_profile(TlxEncodingProfile *profile);
  TlxEncodingProfile *profile();  // new reference or NULL
  bool prepare();
  TlxPad *request_pad(TlxPadTemplate *templ);
  // Before the bin drops its children: no restriction change may reach a
  // capsfilter that is gone.
  void forget_streams();

 private:
  // The helpers from here to end_pad_for that use the guarded members run with lock_ already held
  // by prepare or request_pad. They read profile_ directly, since profile() would lock the same
  // non-recursive mutex again.
  bool check_renderable();
  bool ensure_muxer();
  TlxEncodingProfile *take_stream_profile(GType kind);
  TlxElement *make(const char *factory);
  TlxPad *build_chain(TlxEncodingProfile *profile, bool audio);
  TlxPad *end_pad_for(const TlxCaps *caps);
  bool fail(const std::string &message, const TlxCaps *missing = nullptr);
  static void on_restriction(GObject *object, GParamSpec *, gpointer data);

  TlxBin *bin_;
  TlxPad *srcpad_;  // the ghost "src", borrowed
  std::mutex lock_;  // guards what follows; pads are requested from streaming threads
  TlxEncodingProfile *profile_ = nullptr;  // owned
  TlxElement *muxer_ = nullptr;            // borrowed, the bin holds it
  std::vector<Stream> streams_;
  // These only count up, so a pad name is not handed out twice by one bin.
  unsigned pads_[2] = {0, 0};  // audio, video pads made
};

EncodeBin::EncodeBin(TlxBin *bin) : bin_(bin) {
  // The ghost pad exists from the start, so "src" can be linked before there is anything behind
  // it. Its target comes later, from ensure_muxer with a container or from build_chain without
  // one.
  srcpad_ = tlx_ghost_pad_new_no_target("src", TLX_PAD_SRC);
  tlx_element_add_pad(TLX_ELEMENT(bin), srcpad_);
}

EncodeBin::~EncodeBin() {
  // Disconnecting needs the stream profiles, which are borrowed from profile_, so it comes before
  // the unref. After a dispose the list is already empty and this does nothing.
  forget_streams();
  if (profile_) g_object_unref(profile_);
}

void EncodeBin::forget_streams() {
  std::lock_guard guard(lock_);
  // The handler is found by its data, the capsfilter given when it was connected. Two streams that
  // share one profile have two handlers on it, and each entry removes its own.
  for (const Stream &s : streams_) g_signal_handlers_disconnect_by_data(s.profile, s.restriction);
  streams_.clear();
}

// The bin keeps a reference of its own. NULL leaves it without a profile, which prepare and
// request_pad answer with an error.
void EncodeBin::set_profile(TlxEncodingProfile *profile) {
  std::lock_guard guard(lock_);
  if (profile_) g_object_unref(profile_);
  profile_ = profile ? TLX_ENCODING_PROFILE(g_object_ref(profile)) : nullptr;
}

TlxEncodingProfile *EncodeBin::profile() {
  std::lock_guard guard(lock_);
  return profile_ ? TLX_ENCODING_PROFILE(g_object_ref(profile_)) : nullptr;
}

// The result is false in every case, so a caller can report and return in one statement. The
// missing-element message is posted ahead of the error, and only when the caller passes the caps
// that nothing can write.
bool EncodeBin::fail(const std::string &message, const TlxCaps *missing) {
  if (missing) tlx_element_post_message(TLX_ELEMENT(bin_), tlx_missing_encoder_message_new(TLX_ELEMENT(bin_), missing));
  TLX_ELEMENT_ERROR(bin_, CORE, FAILED, ("%s", message.c_str()), (NULL));
  return false;
}

// Every stream profile has an encoder (or is raw), and the container a
// muxer: otherwise the error names the first format that has none.
bool EncodeBin::check_renderable() {
  if (!profile_) return fail("no encoding profile");
  const bool container = TLX_IS_ENCODING_CONTAINER_PROFILE(profile_);
  // Borrowed pointers: a container lists its children, and a bare profile is its own single
  // stream, so one loop serves both.
  std::vector<TlxEncodingProfile *> streams;
  if (container) {
    for (const GList *l = tlx_encoding_container_profile_get_profiles(TLX_ENCODING_CONTAINER_PROFILE(profile_)); l;
         l = l->next) {
      streams.push_back(TLX_ENCODING_PROFILE(l->data));
    }
  } else {
    streams.push_back(profile_);
  }
  for (TlxEncodingProfile *stream : streams) {
    g_autoptr(TlxCaps) format = tlx_encoding_profile_get_format(stream);
    // A raw stream goes out as the converters leave it and needs no encoder.
    if (is_raw(format)) continue;
    g_autoptr(TlxElementFactory) encoder = best_factory("Encoder", format);
    if (!encoder) return fail("no encoder for " + caps_text(format), format);
  }
  if (container) {
    g_autoptr(TlxCaps) format = tlx_encoding_profile_get_format(profile_);
    g_autoptr(TlxElementFactory) muxer = best_factory("Muxer", format);
    if (!muxer) return fail("no muxer for " + caps_text(format), format);
  }
  return true;
}

bool EncodeBin::ensure_muxer() {
  // Calling this again is harmless: an existing muxer is kept, and a profile without a container
  // succeeds with muxer_ still NULL. build_chain reads that NULL as "the chain ends at src".
  if (muxer_ || !TLX_IS_ENCODING_CONTAINER_PROFILE(profile_)) return true;
  g_autoptr(TlxCaps) format = tlx_encoding_profile_get_format(profile_);
  g_autoptr(TlxElementFactory) factory = best_factory("Muxer", format);
  if (!factory) return fail("no muxer for " + caps_text(format), format);
  muxer_ = tlx_element_factory_create(factory, nullptr);
  tlx_bin_add(bin_, muxer_);
  g_autoptr(TlxPad) out = tlx_element_get_static_pad(muxer_, "src");
  tlx_ghost_pad_set_target(TLX_GHOST_PAD(srcpad_), out);
  // The bin may already be past NULL when a pad request gets here first, so the new muxer is
  // brought to the bin's state.
  tlx_element_sync_state_with_parent(muxer_);
  return true;
}

bool EncodeBin::prepare() {
  std::lock_guard guard(lock_);
  // The muxer is made only after the whole profile has passed, so a refused profile adds no
  // element to the bin.
  return check_renderable() && ensure_muxer();
}

// The first stream profile of the kind with room for one more stream, or
// NULL.
TlxEncodingProfile *EncodeBin::take_stream_profile(GType kind) {
  std::vector<TlxEncodingProfile *> candidates;
  if (TLX_IS_ENCODING_CONTAINER_PROFILE(profile_)) {
    for (const GList *l = tlx_encoding_container_profile_get_profiles(TLX_ENCODING_CONTAINER_PROFILE(profile_)); l;
         l = l->next) {
      candidates.push_back(TLX_ENCODING_PROFILE(l->data));
    }
  } else if (streams_.empty()) {
    candidates.push_back(profile_);  // a bare stream profile takes one stream
  }
  for (TlxEncodingProfile *candidate : candidates) {
    // The type has to be exactly the audio or the video profile type; a container nested in the
    // list matches neither.
    if (G_OBJECT_TYPE(candidate) != kind) continue;
    const guint presence = tlx_encoding_profile_get_presence(candidate);
    // Use is counted from streams_ rather than stored. With a presence of 2 and one chain built,
    // used is 1 and the candidate is returned; with two chains it is passed over for the next one.
    // lock_ stays held until build_chain has added its entry, so two requests can't take the same
    // last place.
    guint used = 0;
    for (const Stream &s : streams_) used += s.profile == candidate;
    if (presence == 0 || used < presence) return candidate;
  }
  return nullptr;
}

// The bin owns the new element and the returned pointer is borrowed. On NULL the error is already
// posted, so callers just return.
TlxElement *EncodeBin::make(const char *factory) {
  TlxElement *element = tlx_element_factory_make(factory, nullptr);
  if (!element) {
    fail(std::string("no element \"") + factory + "\" to encode with");
    return nullptr;
  }
  tlx_bin_add(bin_, element);
  return element;
}

// The caps a stream's restriction filter holds: for a raw format the
// restriction within the format, else the restriction (ANY when none).
TlxCaps *restriction_caps(TlxEncodingProfile *profile) {
  g_autoptr(TlxCaps) format = tlx_encoding_profile_get_format(profile);
  g_autoptr(TlxCaps) restriction = tlx_encoding_profile_get_restriction(profile);
  // For an encoded stream the restriction describes the raw input of the encoder, so it is not
  // mixed with the encoded format. Each return gives the caller a reference to drop.
  if (!is_raw(format)) return restriction ? tlx_caps_ref(restriction) : tlx_caps_new_any();
  if (!restriction) return tlx_caps_ref(format);
  return tlx_caps_intersect(restriction, format);
}

// Runs in whichever thread changes the profile. It uses only the profile and the capsfilter passed
// as data, no member of EncodeBin, and so takes no lock.
void EncodeBin::on_restriction(GObject *object, GParamSpec *, gpointer data) {
  g_autoptr(TlxCaps) caps = restriction_caps(TLX_ENCODING_PROFILE(object));
  g_object_set(data, "caps", caps, nullptr);
}

// The free pad of the muxer that takes caps (a request pad if need be), or
// the bin's "src" without a container; NULL when there is none.
TlxPad *EncodeBin::end_pad_for(const TlxCaps *caps) {
  // Without a muxer the answer is NULL, and build_chain points "src" at the end of the chain
  // itself.
  if (!muxer_) return nullptr;
  for (GList *l = tlx_element_class_get_pad_template_list(TLX_ELEMENT_GET_CLASS(muxer_)); l; l = l->next) {
    auto *templ = static_cast<TlxPadTemplate *>(l->data);
    if (templ->direction != TLX_PAD_SINK) continue;
    g_autoptr(TlxCaps) accepted = tlx_pad_template_get_caps(templ);
    if (!tlx_caps_can_intersect(accepted, caps)) continue;
    // A request template ends the search, whatever the muxer answers. A fixed pad can already be
    // in use by an earlier stream, so there the search goes on. The pad returned carries a
    // reference that build_chain drops after linking.
    if (templ->presence == TLX_PAD_REQUEST) return tlx_element_request_pad_simple(muxer_, templ->name_template);
    TlxPad *pad = tlx_element_get_static_pad(muxer_, templ->name_template);
    if (pad && !tlx_pad_is_linked(pad)) return pad;
    if (pad) tlx_object_unref(pad);
  }
  return nullptr;
}

// converters ! restriction [! encoder ! format] ! muxer pad or "src": the
// sink pad of the first converter, or NULL (with an error) when a piece
// is missing.
TlxPad *EncodeBin::build_chain(TlxEncodingProfile *profile, bool audio) {
  std::vector<TlxElement *> chain;
  // The two arrays differ in length and so in type; spans give both branches one type to loop
  // over.
  const std::span<const char *const> converters =
      audio ? std::span<const char *const>(kAudioConverters) : std::span<const char *const>(kVideoConverters);
  for (const char *name : converters) {
    TlxElement *converter = make(name);
    if (!converter) return nullptr;
    chain.push_back(converter);
  }
  TlxElement *restriction = make("capsfilter");
  if (!restriction) return nullptr;
  g_autoptr(TlxCaps) restricted = restriction_caps(profile);
  g_object_set(restriction, "caps", restricted, nullptr);
  chain.push_back(restriction);

  g_autoptr(TlxCaps) format = tlx_encoding_profile_get_format(profile);
  // The caps that leave the chain, used to find the muxer pad: the restricted raw caps at first,
  // the profile's format once an encoder is in the chain.
  g_autoptr(TlxCaps) out_caps = tlx_caps_ref(restricted);
  if (!is_raw(format)) {
    g_autoptr(TlxElementFactory) factory = best_factory("Encoder", format);
    if (!factory) {
      fail("no encoder for " + caps_text(format), format);
      return nullptr;
    }
    TlxElement *encoder = tlx_element_factory_create(factory, nullptr);
    tlx_bin_add(bin_, encoder);
    chain.push_back(encoder);
    TlxElement *format_filter = make("capsfilter");
    if (!format_filter) return nullptr;
    // Holds the encoder to the profile's format, since its template was only known to overlap with
    // it.
    g_object_set(format_filter, "caps", format, nullptr);
    chain.push_back(format_filter);
    // The automatic cleanup frees only the last value, so the first reference is dropped by hand
    // before it is replaced.
    tlx_caps_unref(out_caps);
    out_caps = tlx_caps_ref(format);
  }

  TlxPad *end = nullptr;
  if (muxer_) {
    end = end_pad_for(out_caps);
    if (!end) {
      fail("the muxer takes no more " + caps_text(out_caps) + " streams");
      return nullptr;
    }
  }
  // Links neighbours, one link fewer than elements: a raw audio chain has 3 elements and 2 links,
  // an encoded one 5 and 4.
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) tlx_element_link(chain[i], chain[i + 1]);
  g_autoptr(TlxPad) last = tlx_element_get_static_pad(chain.back(), "src");
  if (end) {
    tlx_pad_link(last, end);
    tlx_object_unref(end);
  } else {
    tlx_ghost_pad_set_target(TLX_GHOST_PAD(srcpad_), last);
  }
  // Downstream first, so that no element pushes into one still stopped.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) tlx_element_sync_state_with_parent(*it);

  // Recorded only when the chain is complete, so a failed attempt takes up no room in the profile.
  // The same capsfilter pointer is stored here and given to the signal, which is what
  // forget_streams relies on to disconnect it.
  streams_.push_back({profile, restriction});
  g_signal_connect(profile, "notify::restriction-caps", G_CALLBACK(on_restriction), restriction);
  return tlx_element_get_static_pad(chain.front(), "sink");
}

TlxPad *EncodeBin::request_pad(TlxPadTemplate *templ) {
  std::lock_guard guard(lock_);
  if (!profile_) {
    fail("no encoding profile");
    return nullptr;
  }
  // Pads can be requested before the bin has gone to READY, so the check and the muxer can't be
  // left to prepare.
  if (!check_renderable() || !ensure_muxer()) return nullptr;
  const bool audio = strcmp(TLX_PAD_TEMPLATE_NAME_TEMPLATE(templ), "audio_%u") == 0;
  TlxEncodingProfile *profile =
      take_stream_profile(audio ? TLX_TYPE_ENCODING_AUDIO_PROFILE : TLX_TYPE_ENCODING_VIDEO_PROFILE);
  if (!profile) return nullptr;  // the profile has no room for this stream: the caller decides
  g_autoptr(TlxPad) target = build_chain(profile, audio);
  if (!target) return nullptr;
  // Audio and video are numbered apart, from 0: the third audio pad is "audio_2" whatever the
  // number of video pads. The count moves only after the chain is built, so a failed request
  // leaves no gap.
  g_autofree gchar *name = g_strdup_printf(audio ? "audio_%u" : "video_%u", pads_[audio ? 0 : 1]++);
  TlxPad *ghost = tlx_ghost_pad_new(name, target);
  // On a bin that has left NULL the pad is made active before it is added, so it is ready for data
  // once others can see it.
  if (TLX_STATE(bin_) > TLX_STATE_NULL) tlx_pad_set_active(ghost, TRUE);
  tlx_element_add_pad(TLX_ELEMENT(bin_), ghost);
  return ghost;
}

// GObject allocates this memory without running C++ constructors, hence the explicit construction
// and destruction of encoder. parent has to stay the first member, because GObject and self() use
// the same address for both types.
struct TlxEncodeBin {
  TlxBin parent;
  EncodeBin encoder;  // built in init, destroyed in finalize
};
struct TlxEncodeBinClass {
  TlxBinClass parent_class;
};

EncodeBin &self(gpointer p) { return static_cast<TlxEncodeBin *>(p)->encoder; }

}  // namespace

// Defines the tlx_encode_bin_get_type that the header declares, so it stands outside the unnamed
// namespace.
G_DEFINE_TYPE(TlxEncodeBin, tlx_encode_bin, TLX_TYPE_BIN)

static TlxPad *tlx_encode_bin_request_new_pad(TlxElement *element, TlxPadTemplate *templ, const gchar *,
                                              const TlxCaps *) {
  // The name and caps the caller suggests are not used; the bin numbers its pads itself.
  return self(element).request_pad(templ);
}

static TlxStateChangeReturn tlx_encode_bin_change_state(TlxElement *element, TlxStateChange transition) {
  // Checked before the parent class runs, so an unusable profile fails the change before any child
  // changes state.
  if (transition == TLX_STATE_CHANGE_NULL_TO_READY && !self(element).prepare()) return TLX_STATE_CHANGE_FAILURE;
  return TLX_ELEMENT_CLASS(tlx_encode_bin_parent_class)->change_state(element, transition);
}

static void tlx_encode_bin_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  if (prop_id != kPropProfile) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  self(object).set_profile(TLX_ENCODING_PROFILE(g_value_get_object(value)));
}

static void tlx_encode_bin_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  if (prop_id != kPropProfile) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  // profile() returns a new reference and the value takes it over; g_value_set_object would add
  // another and leak this one.
  g_value_take_object(value, self(object).profile());
}

static void tlx_encode_bin_dispose(GObject *object) {
  // The parent's dispose drops the children, and the signal handlers hold capsfilters as plain
  // pointers, so they go first. GObject may run dispose more than once; a second pass finds no
  // streams.
  self(object).forget_streams();
  G_OBJECT_CLASS(tlx_encode_bin_parent_class)->dispose(object);
}

static void tlx_encode_bin_finalize(GObject *object) {
  // The parent's finalize comes last, as the instance can't be used after it.
  std::destroy_at(&self(object));
  G_OBJECT_CLASS(tlx_encode_bin_parent_class)->finalize(object);
}

static void tlx_encode_bin_class_init(TlxEncodeBinClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_encode_bin_set_property;
  gobject_class->get_property = tlx_encode_bin_get_property;
  gobject_class->dispose = tlx_encode_bin_dispose;
  gobject_class->finalize = tlx_encode_bin_finalize;
  g_object_class_install_property(
      gobject_class, kPropProfile,
      g_param_spec_object("profile", "Profile", "What to encode the streams as", TLX_TYPE_ENCODING_PROFILE,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | TLX_PARAM_MUTABLE_READY)));
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  element_class->change_state = tlx_encode_bin_change_state;
  element_class->request_new_pad = tlx_encode_bin_request_new_pad;
  tlx_element_class_add_static_pad_template(element_class, &audio_template);
  tlx_element_class_add_static_pad_template(element_class, &video_template);
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "Encoding bin", "Generic/Bin/Encoder",
                                 "Converts, encodes and muxes raw streams as an encoding profile says",
                                 "The Telixa developers");
}

// Builds the C++ part in place. The constructor already adds the "src" pad, which works because
// GObject has initialised the parent types by the time this runs.
static void tlx_encode_bin_init(TlxEncodeBin *bin) { std::construct_at(&bin->encoder, TLX_BIN(bin)); }
