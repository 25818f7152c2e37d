// TlxBaseTransform: an element with one "sink" and one "src" pad that turns
// each input buffer into output (converters, filters). The base class does
// the negotiation: the caps query on either pad is answered through
// transform_caps and the peer on the other side; a caps event on the sink
// pad picks output caps (transform_caps, then the downstream caps, then
// fixate_caps), calls set_caps and announces the output caps. With equal
// input and output caps and passthrough_on_same_caps the buffers go on
// untouched.
//
// Data that arrives without caps is refused (not-negotiated) unless the
// sink template is ANY and the element passes it untouched.
//
// Buffers: transform writes a new output buffer of transform_size bytes,
// transform_ip changes the buffer in place. Elements whose output count
// differs from their input (a sample-rate or frame-rate converter) give
// submit_input and generate_output instead: each input buffer is handed to
// submit_input, then generate_output is called until it returns no buffer.
// At end of stream the default sink_event calls generate_output once more
// with the element told to drain (tlx_base_transform_is_draining); on
// flush-stop it calls it with draining set and drops what it gives, so an
// element only has to forget its state when it sees draining.
//
// A property change that changes the output (a new restriction) calls
// tlx_base_transform_reconfigure_src: the next buffer negotiates again
// with the caps already on the sink pad.
#pragma once

#include <tlx/buffer.h>
#include <tlx/caps.h>
#include <tlx/element.h>
#include <tlx/event.h>
#include <tlx/pad.h>
#include <tlx/query.h>
#include <tlx/segment.h>

G_BEGIN_DECLS

#define TLX_TYPE_BASE_TRANSFORM (tlx_base_transform_get_type())
#define TLX_BASE_TRANSFORM(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_BASE_TRANSFORM, TlxBaseTransform))
#define TLX_IS_BASE_TRANSFORM(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_BASE_TRANSFORM))
#define TLX_BASE_TRANSFORM_CLASS(k) (G_TYPE_CHECK_CLASS_CAST((k), TLX_TYPE_BASE_TRANSFORM, TlxBaseTransformClass))
#define TLX_BASE_TRANSFORM_GET_CLASS(o) \
  (G_TYPE_INSTANCE_GET_CLASS((o), TLX_TYPE_BASE_TRANSFORM, TlxBaseTransformClass))
#define TLX_BASE_TRANSFORM_CAST(o) ((TlxBaseTransform *)(o))
#define TLX_BASE_TRANSFORM_SINK_PAD(o) (TLX_BASE_TRANSFORM_CAST(o)->sinkpad)
#define TLX_BASE_TRANSFORM_SRC_PAD(o) (TLX_BASE_TRANSFORM_CAST(o)->srcpad)
// transform or transform_ip return this to drop the buffer (nothing goes
// downstream, the stream goes on).
#define TLX_BASE_TRANSFORM_FLOW_DROPPED ((TlxFlowReturn)101)

typedef struct _TlxBaseTransform TlxBaseTransform;
typedef struct _TlxBaseTransformClass TlxBaseTransformClass;

struct _TlxBaseTransform {
  TlxElement element;
  TlxPad *sinkpad;     // borrowed (owned by the element)
  TlxPad *srcpad;      // borrowed (owned by the element)
  TlxSegment segment;  // of the data arriving; read on the streaming thread
  gpointer priv;
  gpointer _reserved[4];
};

struct _TlxBaseTransformClass {
  TlxElementClass parent_class;

  // TRUE: equal input and output caps switch to passthrough.
  gboolean passthrough_on_same_caps;
  // TRUE: in passthrough, transform_ip is still called (an element that
  // only looks at the data, or changes it in place).
  gboolean transform_ip_on_passthrough;

