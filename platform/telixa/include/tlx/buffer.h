// TlxBuffer: a block of media data with timestamps.
#pragma once

#include <tlx/miniobject.h>
#include <tlx/types.h>

// Declares a reference-counted block of bytes that carries timestamps and media offsets. The
// reference, copy and make-writable helpers are thin casts over the mini object calls, so lifetime
// follows the mini object's count. The bytes are not a field of the struct: callers reach them by
// mapping and later unmapping the buffer, or copy them with extract and fill.
G_BEGIN_DECLS

#define TLX_TYPE_BUFFER (tlx_buffer_get_type())
#define TLX_BUFFER_OFFSET_NONE G_MAXUINT64

typedef enum {
  // Buffer flags start at the first bit left free by the mini object, since both share one flags
  // field.
  TLX_BUFFER_FLAG_LIVE = TLX_MINI_OBJECT_FLAG_LAST << 0,
  TLX_BUFFER_FLAG_DISCONT = TLX_MINI_OBJECT_FLAG_LAST << 2,
  TLX_BUFFER_FLAG_GAP = TLX_MINI_OBJECT_FLAG_LAST << 7,
} TlxBufferFlags;

typedef enum {
  // Separate bits, so read and write access can be combined.
  TLX_MAP_READ = 1 << 0,
  TLX_MAP_WRITE = 1 << 1,
} TlxMapFlags;

typedef struct {
  guint8 *data;  // valid until tlx_buffer_unmap
  gsize size;
  TlxMapFlags flags;
} TlxMapInfo;

struct _TlxBuffer {
  // Must stay the first member, because the helpers cast between TlxBuffer and TlxMiniObject
  // pointers.
  TlxMiniObject mini_object;
  TlxClockTime pts;       // presentation time, or TLX_CLOCK_TIME_NONE
  TlxClockTime dts;       // decoding time, or TLX_CLOCK_TIME_NONE
  TlxClockTime duration;  // or TLX_CLOCK_TIME_NONE
  guint64 offset;         // media offset (bytes for files), or TLX_BUFFER_OFFSET_NONE
  guint64 offset_end;
};

// These accessors cast without a type check and can also be assigned to.
#define TLX_BUFFER_PTS(b) (((TlxBuffer *)(b))->pts)
#define TLX_BUFFER_DTS(b) (((TlxBuffer *)(b))->dts)
#define TLX_BUFFER_DURATION(b) (((TlxBuffer *)(b))->duration)
#define TLX_BUFFER_OFFSET(b) (((TlxBuffer *)(b))->offset)
#define TLX_BUFFER_OFFSET_END(b) (((TlxBuffer *)(b))->offset_end)
#define TLX_BUFFER_FLAGS(b) (TLX_MINI_OBJECT_CAST(b)->flags)

GType tlx_buffer_get_type(void);

TlxBuffer *tlx_buffer_new(void);                       // no data
TlxBuffer *tlx_buffer_new_allocate(gsize size);        // zero-filled
TlxBuffer *tlx_buffer_new_wrapped(gpointer data, gsize size);  // takes g_malloc'd data
TlxBuffer *tlx_buffer_new_memdup(gconstpointer data, gsize size);
static inline TlxBuffer *tlx_buffer_ref(TlxBuffer *b) { return (TlxBuffer *)tlx_mini_object_ref(TLX_MINI_OBJECT_CAST(b)); }
static inline void tlx_buffer_unref(TlxBuffer *b) { tlx_mini_object_unref(TLX_MINI_OBJECT_CAST(b)); }
static inline TlxBuffer *tlx_buffer_copy(const TlxBuffer *b) { return (TlxBuffer *)tlx_mini_object_copy(TLX_MINI_OBJECT_CAST(b)); }
// Go on with the returned pointer instead of b, as it may be a different buffer.
#define tlx_buffer_make_writable(b) ((TlxBuffer *)tlx_mini_object_make_writable(TLX_MINI_OBJECT_CAST(b)))

gsize tlx_buffer_get_size(TlxBuffer *buffer);
gboolean tlx_buffer_map(TlxBuffer *buffer, TlxMapInfo *info, TlxMapFlags flags);
void tlx_buffer_unmap(TlxBuffer *buffer, TlxMapInfo *info);
gsize tlx_buffer_extract(TlxBuffer *buffer, gsize offset, gpointer dest, gsize size);
gsize tlx_buffer_fill(TlxBuffer *buffer, gsize offset, gconstpointer src, gsize size);
// The data as a new reference-counted byte block.
GBytes *tlx_buffer_get_bytes(TlxBuffer *buffer);

// Lets g_autoptr(TlxBuffer) drop its reference when the variable goes out of scope.
G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxBuffer, tlx_buffer_unref)

G_END_DECLS
