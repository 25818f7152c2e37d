// TlxStream and TlxStreamCollection. A stream's caps, tags, type and flags
// may change on a streaming thread while the application reads them, so
// they are read and written under the object lock.
#include <tlx/stream.h>

#include <tlx/structure.h>

// Implements a stream description and an ordered collection of such streams as GObject types.
// Property access to a stream's type, flags, caps and tags is routed through the public functions,
// so locking and change notification happen in one place. Caps and tags are shared by reference:
// setters add a reference of their own and getters return a new one. Ids are fixed at construction
// and read without the lock, which lets a collection compare them while it holds its own lock. A
// collection owns its streams and refuses a second one with the same id.
struct TlxStreamPrivate {
  gchar *stream_id;
  TlxStreamType type;
  TlxStreamFlags flags;
  TlxCaps *caps;     // owned or NULL
  TlxTagList *tags;  // owned or NULL
};

struct TlxStreamCollectionPrivate {
  // Written only while the collection is being constructed.
  gchar *upstream_id;  // owned or NULL
  // The array's free function drops the references, so releasing the array releases the streams.
  GPtrArray *streams;  // of owned TlxStream references
};

namespace {

// GObject reserves property id 0, so the first real property has to start at 1.
enum { kStreamPropZero, kPropStreamId, kPropStreamType, kPropStreamFlags, kPropCaps, kPropTags };
enum { kCollectionPropZero, kPropUpstreamId };

struct TypeName {
  TlxStreamType type;
  const char *name;
};
// The order matters: tlx_stream_type_get_name returns the first entry that shares a bit with the
// given type.
constexpr TypeName kTypeNames[] = {
    {TLX_STREAM_TYPE_UNKNOWN, "unknown"}, {TLX_STREAM_TYPE_AUDIO, "audio"}, {TLX_STREAM_TYPE_VIDEO, "video"},
    {TLX_STREAM_TYPE_CONTAINER, "container"}, {TLX_STREAM_TYPE_TEXT, "text"},
};

}  // namespace

GType tlx_stream_type_get_type(void) {
  static gsize id = 0;
  // Static because GLib keeps a pointer to the table instead of copying it. The entry with null
  // names ends it.
  static const GFlagsValue values[] = {
      {TLX_STREAM_TYPE_UNKNOWN, "TLX_STREAM_TYPE_UNKNOWN", "unknown"},
      {TLX_STREAM_TYPE_AUDIO, "TLX_STREAM_TYPE_AUDIO", "audio"},
      {TLX_STREAM_TYPE_VIDEO, "TLX_STREAM_TYPE_VIDEO", "video"},
      {TLX_STREAM_TYPE_CONTAINER, "TLX_STREAM_TYPE_CONTAINER", "container"},
      {TLX_STREAM_TYPE_TEXT, "TLX_STREAM_TYPE_TEXT", "text"},
      {0, nullptr, nullptr}};
  // Registers the type once even when several threads arrive together; the losers wait until id is
  // set.
  if (g_once_init_enter(&id)) g_once_init_leave(&id, g_flags_register_static("TlxStreamType", values));
  return id;
}

GType tlx_stream_flags_get_type(void) {
  static gsize id = 0;
  // Kept for the life of the process like the table of stream types, and ended in the same way.
  static const GFlagsValue values[] = {
      {TLX_STREAM_FLAG_NONE, "TLX_STREAM_FLAG_NONE", "none"},
      {TLX_STREAM_FLAG_SPARSE, "TLX_STREAM_FLAG_SPARSE", "sparse"},
      {TLX_STREAM_FLAG_SELECT, "TLX_STREAM_FLAG_SELECT", "select"},
      {TLX_STREAM_FLAG_UNSELECT, "TLX_STREAM_FLAG_UNSELECT", "unselect"},
      {0, nullptr, nullptr}};
  if (g_once_init_enter(&id)) g_once_init_leave(&id, g_flags_register_static("TlxStreamFlags", values));
  return id;
}

const gchar *tlx_stream_type_get_name(TlxStreamType stream_type) {
  for (const TypeName &entry : kTypeNames) {
    // A type with both the audio and the video bit, and no earlier match, is named audio, as that
    // entry comes first. A type that matches no entry falls through to unknown.
    if (stream_type & entry.type) return entry.name;
  }
  return "unknown";
}

