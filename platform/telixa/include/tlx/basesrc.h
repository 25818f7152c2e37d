// TlxBaseSrc: a source element with one "src" pad and a streaming thread
// that asks the subclass for buffers and pushes them. Properties:
// "num-buffers" (-1: no limit), "buffer-duration" (nanoseconds, for
// timestamps and the duration answer) and "is-live" (produce in real time,
// only while playing).
//
// Negotiation happens when data starts: the source proposes its own caps
// (get_caps, else the template caps), asks downstream what it can take,
// intersects the two keeping its own order, fixates the result (fixate:
// a source fixes fields from its properties there) and announces it
// (set_caps, then a caps event). No common format is a not-negotiated
// error. A source whose caps are ANY announces none.
#pragma once

#include <tlx/buffer.h>
#include <tlx/element.h>
#include <tlx/pad.h>
#include <tlx/segment.h>

G_BEGIN_DECLS

#define TLX_TYPE_BASE_SRC (tlx_base_src_get_type())
#define TLX_BASE_SRC(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_BASE_SRC, TlxBaseSrc))
#define TLX_IS_BASE_SRC(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_BASE_SRC))
#define TLX_BASE_SRC_CLASS(k) (G_TYPE_CHECK_CLASS_CAST((k), TLX_TYPE_BASE_SRC, TlxBaseSrcClass))
#define TLX_BASE_SRC_GET_CLASS(o) (G_TYPE_INSTANCE_GET_CLASS((o), TLX_TYPE_BASE_SRC, TlxBaseSrcClass))

typedef struct _TlxBaseSrc TlxBaseSrc;
typedef struct _TlxBaseSrcClass TlxBaseSrcClass;

struct _TlxBaseSrc {
  TlxElement element;
  TlxPad *srcpad;  // borrowed (owned by the element)
  gpointer priv;
  gpointer _reserved[4];
};

struct _TlxBaseSrcClass {
  TlxElementClass parent_class;
  // Resources, on the way to and from PAUSED; FALSE fails the change (post
  // an error message first).
  gboolean (*start)(TlxBaseSrc *src);
  gboolean (*stop)(TlxBaseSrc *src);
  // The caps the source can produce (new reference), or NULL for the
  // template caps.
  TlxCaps *(*get_caps)(TlxBaseSrc *src);
  // Produces buffer number offset: TLX_FLOW_OK with *buffer set,
  // TLX_FLOW_EOS at the end, or an error after posting an error message.
  TlxFlowReturn (*create)(TlxBaseSrc *src, guint64 offset, TlxBuffer **buffer);
  // Answers queries on the src pad; chain up for the defaults.
  gboolean (*query)(TlxBaseSrc *src, TlxQuery *query);
  // Picks and announces the caps; the default does what the header
  // comment says. FALSE: not negotiated (post no message: the base does).
  gboolean (*negotiate)(TlxBaseSrc *src);
  // Takes caps (the candidates, not empty), returns them fixed. The
  // default is tlx_caps_fixate.
  TlxCaps *(*fixate)(TlxBaseSrc *src, TlxCaps *caps);
  // Told the negotiated caps (borrowed) before they are announced; FALSE
  // refuses them. A source sets its block size and buffer duration here:
  // the first segment is chosen after this, in time when a buffer
  // duration is known by then, else in bytes.
  gboolean (*set_caps)(TlxBaseSrc *src, TlxCaps *caps);
  // With create left to the default: fills buffer (of the block size,
  // writable) as buffer number offset.
  TlxFlowReturn (*fill)(TlxBaseSrc *src, guint64 offset, TlxBuffer *buffer);
  gpointer _reserved[4];
};

GType tlx_base_src_get_type(void);

gboolean tlx_base_src_is_live(TlxBaseSrc *src);
void tlx_base_src_set_live(TlxBaseSrc *src, gboolean live);
// Bytes per buffer for the default create (4096 until set).
void tlx_base_src_set_blocksize(TlxBaseSrc *src, guint blocksize);
guint tlx_base_src_get_blocksize(TlxBaseSrc *src);
// Nanoseconds per buffer (the "buffer-duration" property).
void tlx_base_src_set_buffer_duration(TlxBaseSrc *src, TlxClockTime duration);
// The default negotiation, for subclasses that override negotiate.
gboolean tlx_base_src_default_negotiate(TlxBaseSrc *src);
// Announces caps (set_caps, then the caps event); FALSE when refused.
gboolean tlx_base_src_set_caps(TlxBaseSrc *src, TlxCaps *caps);
// The segment being played (a copy, taken under the source's lock).
void tlx_base_src_get_segment(TlxBaseSrc *src, TlxSegment *segment);

G_END_DECLS
