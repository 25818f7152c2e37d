// TlxBaseSrc: a source element with one "src" pad and a streaming thread
// that asks the subclass for buffers and pushes them. Properties:
// "num-buffers" (-1: no limit), "buffer-duration" (nanoseconds, for
// timestamps and the duration answer) and "is-live" (produce in real time,
// only while playing).
#pragma once

#include <tlx/buffer.h>
#include <tlx/element.h>
#include <tlx/pad.h>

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
  // The caps announced before the first buffer, or NULL (new reference).
  TlxCaps *(*get_caps)(TlxBaseSrc *src);
  // Produces buffer number offset: TLX_FLOW_OK with *buffer set,
  // TLX_FLOW_EOS at the end, or an error after posting an error message.
  TlxFlowReturn (*create)(TlxBaseSrc *src, guint64 offset, TlxBuffer **buffer);
  // Answers queries on the src pad; chain up for the defaults.
  gboolean (*query)(TlxBaseSrc *src, TlxQuery *query);
  gpointer _reserved[4];
};

GType tlx_base_src_get_type(void);

gboolean tlx_base_src_is_live(TlxBaseSrc *src);
void tlx_base_src_set_live(TlxBaseSrc *src, gboolean live);

G_END_DECLS