  // What the pad on the other side of direction can take when this side
  // has caps (new caps; filter, may be NULL, restricts the result). The
  // default returns caps unchanged (filtered).
  TlxCaps *(*transform_caps)(TlxBaseTransform *trans, TlxPadDirection direction, TlxCaps *caps, TlxCaps *filter);
  // Fixes othercaps (taken) for the other side of direction, where caps is
  // fixed; returns the fixed caps. The default fixates the first structure,
  // preferring the values of caps where they fit.
  TlxCaps *(*fixate_caps)(TlxBaseTransform *trans, TlxPadDirection direction, TlxCaps *caps, TlxCaps *othercaps);
  // Told the negotiated input and output caps (borrowed); FALSE refuses
  // them (the stream then fails with not-negotiated).
  gboolean (*set_caps)(TlxBaseTransform *trans, TlxCaps *incaps, TlxCaps *outcaps);
  // Whether caps on the pad of direction are acceptable; the default
  // checks them against transform_caps of the peer's caps.
  gboolean (*accept_caps)(TlxBaseTransform *trans, TlxPadDirection direction, TlxCaps *caps);
  // Answers a query on the pad of direction; chain up for the defaults.
  gboolean (*query)(TlxBaseTransform *trans, TlxPadDirection direction, TlxQuery *query);

  // The size of one unit (sample frame, video frame) in caps; used by the
  // default transform_size.
  gboolean (*get_unit_size)(TlxBaseTransform *trans, TlxCaps *caps, gsize *size);
  // The size of the buffer on the other side of direction for a buffer of
  // size bytes with caps. FALSE when it cannot be computed (overflow, a
  // size that is not a whole number of units). The default scales by the
  // unit sizes when get_unit_size is given, else keeps the size.
  gboolean (*transform_size)(TlxBaseTransform *trans, TlxPadDirection direction, TlxCaps *caps, gsize size,
                             TlxCaps *othercaps, gsize *othersize);

  // Events arriving on the sink pad (downstream) or the src pad (upstream);
  // takes the event; chain up for the defaults (which push it on).
  gboolean (*sink_event)(TlxBaseTransform *trans, TlxEvent *event);
  gboolean (*src_event)(TlxBaseTransform *trans, TlxEvent *event);

  // Resources, on the way to and from PAUSED.
  gboolean (*start)(TlxBaseTransform *trans);
  gboolean (*stop)(TlxBaseTransform *trans);

  // One input buffer (borrowed) into outbuf (borrowed, writable, of the
  // size from transform_size, timestamps copied from inbuf).
  TlxFlowReturn (*transform)(TlxBaseTransform *trans, TlxBuffer *inbuf, TlxBuffer *outbuf);
  // Changes buf (borrowed, writable) in place.
  TlxFlowReturn (*transform_ip)(TlxBaseTransform *trans, TlxBuffer *buf);

  // Output that does not follow input one to one: submit_input takes the
  // input buffer; generate_output sets *outbuf to a new buffer (or NULL
  // when there is nothing more for now) and returns TLX_FLOW_OK. The
  // defaults run transform / transform_ip on the one buffer.
  TlxFlowReturn (*submit_input)(TlxBaseTransform *trans, TlxBuffer *inbuf);
  TlxFlowReturn (*generate_output)(TlxBaseTransform *trans, TlxBuffer **outbuf);

  gpointer _reserved[8];
};

GType tlx_base_transform_get_type(void);

// Passthrough: buffers go on untouched (transform_ip may still see them).
void tlx_base_transform_set_passthrough(TlxBaseTransform *trans, gboolean passthrough);
gboolean tlx_base_transform_is_passthrough(TlxBaseTransform *trans);
// In place: transform_ip is used instead of transform.
void tlx_base_transform_set_in_place(TlxBaseTransform *trans, gboolean in_place);
gboolean tlx_base_transform_is_in_place(TlxBaseTransform *trans);
// The output is to be negotiated again before the next buffer.
void tlx_base_transform_reconfigure_src(TlxBaseTransform *trans);
// The current caps of each side (new references or NULL).
TlxCaps *tlx_base_transform_get_sink_caps(TlxBaseTransform *trans);
TlxCaps *tlx_base_transform_get_src_caps(TlxBaseTransform *trans);
// The segment of the data arriving (borrowed; valid on the streaming thread).
const TlxSegment *tlx_base_transform_get_segment(TlxBaseTransform *trans);
// TRUE inside generate_output when the stream ends or flushes and the
// element is to give out what it still holds; after the drain it is to
// forget it.
gboolean tlx_base_transform_is_draining(TlxBaseTransform *trans);

G_END_DECLS
