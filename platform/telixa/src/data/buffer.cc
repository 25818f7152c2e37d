// Buffers and samples.
#include <tlx/buffer.h>
#include <tlx/sample.h>

#include <cstring>
#include <string>

#include "data/value_text.h"

namespace {

// Implements reference-counted byte buffers, and samples that tie a buffer to caps and an info
// structure. Each buffer owns one block of memory, which mapping exposes directly and which
// extract and fill copy from and to within its fixed size. A sample holds references on its buffer
// and caps but owns its info outright, and copying a sample follows the same split. Samples also
// convert to and from a text of three parts joined by colons.
struct BufferImpl {
  // Must stay the first member: the casts between TlxMiniObject, TlxBuffer and BufferImpl rely on
  // all three sharing one address.
  TlxBuffer buffer;
  guint8 *data;  // owned, g_malloc'd
  gsize size;
};

BufferImpl *impl(TlxBuffer *b) { return reinterpret_cast<BufferImpl *>(b); }

TlxBuffer *buffer_copy(const TlxBuffer *src);

void buffer_free(TlxMiniObject *obj) {
  auto *b = reinterpret_cast<BufferImpl *>(obj);
  g_free(b->data);
  g_free(b);
}

// Takes ownership of data, which buffer_free later releases with g_free, so it must come from
// GLib's allocator or be NULL.
TlxBuffer *make_buffer(guint8 *data, gsize size) {
  auto *b = g_new0(BufferImpl, 1);
  tlx_mini_object_init(&b->buffer.mini_object, 0, tlx_buffer_get_type(),
                       reinterpret_cast<TlxMiniObjectCopyFunction>(buffer_copy), buffer_free);
  // Zero is a valid time and offset, so the zeroed fields are set to explicit "none" values.
  b->buffer.pts = b->buffer.dts = b->buffer.duration = TLX_CLOCK_TIME_NONE;
  b->buffer.offset = b->buffer.offset_end = TLX_BUFFER_OFFSET_NONE;
  b->data = data;
  b->size = size;
  return &b->buffer;
}

TlxBuffer *buffer_copy(const TlxBuffer *src) {
  auto *s = reinterpret_cast<const BufferImpl *>(src);
  // The bytes are duplicated, so writing to the copy leaves the source untouched. For an empty
  // buffer g_memdup2 returns NULL, matching tlx_buffer_new.
  TlxBuffer *copy = make_buffer(static_cast<guint8 *>(g_memdup2(s->data, s->size)), s->size);
  copy->mini_object.flags = src->mini_object.flags;
  copy->pts = src->pts;
  copy->dts = src->dts;
  copy->duration = src->duration;
  copy->offset = src->offset;
  copy->offset_end = src->offset_end;
  return copy;
}

}  // namespace

TLX_DEFINE_MINI_OBJECT_TYPE(TlxBuffer, tlx_buffer)

TlxBuffer *tlx_buffer_new(void) { return make_buffer(nullptr, 0); }
// The memory starts zeroed, and a size of 0 gives a NULL data pointer.
TlxBuffer *tlx_buffer_new_allocate(gsize size) { return make_buffer(static_cast<guint8 *>(g_malloc0(size)), size); }
// Wraps without copying: the buffer takes over the pointer and the caller must not free it.
TlxBuffer *tlx_buffer_new_wrapped(gpointer data, gsize size) { return make_buffer(static_cast<guint8 *>(data), size); }
TlxBuffer *tlx_buffer_new_memdup(gconstpointer data, gsize size) {
  return make_buffer(static_cast<guint8 *>(g_memdup2(data, size)), size);
}

gsize tlx_buffer_get_size(TlxBuffer *buffer) {
  g_return_val_if_fail(buffer != nullptr, 0);
  return impl(buffer)->size;
}

gboolean tlx_buffer_map(TlxBuffer *buffer, TlxMapInfo *info, TlxMapFlags flags) {
  g_return_val_if_fail(buffer != nullptr && info != nullptr, FALSE);
  // Write access is refused while the buffer is not writable, and info is then left unfilled.
  // Reading has no such condition.
  if ((flags & TLX_MAP_WRITE) && !tlx_mini_object_is_writable(&buffer->mini_object)) return FALSE;
  info->data = impl(buffer)->data;
  info->size = impl(buffer)->size;
  info->flags = flags;
  return TRUE;
}

// Mapping handed out the buffer's own memory, so there is nothing to write back; clearing the
// pointer only ends its use through info.
void tlx_buffer_unmap(TlxBuffer *, TlxMapInfo *info) { info->data = nullptr; }

gsize tlx_buffer_extract(TlxBuffer *buffer, gsize offset, gpointer dest, gsize size) {
  BufferImpl *b = impl(buffer);
  // Checked before the subtraction, which is unsigned and would wrap. With 10 bytes stored, offset
  // 8 and size 5 copy 2 bytes, and offset 10 copies none.
  if (offset >= b->size) return 0;
  gsize n = MIN(size, b->size - offset);
  memcpy(dest, b->data + offset, n);
  return n;
}

// Overwrites existing bytes and never grows the buffer: input past the end is dropped, and the
// return value tells how much was stored.
gsize tlx_buffer_fill(TlxBuffer *buffer, gsize offset, gconstpointer src, gsize size) {
  g_return_val_if_fail(tlx_mini_object_is_writable(&buffer->mini_object), 0);
  BufferImpl *b = impl(buffer);
  if (offset >= b->size) return 0;
  gsize n = MIN(size, b->size - offset);
  memcpy(b->data + offset, src, n);
  return n;
}

