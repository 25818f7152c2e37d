// The encoding profile types, their fields and their comparison.
#include "tlx/pbutils/encoding_profile.h"

namespace {

// Keeps encoding profiles as GObjects: an abstract base holds the common fields in private data,
// and container, video and audio types derive from it. The public constructors create an object
// and pass it to fill, which takes its own references and copies; containers then gain stream
// profiles through add_profile, which takes over the caller's reference. The restriction can
// change later, by setter or property, and both ways end in the same setter and its notification.
// Comparison goes through the private fields and then, for containers, through the children in
// order. No locking is done here.
struct TlxEncodingProfilePrivate {
  gchar *name;
  gchar *description;
  gchar *preset;
  TlxCaps *format;       // owned, never NULL once made
  TlxCaps *restriction;  // owned, NULL: none
  guint presence;        // streams it may take, 0: any number
};

// Property ids start at 1 because GObject reserves 0; PROP_0 keeps that slot of the array empty.
enum { PROP_0, PROP_RESTRICTION_CAPS, N_PROPS };
// Filled once in class_init and kept so that the setter can notify by pspec without looking the
// property up by name.
GParamSpec *properties[N_PROPS];

}  // namespace

// The macro takes the size of TlxEncodingProfilePrivate, so that struct must be defined above it.
// Being abstract, the base cannot be instantiated; only its derived types can.
G_DEFINE_ABSTRACT_TYPE_WITH_PRIVATE(TlxEncodingProfile, tlx_encoding_profile, G_TYPE_OBJECT)

struct _TlxEncodingContainerProfile {
  // The parent must stay the first member, as GObject casts between the types rely on both
  // starting at the same address.
  TlxEncodingProfile parent;
  GList *profiles;  // owned refs, in the order added
};
struct _TlxEncodingVideoProfile {
  TlxEncodingProfile parent;
};
struct _TlxEncodingAudioProfile {
  TlxEncodingProfile parent;
};

G_DEFINE_TYPE(TlxEncodingContainerProfile, tlx_encoding_container_profile, TLX_TYPE_ENCODING_PROFILE)
G_DEFINE_TYPE(TlxEncodingVideoProfile, tlx_encoding_video_profile, TLX_TYPE_ENCODING_PROFILE)
G_DEFINE_TYPE(TlxEncodingAudioProfile, tlx_encoding_audio_profile, TLX_TYPE_ENCODING_PROFILE)

namespace {

// The accessor it calls is generated by the type macro above, so this helper has to come after it.
// The private data belongs to the instance and lives as long as it does.
TlxEncodingProfilePrivate *priv(TlxEncodingProfile *profile) {
  return static_cast<TlxEncodingProfilePrivate *>(tlx_encoding_profile_get_instance_private(profile));
}

// Both absent, or both there and equal.
bool caps_equal(const TlxCaps *a, const TlxCaps *b) {
  if (!a || !b) return a == b;
  return tlx_caps_is_equal(a, b);
}

// Meant for a freshly created profile: it overwrites the fields without releasing old values, so a
// second call would leak. The caller keeps its own references to format and restriction. It sets
// the fields directly, so no property notification is sent.
void fill(TlxEncodingProfile *profile, TlxCaps *format, const gchar *preset, TlxCaps *restriction, guint presence) {
  TlxEncodingProfilePrivate *p = priv(profile);
  p->format = tlx_caps_ref(format);
  p->preset = g_strdup(preset);
  p->restriction = restriction ? tlx_caps_ref(restriction) : nullptr;
  p->presence = presence;
}

// Shared by the audio and video constructors, which differ only in the type they pass and the cast
// of the result. A NULL format is refused before anything is created.
TlxEncodingProfile *new_stream(GType type, TlxCaps *format, const gchar *preset, TlxCaps *restriction,
                               guint presence) {
  g_return_val_if_fail(format != nullptr, nullptr);
  auto *profile = static_cast<TlxEncodingProfile *>(g_object_new(type, nullptr));
  fill(profile, format, preset, restriction, presence);
  return profile;
}

}  // namespace

static void tlx_encoding_profile_finalize(GObject *object) {
  TlxEncodingProfilePrivate *p = priv(TLX_ENCODING_PROFILE(object));
  g_free(p->name);
  g_free(p->description);
  g_free(p->preset);
  // g_free accepts NULL but the caps are tested first, because the restriction is optional and an
  // object made by g_object_new without fill has no format.
  if (p->format) tlx_caps_unref(p->format);
  if (p->restriction) tlx_caps_unref(p->restriction);
  G_OBJECT_CLASS(tlx_encoding_profile_parent_class)->finalize(object);
}

static void tlx_encoding_profile_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
  if (id != PROP_RESTRICTION_CAPS) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    return;
  }
  // The value gets its own boxed copy, so the profile keeps its reference; no restriction reads as
  // NULL.
  g_value_set_boxed(value, priv(TLX_ENCODING_PROFILE(object))->restriction);
}