// Generates tlx_stream_get_instance_private and tlx_stream_parent_class, so the helpers that use
// them have to stand below this line.
G_DEFINE_TYPE_WITH_PRIVATE(TlxStream, tlx_stream, TLX_TYPE_OBJECT)

namespace {

TlxStreamPrivate *priv(TlxStream *stream) {
  return static_cast<TlxStreamPrivate *>(tlx_stream_get_instance_private(stream));
}

// Replaces a counted record held by the stream; TRUE when it changed.
template <typename T>
bool replace_record(TlxStream *stream, T **slot, T *value) {
  TLX_OBJECT_LOCK(stream);
  // Compares pointers, not contents: a different caps object with equal contents still counts as a
  // change and leads to a notification.
  const bool changed = *slot != value;
  if (changed) {
    // The stream takes a reference of its own, so the caller keeps the one it came with.
    if (value) tlx_mini_object_ref(TLX_MINI_OBJECT_CAST(value));
    if (*slot) tlx_mini_object_unref(TLX_MINI_OBJECT_CAST(*slot));
    *slot = value;
  }
  TLX_OBJECT_UNLOCK(stream);
  return changed;
}

// Reads the pointer and adds the reference within one locked section. Between two separate steps a
// setter on another thread could drop the last reference and leave a dangling pointer.
template <typename T>
T *ref_record(TlxStream *stream, T *const *slot) {
  TLX_OBJECT_LOCK(stream);
  T *value = *slot ? reinterpret_cast<T *>(tlx_mini_object_ref(TLX_MINI_OBJECT_CAST(*slot))) : nullptr;
  TLX_OBJECT_UNLOCK(stream);
  return value;
}

void stream_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  TlxStream *stream = TLX_STREAM(object);
  switch (prop_id) {
    case kPropStreamId:
      // The property is construct-only, so this runs while the object is still being built and no
      // other thread should hold it; hence no lock.
      g_free(priv(stream)->stream_id);
      priv(stream)->stream_id = g_value_dup_string(value);
      break;
    case kPropStreamType:
      tlx_stream_set_stream_type(stream, static_cast<TlxStreamType>(g_value_get_flags(value)));
      break;
    case kPropStreamFlags:
      tlx_stream_set_stream_flags(stream, static_cast<TlxStreamFlags>(g_value_get_flags(value)));
      break;
    case kPropCaps:
      // The boxed pointer is only borrowed from the value; the setter adds the reference that the
      // stream keeps.
      tlx_stream_set_caps(stream, static_cast<TlxCaps *>(g_value_get_boxed(value)));
      break;
    case kPropTags:
      tlx_stream_set_tags(stream, static_cast<TlxTagList *>(g_value_get_boxed(value)));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

void stream_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  TlxStream *stream = TLX_STREAM(object);
  switch (prop_id) {
    case kPropStreamId:
      g_value_set_string(value, priv(stream)->stream_id);
      break;
    case kPropStreamType:
      g_value_set_flags(value, tlx_stream_get_stream_type(stream));
      break;
    case kPropStreamFlags:
      g_value_set_flags(value, tlx_stream_get_stream_flags(stream));
      break;
    case kPropCaps:
      // The getter already returned a new reference, and take hands it over to the value.
      // g_value_set_boxed would add another and leak this one.
      g_value_take_boxed(value, tlx_stream_get_caps(stream));
      break;
    case kPropTags:
      g_value_take_boxed(value, tlx_stream_get_tags(stream));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

// A stream made without an id still needs one that no other stream has.
void stream_constructed(GObject *object) {
  TlxStreamPrivate *p = priv(TLX_STREAM(object));
  // Construct-only properties are set before constructed runs, so NULL here means that the caller
  // gave no id. The random string is owned and freed like a given one.
  if (!p->stream_id) p->stream_id = g_uuid_string_random();
  G_OBJECT_CLASS(tlx_stream_parent_class)->constructed(object);
}

// Runs once the last reference is gone, so the fields are released without the lock.
void stream_finalize(GObject *object) {
  TlxStreamPrivate *p = priv(TLX_STREAM(object));
  g_free(p->stream_id);
  if (p->caps) tlx_caps_unref(p->caps);
  if (p->tags) tlx_tag_list_unref(p->tags);
  // The parent comes last, because the private data must still be there while the fields above are
  // released.
  G_OBJECT_CLASS(tlx_stream_parent_class)->finalize(object);
}

}  // namespace

// Stays static and outside the unnamed namespace, because G_DEFINE_TYPE_WITH_PRIVATE has already
// declared it that way.
static void tlx_stream_class_init(TlxStreamClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = stream_set_property;
  object_class->get_property = stream_get_property;
  object_class->constructed = stream_constructed;
  object_class->finalize = stream_finalize;
  // G_PARAM_STATIC_STRINGS stops GObject from copying the names and descriptions, so they must be
  // literals or live equally long.
  constexpr auto kFlags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object_class, kPropStreamId,
      g_param_spec_string("stream-id", "Stream id", "The id of the stream", nullptr,
                          static_cast<GParamFlags>(kFlags | G_PARAM_CONSTRUCT_ONLY)));
  // With G_PARAM_EXPLICIT_NOTIFY, setting the property does not notify by itself. The setter does
  // so, and only when the value differs; the flags, caps and tags properties work the same way.
  g_object_class_install_property(
      object_class, kPropStreamType,
      g_param_spec_flags("stream-type", "Stream type", "What the stream holds", TLX_TYPE_STREAM_TYPE,
                         TLX_STREAM_TYPE_UNKNOWN, static_cast<GParamFlags>(kFlags | G_PARAM_EXPLICIT_NOTIFY)));
  g_object_class_install_property(
      object_class, kPropStreamFlags,
      g_param_spec_flags("stream-flags", "Stream flags", "How the stream is chosen and waited for",
                         TLX_TYPE_STREAM_FLAGS, TLX_STREAM_FLAG_NONE,
                         static_cast<GParamFlags>(kFlags | G_PARAM_EXPLICIT_NOTIFY)));
  g_object_class_install_property(object_class, kPropCaps,
                                  g_param_spec_boxed("caps", "Caps", "The caps of the stream", TLX_TYPE_CAPS,
                                                     static_cast<GParamFlags>(kFlags | G_PARAM_EXPLICIT_NOTIFY)));
  g_object_class_install_property(object_class, kPropTags,
                                  g_param_spec_boxed("tags", "Tags", "The tags of the stream", TLX_TYPE_TAG_LIST,
                                                     static_cast<GParamFlags>(kFlags | G_PARAM_EXPLICIT_NOTIFY)));
}

static void tlx_stream_init(TlxStream *stream) {
  // GObject zeroes the private data, so the id, caps and tags start as NULL without being set
  // here.
  stream->priv = priv(stream);
  priv(stream)->type = TLX_STREAM_TYPE_UNKNOWN;
}

// A NULL stream_id leads to a random one. The caps are not consumed, since the property setter
// adds its own reference; the caller still has to release its own.
TlxStream *tlx_stream_new(const gchar *stream_id, TlxCaps *caps, TlxStreamType type, TlxStreamFlags flags) {
  auto *stream = TLX_STREAM(g_object_new(TLX_TYPE_STREAM, "stream-id", stream_id, "stream-type", type,
                                         "stream-flags", flags, "caps", caps, nullptr));
  // Sinking claims a floating reference, so the caller ends up with a normal one to release.
  return TLX_STREAM(tlx_object_ref_sink(stream));
}

const gchar *tlx_stream_get_stream_id(TlxStream *stream) {
  g_return_val_if_fail(TLX_IS_STREAM(stream), nullptr);
  // The string belongs to the stream and does not change after construction, so it needs no lock
  // and stays valid as long as the stream does.
  return priv(stream)->stream_id;
}

TlxStreamType tlx_stream_get_stream_type(TlxStream *stream) {
  g_return_val_if_fail(TLX_IS_STREAM(stream), TLX_STREAM_TYPE_UNKNOWN);
  TLX_OBJECT_LOCK(stream);
  // Copied to a local so that the value returned is the one read under the lock.
  const TlxStreamType type = priv(stream)->type;
  TLX_OBJECT_UNLOCK(stream);
  return type;
}

void tlx_stream_set_stream_type(TlxStream *stream, TlxStreamType stream_type) {
  g_return_if_fail(TLX_IS_STREAM(stream));
  TLX_OBJECT_LOCK(stream);
  const bool changed = priv(stream)->type != stream_type;
  priv(stream)->type = stream_type;
  TLX_OBJECT_UNLOCK(stream);
  // Sent after unlocking, because handlers run inside this call and may use the getter, which
  // takes the same lock.
  if (changed) g_object_notify(G_OBJECT(stream), "stream-type");
}

TlxStreamFlags tlx_stream_get_stream_flags(TlxStream *stream) {
  g_return_val_if_fail(TLX_IS_STREAM(stream), TLX_STREAM_FLAG_NONE);
  TLX_OBJECT_LOCK(stream);
  const TlxStreamFlags flags = priv(stream)->flags;
  TLX_OBJECT_UNLOCK(stream);
  return flags;
}

void tlx_stream_set_stream_flags(TlxStream *stream, TlxStreamFlags flags) {
  g_return_if_fail(TLX_IS_STREAM(stream));
  TLX_OBJECT_LOCK(stream);
  // The comparison and the write share one locked section, so two threads setting the same new
  // flags cause one notification, not two.
  const bool changed = priv(stream)->flags != flags;
  priv(stream)->flags = flags;
  TLX_OBJECT_UNLOCK(stream);
  if (changed) g_object_notify(G_OBJECT(stream), "stream-flags");
}

// Returns a new reference that the caller must release, or NULL when no caps are set. The caps
// stay usable even if the stream is given others meanwhile.
TlxCaps *tlx_stream_get_caps(TlxStream *stream) {
  g_return_val_if_fail(TLX_IS_STREAM(stream), nullptr);
  return ref_record(stream, &priv(stream)->caps);
}

void tlx_stream_set_caps(TlxStream *stream, TlxCaps *caps) {
  g_return_if_fail(TLX_IS_STREAM(stream));
  // NULL clears the caps. The notification comes after replace_record has released the lock, so a
  // handler can read the new caps.
  if (replace_record(stream, &priv(stream)->caps, caps)) g_object_notify(G_OBJECT(stream), "caps");
}

TlxTagList *tlx_stream_get_tags(TlxStream *stream) {
  g_return_val_if_fail(TLX_IS_STREAM(stream), nullptr);
  // The caller owns the returned reference, as with the caps.
  return ref_record(stream, &priv(stream)->tags);
}

// Passing the list already held changes nothing and sends no notification; NULL removes the tags.
void tlx_stream_set_tags(TlxStream *stream, TlxTagList *tags) {
  g_return_if_fail(TLX_IS_STREAM(stream));
  if (replace_record(stream, &priv(stream)->tags, tags)) g_object_notify(G_OBJECT(stream), "tags");
}

G_DEFINE_TYPE_WITH_PRIVATE(TlxStreamCollection, tlx_stream_collection, TLX_TYPE_OBJECT)

namespace {

// An overload of the stream's priv; the argument type picks the right one.
TlxStreamCollectionPrivate *priv(TlxStreamCollection *collection) {
  return static_cast<TlxStreamCollectionPrivate *>(tlx_stream_collection_get_instance_private(collection));
}

void collection_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  TlxStreamCollectionPrivate *p = priv(TLX_STREAM_COLLECTION(object));
  if (prop_id == kPropUpstreamId) {
    // Reached only during construction, as the property is construct-only. A NULL id is kept as
    // NULL, with no random replacement as streams have.
    g_free(p->upstream_id);
    p->upstream_id = g_value_dup_string(value);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

void collection_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  TlxStreamCollectionPrivate *p = priv(TLX_STREAM_COLLECTION(object));
  if (prop_id == kPropUpstreamId) {
    g_value_set_string(value, p->upstream_id);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

void collection_finalize(GObject *object) {
  TlxStreamCollectionPrivate *p = priv(TLX_STREAM_COLLECTION(object));
  g_free(p->upstream_id);
  // Drops the collection's reference to every stream through the array's free function; a stream
  // held elsewhere lives on.
  g_ptr_array_unref(p->streams);
  G_OBJECT_CLASS(tlx_stream_collection_parent_class)->finalize(object);
}

}  // namespace

static void tlx_stream_collection_class_init(TlxStreamCollectionClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = collection_set_property;
  object_class->get_property = collection_get_property;
  object_class->finalize = collection_finalize;
  g_object_class_install_property(
      object_class, kPropUpstreamId,
      g_param_spec_string("upstream-id", "Upstream id", "The id of the stream the collection was made from",
                          nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT_ONLY |
                                                   G_PARAM_STATIC_STRINGS)));
}

static void tlx_stream_collection_init(TlxStreamCollection *collection) {
  collection->priv = priv(collection);
  // Created here so that the array exists before any other function can use the collection.
  priv(collection)->streams = g_ptr_array_new_with_free_func(tlx_object_unref);
}

TlxStreamCollection *tlx_stream_collection_new(const gchar *upstream_id) {
  gpointer collection = g_object_new(TLX_TYPE_STREAM_COLLECTION, "upstream-id", upstream_id, nullptr);
  // The caller receives a reference of its own, as from tlx_stream_new.
  return TLX_STREAM_COLLECTION(tlx_object_ref_sink(collection));
}

const gchar *tlx_stream_collection_get_upstream_id(TlxStreamCollection *collection) {
  g_return_val_if_fail(TLX_IS_STREAM_COLLECTION(collection), nullptr);
  // Borrowed from the collection and fixed since construction; NULL when none was given.
  return priv(collection)->upstream_id;
}

// Streams are only ever appended, so an index below the returned size stays valid even if another
// thread adds more.
guint tlx_stream_collection_get_size(TlxStreamCollection *collection) {
  g_return_val_if_fail(TLX_IS_STREAM_COLLECTION(collection), 0);
  TLX_OBJECT_LOCK(collection);
  const guint size = priv(collection)->streams->len;
  TLX_OBJECT_UNLOCK(collection);
  return size;
}

// An index past the end gives NULL. The stream is returned without an added reference: the
// collection still owns it, so callers must not unref it and should take a reference to keep it
// longer.
TlxStream *tlx_stream_collection_get_stream(TlxStreamCollection *collection, guint index) {
  g_return_val_if_fail(TLX_IS_STREAM_COLLECTION(collection), nullptr);
  TLX_OBJECT_LOCK(collection);
  GPtrArray *streams = priv(collection)->streams;
  auto *stream = index < streams->len ? TLX_STREAM(g_ptr_array_index(streams, index)) : nullptr;
  TLX_OBJECT_UNLOCK(collection);
  return stream;
}

// Takes over the caller's reference whether the stream is added or turned down as a duplicate, so
// the caller must not release it in either case. The exceptions are the two argument checks, which
// return before touching it.
gboolean tlx_stream_collection_add_stream(TlxStreamCollection *collection, TlxStream *stream) {
  g_return_val_if_fail(TLX_IS_STREAM_COLLECTION(collection), FALSE);
  g_return_val_if_fail(TLX_IS_STREAM(stream), FALSE);
  TLX_OBJECT_LOCK(collection);
  GPtrArray *streams = priv(collection)->streams;
  bool taken = true;
  for (guint i = 0; i < streams->len && taken; ++i) {
    // Turns false at the first equal id, which also ends the loop. With ids a and b present,
    // adding another b passes index 0, fails at index 1 and is refused.
    taken = g_strcmp0(tlx_stream_get_stream_id(TLX_STREAM(g_ptr_array_index(streams, i))),
                      tlx_stream_get_stream_id(stream)) != 0;
  }
  // The reference moves into the array as it is, without another ref.
  if (taken) g_ptr_array_add(streams, stream);
  TLX_OBJECT_UNLOCK(collection);
  // Released after unlocking, since dropping the last reference runs the stream's finalizer, which
  // need not happen under the collection's lock.
  if (!taken) tlx_object_unref(stream);
  return taken;
}
