// Timeline elements, clips, URI clips and test clips.
#include <rvl/timeline.h>

#include "model_internal.h"

// Stores where things sit in time and how clips play, as GObject properties over private structs.
// An abstract element carries the name and the three times; the abstract clip on top of it adds
// the borrowed layer, the stream kinds, volume and opacity; two final types each add one string
// that is set at creation. The setters for the times go through the property system, so they reach
// element_set_property and notify listeners, while the getters read the struct directly. The end
// is not stored but computed from start and duration.
struct RVLTimelineElementPrivate {
  gchar *name;       // owned or NULL
  guint64 start;     // ns on the timeline
  guint64 inpoint;   // ns into the source
  guint64 duration;  // ns
};

namespace {
// GObject reserves property id 0, so the real ids have to begin at 1.
enum { PROP_0, PROP_NAME, PROP_START, PROP_INPOINT, PROP_DURATION };

}  // namespace

// A new element starts with a floating reference: the first g_object_ref_sink takes it over
// instead of adding one.
G_DEFINE_ABSTRACT_TYPE_WITH_PRIVATE(RVLTimelineElement, rvl_timeline_element, G_TYPE_INITIALLY_UNOWNED)

static RVLTimelineElementPrivate *element_priv(RVLTimelineElement *self) {
  return static_cast<RVLTimelineElementPrivate *>(rvl_timeline_element_get_instance_private(self));
}

// The parent's finalize comes last because the private struct is part of the instance's memory. An
// element without a name is fine, as g_free accepts NULL.
static void element_finalize(GObject *object) {
  g_free(element_priv(RVL_TIMELINE_ELEMENT(object))->name);
  G_OBJECT_CLASS(rvl_timeline_element_parent_class)->finalize(object);
}