static void tlx_encoding_profile_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
  if (id != PROP_RESTRICTION_CAPS) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    return;
  }
  // The setter takes ownership while the GValue stays the caller's, hence the duplicate. A NULL
  // value stays NULL and removes the restriction.
  tlx_encoding_profile_set_restriction(TLX_ENCODING_PROFILE(object), static_cast<TlxCaps *>(g_value_dup_boxed(value)));
}

static void tlx_encoding_profile_class_init(TlxEncodingProfileClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->finalize = tlx_encoding_profile_finalize;
  object_class->get_property = tlx_encoding_profile_get_property;
  object_class->set_property = tlx_encoding_profile_set_property;
  properties[PROP_RESTRICTION_CAPS] =
      g_param_spec_boxed("restriction-caps", "Restriction caps", "The raw format the stream is converted to first",
                         TLX_TYPE_CAPS, static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  // N_PROPS is 2, counting the empty slot 0, so exactly one property is installed.
  g_object_class_install_properties(object_class, N_PROPS, properties);
}

// Nothing to set: GObject zeroes the private data, which already means no texts, no caps and
// presence 0.
static void tlx_encoding_profile_init(TlxEncodingProfile *) {}

static void tlx_encoding_container_profile_dispose(GObject *object) {
  auto *container = TLX_ENCODING_CONTAINER_PROFILE(object);
  // Dispose can run more than once, so the list is detached before its references are dropped; a
  // second run then finds NULL and frees nothing.
  g_list_free_full(g_steal_pointer(&container->profiles), g_object_unref);
  G_OBJECT_CLASS(tlx_encoding_container_profile_parent_class)->dispose(object);
}

static void tlx_encoding_container_profile_class_init(TlxEncodingContainerProfileClass *klass) {
  G_OBJECT_CLASS(klass)->dispose = tlx_encoding_container_profile_dispose;
}
static void tlx_encoding_container_profile_init(TlxEncodingContainerProfile *) {}
static void tlx_encoding_video_profile_class_init(TlxEncodingVideoProfileClass *) {}
static void tlx_encoding_video_profile_init(TlxEncodingVideoProfile *) {}
static void tlx_encoding_audio_profile_class_init(TlxEncodingAudioProfileClass *) {}
static void tlx_encoding_audio_profile_init(TlxEncodingAudioProfile *) {}

TlxEncodingContainerProfile *tlx_encoding_container_profile_new(const gchar *name, const gchar *description,
                                                                TlxCaps *format, const gchar *preset) {
  g_return_val_if_fail(format != nullptr, nullptr);
  auto *container =
      static_cast<TlxEncodingContainerProfile *>(g_object_new(TLX_TYPE_ENCODING_CONTAINER_PROFILE, nullptr));
  auto *profile = TLX_ENCODING_PROFILE(container);
  // A container starts without a restriction and with presence 0; these only carry meaning for
  // stream profiles but are still compared in is_equal.
  fill(profile, format, preset, nullptr, 0);
  tlx_encoding_profile_set_name(profile, name);
  tlx_encoding_profile_set_description(profile, description);
  return container;
}

TlxEncodingVideoProfile *tlx_encoding_video_profile_new(TlxCaps *format, const gchar *preset, TlxCaps *restriction,
                                                        guint presence) {
  // A refused NULL format comes back as NULL and passes through the cast unchanged.
  return TLX_ENCODING_VIDEO_PROFILE(new_stream(TLX_TYPE_ENCODING_VIDEO_PROFILE, format, preset, restriction, presence));
}

TlxEncodingAudioProfile *tlx_encoding_audio_profile_new(TlxCaps *format, const gchar *preset, TlxCaps *restriction,
                                                        guint presence) {
  return TLX_ENCODING_AUDIO_PROFILE(new_stream(TLX_TYPE_ENCODING_AUDIO_PROFILE, format, preset, restriction, presence));
}

const gchar *tlx_encoding_profile_get_name(TlxEncodingProfile *profile) {
  g_return_val_if_fail(TLX_IS_ENCODING_PROFILE(profile), nullptr);
  return priv(profile)->name;
}

const gchar *tlx_encoding_profile_get_description(TlxEncodingProfile *profile) {
  g_return_val_if_fail(TLX_IS_ENCODING_PROFILE(profile), nullptr);
  return priv(profile)->description;
}

const gchar *tlx_encoding_profile_get_preset(TlxEncodingProfile *profile) {
  g_return_val_if_fail(TLX_IS_ENCODING_PROFILE(profile), nullptr);
  return priv(profile)->preset;
}

void tlx_encoding_profile_set_name(TlxEncodingProfile *profile, const gchar *name) {
  g_return_if_fail(TLX_IS_ENCODING_PROFILE(profile));
  g_free(priv(profile)->name);
  // g_strdup gives NULL for NULL, which is how a name is cleared. Texts returned earlier by the
  // getter were freed on the line above and must not be used any more.
  priv(profile)->name = g_strdup(name);
}

void tlx_encoding_profile_set_description(TlxEncodingProfile *profile, const gchar *description) {
  g_return_if_fail(TLX_IS_ENCODING_PROFILE(profile));
  g_free(priv(profile)->description);
  priv(profile)->description = g_strdup(description);
}

TlxCaps *tlx_encoding_profile_get_format(TlxEncodingProfile *profile) {
  g_return_val_if_fail(TLX_IS_ENCODING_PROFILE(profile), nullptr);
  // The reference is the caller's to release, unlike the borrowed texts of the getters above.
  return tlx_caps_ref(priv(profile)->format);
}

TlxCaps *tlx_encoding_profile_get_restriction(TlxEncodingProfile *profile) {
  g_return_val_if_fail(TLX_IS_ENCODING_PROFILE(profile), nullptr);
  TlxCaps *restriction = priv(profile)->restriction;
  return restriction ? tlx_caps_ref(restriction) : nullptr;
}

// The caller gives up its reference, so to keep using the caps it must hold another. Passing the
// result of get_restriction back works, since that is a reference of its own.
void tlx_encoding_profile_set_restriction(TlxEncodingProfile *profile, TlxCaps *restriction) {
  g_return_if_fail(TLX_IS_ENCODING_PROFILE(profile));
  TlxEncodingProfilePrivate *p = priv(profile);
  if (p->restriction) tlx_caps_unref(p->restriction);
  p->restriction = restriction;
  // Sent after the new value is stored, so a handler that reads the restriction sees the new one.
  // It is sent even when the caps equal the old ones. Within g_object_set it merges with GObject's
  // own notification into one.
  g_object_notify_by_pspec(G_OBJECT(profile), properties[PROP_RESTRICTION_CAPS]);
}

guint tlx_encoding_profile_get_presence(TlxEncodingProfile *profile) {
  g_return_val_if_fail(TLX_IS_ENCODING_PROFILE(profile), 0);
  return priv(profile)->presence;
}

gboolean tlx_encoding_container_profile_add_profile(TlxEncodingContainerProfile *container,
                                                    TlxEncodingProfile *profile) {
  g_return_val_if_fail(TLX_IS_ENCODING_CONTAINER_PROFILE(container), FALSE);
  g_return_val_if_fail(TLX_IS_ENCODING_PROFILE(profile), FALSE);
  // Containers do not nest.
  if (TLX_IS_ENCODING_CONTAINER_PROFILE(profile)) {
    // The reference was handed over, so it is dropped here; the caller must not use the profile
    // after a FALSE from this branch unless it holds another reference.
    g_object_unref(profile);
    return FALSE;
  }
  // The list takes over the caller's reference without adding one, and dispose releases it.
  // Appending keeps the order, which is_equal depends on.
  container->profiles = g_list_append(container->profiles, profile);
  return TRUE;
}

// The list and its profiles stay owned by the container; an empty container gives NULL, which is a
// valid empty GList.
const GList *tlx_encoding_container_profile_get_profiles(TlxEncodingContainerProfile *container) {
  g_return_val_if_fail(TLX_IS_ENCODING_CONTAINER_PROFILE(container), nullptr);
  return container->profiles;
}

gboolean tlx_encoding_profile_is_equal(TlxEncodingProfile *a, TlxEncodingProfile *b) {
  g_return_val_if_fail(TLX_IS_ENCODING_PROFILE(a) && TLX_IS_ENCODING_PROFILE(b), FALSE);
  // The exact type is compared, so an audio and a video profile with the same caps differ. It also
  // makes the container casts further down valid for b once a is known to be a container.
  if (G_OBJECT_TYPE(a) != G_OBJECT_TYPE(b)) return FALSE;
  const TlxEncodingProfilePrivate *pa = priv(a);
  const TlxEncodingProfilePrivate *pb = priv(b);
  // g_strcmp0 accepts NULL: two unset presets are equal, while an unset one differs from an empty
  // text.
  if (!caps_equal(pa->format, pb->format) || !caps_equal(pa->restriction, pb->restriction) ||
      pa->presence != pb->presence || g_strcmp0(pa->preset, pb->preset) != 0) {
    return FALSE;
  }
  if (!TLX_IS_ENCODING_CONTAINER_PROFILE(a)) return TRUE;
  const GList *la = TLX_ENCODING_CONTAINER_PROFILE(a)->profiles;
  const GList *lb = TLX_ENCODING_CONTAINER_PROFILE(b)->profiles;
  for (; la && lb; la = la->next, lb = lb->next) {
    // The recursion goes one level deep, because add_profile keeps containers out of the list.
    if (!tlx_encoding_profile_is_equal(TLX_ENCODING_PROFILE(la->data), TLX_ENCODING_PROFILE(lb->data))) return FALSE;
  }
  // Both lists must end together: with audio and video against audio alone, the loop stops after
  // one equal pair with la still on video, so the result is FALSE.
  return la == nullptr && lb == nullptr;
}