// g_bytes_new copies the data, so the result stays valid after the buffer is changed or freed.
GBytes *tlx_buffer_get_bytes(TlxBuffer *buffer) { return g_bytes_new(impl(buffer)->data, impl(buffer)->size); }

// ---- Samples ------------------------------------------------------------------

struct _TlxSample {
  TlxMiniObject mini_object;
  TlxBuffer *buffer;
  TlxCaps *caps;
  TlxStructure *info;
};

namespace {

TlxSample *sample_copy(const TlxSample *src) {
  // Buffer and caps are shared, since tlx_sample_new takes its own references. The info is
  // duplicated because it is tied to a single sample.
  return tlx_sample_new(src->buffer, src->caps, nullptr, src->info ? tlx_structure_copy(src->info) : nullptr);
}

void sample_free(TlxMiniObject *obj) {
  auto *s = reinterpret_cast<TlxSample *>(obj);
  if (s->buffer) tlx_buffer_unref(s->buffer);
  if (s->caps) tlx_caps_unref(s->caps);
  if (s->info) {
    // Cut the link to the refcount inside this sample before the structure is freed.
    tlx_structure_set_parent_refcount(s->info, nullptr);
    tlx_structure_free(s->info);
  }
  g_free(s);
}

}  // namespace

TLX_DEFINE_MINI_OBJECT_TYPE(TlxSample, tlx_sample)

TlxSample *tlx_sample_new(TlxBuffer *buffer, TlxCaps *caps, gpointer, TlxStructure *info) {
  auto *s = g_new0(TlxSample, 1);
  tlx_mini_object_init(&s->mini_object, 0, tlx_sample_get_type(),
                       reinterpret_cast<TlxMiniObjectCopyFunction>(sample_copy), sample_free);
  s->buffer = buffer ? tlx_buffer_ref(buffer) : nullptr;
  s->caps = caps ? tlx_caps_ref(caps) : nullptr;
  s->info = info;
  if (info) tlx_structure_set_parent_refcount(info, &s->mini_object.refcount);
  return s;
}

// The three getters lend the sample's own pointers without adding a reference, and each may be
// NULL.
TlxBuffer *tlx_sample_get_buffer(TlxSample *sample) { return sample->buffer; }
TlxCaps *tlx_sample_get_caps(TlxSample *sample) { return sample->caps; }
const TlxStructure *tlx_sample_get_info(TlxSample *sample) { return sample->info; }

// Writes data:caps:info, with the data in base64 and the other two quoted. A missing part is the
// bare word None. The caller frees the result.
gchar *_tlx_sample_serialize(TlxSample *sample) {
  std::string text;
  if (sample->buffer) {
    gchar *b64 = g_base64_encode(impl(sample->buffer)->data, impl(sample->buffer)->size);
    text += b64;
    g_free(b64);
  } else {
    text += "None";
  }
  text += ':';
  gchar *caps = sample->caps ? tlx_caps_to_string(sample->caps) : nullptr;
  text += caps ? tlx::text::quote(caps) : "None";
  g_free(caps);
  text += ':';
  gchar *info = sample->info ? tlx_structure_to_string(sample->info) : nullptr;
  text += info ? tlx::text::quote(info) : "None";
  g_free(info);
  return g_strdup(text.c_str());
}

TlxSample *_tlx_sample_deserialize(const gchar *text) {
  std::string_view view(text);
  // Base64 has no colon in its alphabet, so the first one ends the data. "AQI=:None:None" gives a
  // two-byte buffer, 1 and 2, without caps or info.
  size_t colon = view.find(':');
  if (colon == std::string_view::npos) return nullptr;
  std::string data(view.substr(0, colon));
  size_t pos = colon + 1;
  std::string caps_text, info_text;
  bool has_caps = false, has_info = false;
  // Reads one part at pos and moves past it. The bare word None succeeds with present left false,
  // which keeps a missing part distinct from one that is quoted but empty.
  auto read_part = [&](std::string *out, bool *present) {
    if (view.substr(pos, 4) == "None") {
      pos += 4;
      return true;
    }
    *present = true;
    return tlx::text::read_quoted(view, &pos, out);
  };
  if (!read_part(&caps_text, &has_caps) || pos >= view.size() || view[pos] != ':') return nullptr;
  ++pos;
  // The whole text must be used up; anything after the info makes it invalid.
  if (!read_part(&info_text, &has_info) || pos != view.size()) return nullptr;
  TlxBuffer *buffer = nullptr;
  if (data != "None") {
    gsize size = 0;
    guchar *bytes = g_base64_decode(data.c_str(), &size);
    buffer = tlx_buffer_new_wrapped(bytes, size);
  }
  TlxCaps *caps = has_caps ? tlx_caps_from_string(caps_text.c_str()) : nullptr;
  TlxStructure *info = has_info ? tlx_structure_from_string(info_text.c_str(), nullptr) : nullptr;
  TlxSample *sample = nullptr;
  // A part that was present but did not parse rejects the whole sample.
  if ((!has_caps || caps) && (!has_info || info)) {
    sample = tlx_sample_new(buffer, caps, nullptr, info);
    // The sample owns the info now, so the cleanup below must not free it.
    info = nullptr;
  }
  // The sample holds its own references, so these are dropped on success and failure alike.
  if (buffer) tlx_buffer_unref(buffer);
  if (caps) tlx_caps_unref(caps);
  if (info) tlx_structure_free(info);
  return sample;
}