static void element_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
  RVLTimelineElement *self = RVL_TIMELINE_ELEMENT(object);
  switch (id) {
    // The string still belongs to the GValue; the setter makes the copy that the element keeps.
    case PROP_NAME: rvl_timeline_element_set_name(self, g_value_get_string(value)); break;
    // The times are stored independently, with no check of one against another, so they can be set
    // in any order. GObject sends the notify signal after this function returns.
    case PROP_START: element_priv(self)->start = g_value_get_uint64(value); break;
    case PROP_INPOINT: element_priv(self)->inpoint = g_value_get_uint64(value); break;
    case PROP_DURATION: element_priv(self)->duration = g_value_get_uint64(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

static void element_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
  RVLTimelineElementPrivate *priv = element_priv(RVL_TIMELINE_ELEMENT(object));
  switch (id) {
    // The value receives its own copy of the name, so it outlives a later rename.
    case PROP_NAME: g_value_set_string(value, priv->name); break;
    case PROP_START: g_value_set_uint64(value, priv->start); break;
    case PROP_INPOINT: g_value_set_uint64(value, priv->inpoint); break;
    case PROP_DURATION: g_value_set_uint64(value, priv->duration); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

static void rvl_timeline_element_class_init(RVLTimelineElementClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->finalize = element_finalize;
  object_class->set_property = element_set_property;
  object_class->get_property = element_get_property;
  // With static strings GObject keeps the pointers it is given, so names and descriptions must be
  // literals. The properties are not construct properties: their defaults are never written to the
  // fields at creation.
  auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(object_class, PROP_NAME, g_param_spec_string("name", "Name", "The element's name",
                                                                               nullptr, flags));
  g_object_class_install_property(object_class, PROP_START, g_param_spec_uint64("start", "Start",
                                                                                "Position on the timeline (ns)", 0,
                                                                                G_MAXUINT64, 0, flags));
  g_object_class_install_property(object_class, PROP_INPOINT,
                                  g_param_spec_uint64("in-point", "In-point", "Where in the source it begins (ns)", 0,
                                                      G_MAXUINT64, 0, flags));
  g_object_class_install_property(object_class, PROP_DURATION, g_param_spec_uint64("duration", "Duration",
                                                                                   "How long it plays (ns)", 0,
                                                                                   G_MAXUINT64, 0, flags));
}

// Nothing to set: GObject zeroes private memory, which already matches the defaults of NULL and 0.
static void rvl_timeline_element_init(RVLTimelineElement *) {}

// The caller owns the copy and releases it with g_free. An unnamed element gives NULL.
gchar *rvl_timeline_element_get_name(RVLTimelineElement *self) {
  g_return_val_if_fail(RVL_IS_TIMELINE_ELEMENT(self), nullptr);
  return g_strdup(element_priv(self)->name);
}

// NULL removes the name, because g_strdup passes NULL through.
void rvl_timeline_element_set_name(RVLTimelineElement *self, const gchar *name) {
  g_return_if_fail(RVL_IS_TIMELINE_ELEMENT(self));
  RVLTimelineElementPrivate *priv = element_priv(self);
  g_free(priv->name);
  priv->name = g_strdup(name);
}

guint64 rvl_timeline_element_get_start(RVLTimelineElement *self) {
  g_return_val_if_fail(RVL_IS_TIMELINE_ELEMENT(self), 0);
  return element_priv(self)->start;
}

guint64 rvl_timeline_element_get_inpoint(RVLTimelineElement *self) {
  g_return_val_if_fail(RVL_IS_TIMELINE_ELEMENT(self), 0);
  return element_priv(self)->inpoint;
}

guint64 rvl_timeline_element_get_duration(RVLTimelineElement *self) {
  g_return_val_if_fail(RVL_IS_TIMELINE_ELEMENT(self), 0);
  return element_priv(self)->duration;
}

void rvl_timeline_element_set_start(RVLTimelineElement *self, guint64 start) {
  // g_object_set is variadic and reads a 64-bit value for this property, so the argument has to
  // stay a guint64; a plain int literal in its place would be misread.
  g_object_set(self, "start", start, nullptr);
}

void rvl_timeline_element_set_inpoint(RVLTimelineElement *self, guint64 inpoint) {
  g_object_set(self, "in-point", inpoint, nullptr);
}

void rvl_timeline_element_set_duration(RVLTimelineElement *self, guint64 duration) {
  g_object_set(self, "duration", duration, nullptr);
}

// Saturates instead of wrapping, so an element with a huge duration ends at the largest time
// rather than before its start.
guint64 rvl_timeline_element_get_end(RVLTimelineElement *self) {
  g_return_val_if_fail(RVL_IS_TIMELINE_ELEMENT(self), 0);
  RVLTimelineElementPrivate *priv = element_priv(self);
  // The comparison subtracts because the sum itself could wrap. Start 5 and duration 3 give 8;
  // start G_MAXUINT64 - 10 with duration 20 finds 20 > 10 and gives G_MAXUINT64.
  return priv->duration > G_MAXUINT64 - priv->start ? G_MAXUINT64 : priv->start + priv->duration;
}

// ---- clips

struct RVLClipPrivate {
  RVLLayer *layer;        // borrowed: the layer owns the clip
  RVLTrackType formats;   // the kinds of streams it supplies
  gdouble volume;         // audio gain, 0 to 10; 1 leaves it as it is
  gdouble alpha;          // video opacity, 0 to 1
};

namespace {
// Ids count per class: GObject hands a property to the class that installed it, so ids 1 and 2
// here do not collide with the element's name and start.
enum { CLIP_PROP_0, CLIP_PROP_VOLUME, CLIP_PROP_ALPHA };
}  // namespace

static void rvl_clip_extractable_init(RVLExtractableInterface *) {}

// Clips inherit the element's properties and its floating reference.
G_DEFINE_ABSTRACT_TYPE_WITH_CODE(RVLClip, rvl_clip, RVL_TYPE_TIMELINE_ELEMENT,
                                 G_ADD_PRIVATE(RVLClip)
                                     G_IMPLEMENT_INTERFACE(RVL_TYPE_EXTRACTABLE, rvl_clip_extractable_init))

static RVLClipPrivate *clip_priv(RVLClip *self) { return static_cast<RVLClipPrivate *>(rvl_clip_get_instance_private(self)); }

static void clip_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
  RVLClipPrivate *priv = clip_priv(RVL_CLIP(object));
  switch (id) {
    // No range check is needed in this function: GObject compares the value with the limits in the
    // property's spec first. A volume of 12 is refused with a warning and the old gain stays.
    case CLIP_PROP_VOLUME: priv->volume = g_value_get_double(value); break;
    case CLIP_PROP_ALPHA: priv->alpha = g_value_get_double(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

static void clip_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
  RVLClipPrivate *priv = clip_priv(RVL_CLIP(object));
  switch (id) {
    case CLIP_PROP_VOLUME: g_value_set_double(value, priv->volume); break;
    case CLIP_PROP_ALPHA: g_value_set_double(value, priv->alpha); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

// Replacing set_property and get_property does not cut off the element's own properties, which
// still go to the element's functions.
static void rvl_clip_class_init(RVLClipClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = clip_set_property;
  object_class->get_property = clip_get_property;
  auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(object_class, CLIP_PROP_VOLUME,
                                  g_param_spec_double("volume", "Volume", "Gain of the clip's audio", 0, 10, 1, flags));
  g_object_class_install_property(object_class, CLIP_PROP_ALPHA,
                                  g_param_spec_double("alpha", "Alpha", "Opacity of the clip's video", 0, 1, 1, flags));
}

// The spec defaults of 1 are not applied at creation, so they are repeated here and must be kept
// equal to those above. Without these lines a new clip would be silent and fully transparent.
static void rvl_clip_init(RVLClip *self) {
  RVLClipPrivate *priv = clip_priv(self);
  // The kinds are bit flags, so one field can hold both audio and video.
  priv->formats = static_cast<RVLTrackType>(RVL_TRACK_TYPE_AUDIO | RVL_TRACK_TYPE_VIDEO);
  priv->volume = 1;
  priv->alpha = 1;
}

// NULL until a layer has been set. The pointer is borrowed and must not be unreferenced by the
// caller.
RVLLayer *rvl_clip_get_layer(RVLClip *self) {
  g_return_val_if_fail(RVL_IS_CLIP(self), nullptr);
  return clip_priv(self)->layer;
}

// Takes no reference, since the layer owns the clip and a reference back would keep both alive for
// ever. The layer therefore has to reset this pointer when it lets the clip go.
void rvl_clip_set_layer(RVLClip *clip, RVLLayer *layer) { clip_priv(clip)->layer = layer; }

RVLTrackType rvl_clip_get_supported_formats(RVLClip *self) {
  g_return_val_if_fail(RVL_IS_CLIP(self), RVL_TRACK_TYPE_UNKNOWN);
  return clip_priv(self)->formats;
}

// Replaces the whole set rather than adding to it: passing only the audio flag takes video away.
void rvl_clip_set_supported_formats(RVLClip *self, RVLTrackType formats) {
  g_return_if_fail(RVL_IS_CLIP(self));
  clip_priv(self)->formats = formats;
}

// ---- URI clips

struct _RVLUriClip {
  RVLClip parent;
  gchar *uri;  // owned
};

G_DEFINE_FINAL_TYPE(RVLUriClip, rvl_uri_clip, RVL_TYPE_CLIP)

static void uri_clip_finalize(GObject *object) {
  g_free(RVL_URI_CLIP(object)->uri);
  G_OBJECT_CLASS(rvl_uri_clip_parent_class)->finalize(object);
}

// The URI is freed in finalize, so it stays readable for as long as anyone holds the clip.
static void rvl_uri_clip_class_init(RVLUriClipClass *klass) { G_OBJECT_CLASS(klass)->finalize = uri_clip_finalize; }
static void rvl_uri_clip_init(RVLUriClip *) {}

// Keeps its own copy of the URI, without parsing or opening it. NULL is refused with a critical
// message and gives no clip. The result carries a floating reference.
RVLUriClip *rvl_uri_clip_new(const gchar *uri) {
  g_return_val_if_fail(uri != nullptr, nullptr);
  auto *clip = static_cast<RVLUriClip *>(g_object_new(RVL_TYPE_URI_CLIP, nullptr));
  clip->uri = g_strdup(uri);
  return clip;
}

// The string belongs to the clip: callers must not free it, and need a copy if it has to outlive
// the clip.
const gchar *rvl_uri_clip_get_uri(RVLUriClip *self) {
  g_return_val_if_fail(RVL_IS_URI_CLIP(self), nullptr);
  return self->uri;
}

// ---- test clips

struct _RVLTestClip {
  RVLClip parent;
  gchar *pattern;  // owned: the video test pattern's nick
};

G_DEFINE_FINAL_TYPE(RVLTestClip, rvl_test_clip, RVL_TYPE_CLIP)

static void test_clip_finalize(GObject *object) {
  g_free(RVL_TEST_CLIP(object)->pattern);
  G_OBJECT_CLASS(rvl_test_clip_parent_class)->finalize(object);
}

// Only finalize is overridden; volume, opacity and the times come from the parent classes.
static void rvl_test_clip_class_init(RVLTestClipClass *klass) { G_OBJECT_CLASS(klass)->finalize = test_clip_finalize; }
static void rvl_test_clip_init(RVLTestClip *) {}

// The nick is copied but not checked here, so an unknown pattern still yields a clip.
RVLTestClip *rvl_test_clip_new(const gchar *pattern) {
  g_return_val_if_fail(pattern != nullptr, nullptr);
  auto *clip = static_cast<RVLTestClip *>(g_object_new(RVL_TYPE_TEST_CLIP, nullptr));
  clip->pattern = g_strdup(pattern);
  return clip;
}

// Borrowed from the clip, as with the URI of a URI clip.
const gchar *rvl_test_clip_get_pattern(RVLTestClip *self) {
  g_return_val_if_fail(RVL_IS_TEST_CLIP(self), nullptr);
  return self->pattern;
}
