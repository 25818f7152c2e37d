// The base transform: negotiation across the element, and the buffer path
// from the sink pad through submit_input / generate_output to the src pad.
#include <tlx/basetransform.h>

#include <tlx/message.h>
#include <tlx/value.h>

#include "runtime/element_internal.h"

namespace {

// Flags read on every buffer and set from other threads are atomics; the
// caps are set on the streaming thread and read elsewhere under lock.
struct BaseTransformPrivate {
  // Guards only the two caps pointers below. It is held just long enough to swap or reference
  // them, never across a class method or a push, so a subclass may call the caps getters from
  // inside its own methods.
  GMutex lock;
  gint passthrough;  // atomic
  gint in_place;     // atomic
  // TRUE only after set_input_caps has stored both caps, so code behind this check can count on a
  // matching pair. The reverse does not hold: a failed negotiation clears the flag and leaves the
  // stored caps in place.
  gboolean negotiated;  // streaming thread
  gboolean draining;    // streaming thread: inside a drain
  TlxCaps *incaps;      // lock
  TlxCaps *outcaps;     // lock
  // Owned. It leaves the slot when default_generate_output takes it, when a newer input replaces
  // it, or on reset and finalize.
  TlxBuffer *queued;    // streaming thread: the input of the default submit_input
  gboolean takes_any;   // the sink template is ANY: data without caps may pass
};

BaseTransformPrivate *priv(TlxBaseTransform *trans) { return static_cast<BaseTransformPrivate *>(trans->priv); }

// Unchecked: on the data path every buffer would pay for the type check.
TlxBaseTransformClass *klass_of(TlxBaseTransform *trans) {
  return reinterpret_cast<TlxBaseTransformClass *>(reinterpret_cast<GTypeInstance *>(trans)->g_class);
}

bool is_passthrough(TlxBaseTransform *trans) { return g_atomic_int_get(&priv(trans)->passthrough) != 0; }

TlxPadDirection opposite(TlxPadDirection direction) {
  return direction == TLX_PAD_SINK ? TLX_PAD_SRC : TLX_PAD_SINK;
}

// Narrows *caps (owned) by other (borrowed), keeping *caps' order.
void narrow(TlxCaps **caps, TlxCaps *other) {
  // The intersection is made before the old reference goes, since it still reads *caps. The order
  // of the first argument wins: A, B narrowed by B, A stays A, B.
  TlxCaps *met = tlx_caps_intersect_full(*caps, other, TLX_CAPS_INTERSECT_FIRST);
  tlx_caps_unref(*caps);
  *caps = met;
}

}  // namespace

TLX_DEFINE_ABSTRACT_ELEMENT_TYPE(TlxBaseTransform, tlx_base_transform)

namespace {

// ---- Negotiation ----------------------------------------------------------------

TlxCaps *default_transform_caps(TlxBaseTransform *, TlxPadDirection, TlxCaps *caps, TlxCaps *filter) {
  // Identity mapping: either side can carry what the other carries. The result is a new reference
  // in both cases, and with a filter it follows the filter's order of preference.
  return filter ? tlx_caps_intersect_full(filter, caps, TLX_CAPS_INTERSECT_FIRST) : tlx_caps_ref(caps);
}

// Fields of the fixed caps that the candidate allows are copied first, so
// that a converter keeps what it need not change.
void prefer_values_of(TlxStructure *target, const TlxStructure *fixed) {
  for (gint i = 0; i < tlx_structure_n_fields(fixed); ++i) {
    const gchar *name = tlx_structure_nth_field_name(fixed, i);
    const GValue *want = tlx_structure_get_value(fixed, name);
    const GValue *allowed = tlx_structure_get_value(target, name);
    // A field the candidate lacks is not added, and one already fixed is not overwritten: the
    // candidate's limits beat the wish to keep a value.
    if (!allowed || tlx_value_is_fixed(allowed)) continue;
    // With a fixed rate of 44100, a candidate range of 8000 to 48000 becomes 44100, while 8000 to
    // 32000 becomes 32000, the nearest allowed. Types not listed in this chain stay open and are
    // left to tlx_caps_fixate.
    if (G_VALUE_HOLDS_INT(want)) {
      tlx_structure_fixate_field_nearest_int(target, name, g_value_get_int(want));
    } else if (TLX_VALUE_HOLDS_FRACTION(want)) {
      tlx_structure_fixate_field_nearest_fraction(target, name, tlx_value_get_fraction_numerator(want),
                                                  tlx_value_get_fraction_denominator(want));
    } else if (G_VALUE_HOLDS_DOUBLE(want)) {
      tlx_structure_fixate_field_nearest_double(target, name, g_value_get_double(want));
    } else if (G_VALUE_HOLDS_STRING(want)) {
      tlx_structure_fixate_field_string(target, name, g_value_get_string(want));
    } else if (G_VALUE_HOLDS_BOOLEAN(want)) {
      tlx_structure_fixate_field_boolean(target, name, g_value_get_boolean(want));
    }
  }
}

// Consumes othercaps and returns the result in its place; caps is only borrowed.
TlxCaps *default_fixate_caps(TlxBaseTransform *, TlxPadDirection, TlxCaps *caps, TlxCaps *othercaps) {
  // Only the first structure survives, so the order built up by transform_caps and the
  // intersections decides which format is chosen.
  othercaps = tlx_caps_truncate(othercaps);
  // Neither empty nor ANY caps have a structure 0 to work on. ANY is returned unfixed, which
  // choose_output accepts.
  if (tlx_caps_is_empty(othercaps) || tlx_caps_is_any(othercaps)) return othercaps;
  // The structure is edited in place below, and the caps may be shared with other holders.
  othercaps = tlx_caps_make_writable(othercaps);
  // Fields of the same name mean the same on both sides, whatever the
  // media types are.
  if (tlx_caps_get_size(caps) > 0) prefer_values_of(tlx_caps_get_structure(othercaps, 0), tlx_caps_get_structure(caps, 0));
  return tlx_caps_fixate(othercaps);
}

// What the pad of direction can take: the peer of the other pad is asked
// what it takes of what this side could become, and that is turned back.
TlxCaps *query_caps(TlxBaseTransform *trans, TlxPad *pad, TlxCaps *filter) {
  TlxBaseTransformClass *klass = klass_of(trans);
  TlxPadDirection direction = TLX_PAD_DIRECTION(pad);
  TlxPad *otherpad = direction == TLX_PAD_SINK ? trans->srcpad : trans->sinkpad;
  TlxCaps *templ = tlx_pad_get_pad_template_caps(pad);
  TlxCaps *othertempl = tlx_pad_get_pad_template_caps(otherpad);
  TlxCaps *peerfilter = nullptr;
  // The filter is written in the formats of this pad, but the peer sits on the other side, so it
  // is translated first. Without a filter the peer is asked with none.
  if (filter) {
    TlxCaps *mine = tlx_caps_intersect_full(filter, templ, TLX_CAPS_INTERSECT_FIRST);
    peerfilter = klass->transform_caps(trans, direction, mine, nullptr);
    tlx_caps_unref(mine);
    narrow(&peerfilter, othertempl);
  }
  TlxCaps *peercaps = tlx_pad_peer_query_caps(otherpad, peerfilter);
  if (peerfilter) tlx_caps_unref(peerfilter);
  // Narrowed again after the query, so an answer wider than the template of the other pad cannot
  // leak into the result.
  narrow(&peercaps, othertempl);
  // An empty answer stays empty without going through transform_caps; an override that adds
  // formats of its own could otherwise turn "nothing fits" into an offer.
  TlxCaps *caps = tlx_caps_is_empty(peercaps) ? tlx_caps_new_empty()
                                               : klass->transform_caps(trans, opposite(direction), peercaps, filter);
  tlx_caps_unref(peercaps);
  narrow(&caps, templ);
  // transform_caps was given the filter, but an override may ignore it, and this step enforces it.
  // It also puts the final result in the filter's order.
  if (filter) {
    TlxCaps *filtered = tlx_caps_intersect_full(filter, caps, TLX_CAPS_INTERSECT_FIRST);
    tlx_caps_unref(caps);
    caps = filtered;
  }
  tlx_caps_unref(templ);
  tlx_caps_unref(othertempl);
  return caps;
}

gboolean default_accept_caps(TlxBaseTransform *trans, TlxPadDirection direction, TlxCaps *caps) {
  TlxPad *pad = direction == TLX_PAD_SINK ? trans->sinkpad : trans->srcpad;
  // The caps serve as their own filter, which limits the question to the peer to what matters
  // here.
  TlxCaps *allowed = query_caps(trans, pad, caps);
  // Subset, not mere overlap: a range of 8000 to 48000 is refused when only 8000 to 44100 is
  // allowed, although the two intersect.
  gboolean ok = tlx_caps_is_subset(caps, allowed);
  tlx_caps_unref(allowed);
  return ok;
}

void store_caps(TlxBaseTransform *trans, TlxCaps *incaps, TlxCaps *outcaps) {
  BaseTransformPrivate *p = priv(trans);
  // Both pointers change under one lock, so no reader finds the pair half replaced while holding
  // it. The stored references are separate from the caller's, which still releases its own; NULL
  // clears a slot.
  g_mutex_lock(&p->lock);
  tlx_mini_object_replace(reinterpret_cast<TlxMiniObject **>(&p->incaps), TLX_MINI_OBJECT_CAST(incaps));
  tlx_mini_object_replace(reinterpret_cast<TlxMiniObject **>(&p->outcaps), TLX_MINI_OBJECT_CAST(outcaps));
  g_mutex_unlock(&p->lock);
}

// The output caps for incaps (new reference, fixed), or NULL when nothing
// downstream takes fits.
TlxCaps *choose_output(TlxBaseTransform *trans, TlxCaps *incaps) {
  TlxBaseTransformClass *klass = klass_of(trans);
  TlxCaps *othercaps = klass->transform_caps(trans, TLX_PAD_SINK, incaps, nullptr);
  TlxCaps *srctempl = tlx_pad_get_pad_template_caps(trans->srcpad);
  narrow(&othercaps, srctempl);
  tlx_caps_unref(srctempl);
  TlxCaps *peercaps = tlx_pad_peer_query_caps(trans->srcpad, othercaps);
  // The element's own order is kept and the peer only removes entries, so the preference of
  // transform_caps outranks that of downstream.
  narrow(&othercaps, peercaps);
  tlx_caps_unref(peercaps);
  if (tlx_caps_is_empty(othercaps)) {
    tlx_caps_unref(othercaps);
    return nullptr;
  }
  // othercaps is handed over here and must not be released afterwards; an override of fixate_caps
  // has to consume it as the default does.
  TlxCaps *outcaps = klass->fixate_caps(trans, TLX_PAD_SINK, incaps, othercaps);
  // ANY is let through although it is not fixed: an element of any format has nothing to fixate.
  if (!outcaps || (!tlx_caps_is_fixed(outcaps) && !tlx_caps_is_any(outcaps))) {
    if (outcaps) tlx_caps_unref(outcaps);
    return nullptr;
  }
  return outcaps;
}

// Negotiates the output for incaps and announces it; FALSE when nothing
// fits or the subclass or downstream refuses.
bool set_input_caps(TlxBaseTransform *trans, TlxCaps *incaps) {
  TlxBaseTransformClass *klass = klass_of(trans);
  TlxCaps *outcaps = choose_output(trans, incaps);
  if (!outcaps) return false;
  // An unlinked source pad has no one to refuse, so negotiation goes ahead.
  bool ok = !tlx_pad_is_linked(trans->srcpad) || tlx_pad_peer_query_accept_caps(trans->srcpad, outcaps);
  // Decided before set_caps, so the subclass sees the new mode there and can still change it. Each
  // negotiation that gets this far overwrites a mode set earlier by hand.
  if (ok && klass->passthrough_on_same_caps) {
    tlx_base_transform_set_passthrough(trans, tlx_caps_is_equal(incaps, outcaps));
  }
  // The new caps are not stored yet: inside set_caps the getters still return the previous pair,
  // and the subclass must use the arguments.
  ok = ok && (!klass->set_caps || klass->set_caps(trans, incaps, outcaps));
  if (ok) {
    // Stored and flagged before the caps event goes out, so whatever runs during the push already
    // finds the new state.
    store_caps(trans, incaps, outcaps);
    priv(trans)->negotiated = TRUE;
    // Unlinked, the caps are kept on the pad and reach a later peer.
    ok = tlx_pad_push_event(trans->srcpad, tlx_event_new_caps(outcaps)) || !tlx_pad_is_linked(trans->srcpad);
  }
  if (!ok) priv(trans)->negotiated = FALSE;
  tlx_caps_unref(outcaps);
  return ok;
}

// A restriction changed downstream: the input caps are negotiated anew.
bool renegotiate(TlxBaseTransform *trans) {
  TlxCaps *incaps = tlx_base_transform_get_sink_caps(trans);
  // Without stored input caps there is nothing to redo, which is no failure; sink_chain then
  // decides by the negotiated flag. The reference taken above keeps the caps alive while
  // store_caps replaces the stored one.
  if (!incaps) return true;
  bool ok = set_input_caps(trans, incaps);
  tlx_caps_unref(incaps);
  return ok;
}

// ---- Buffers ------------------------------------------------------------------------

gboolean default_transform_size(TlxBaseTransform *trans, TlxPadDirection direction, TlxCaps *caps, gsize size,
                                TlxCaps *othercaps, gsize *othersize) {
  TlxBaseTransformClass *klass = klass_of(trans);
  // A subclass that gives no unit size gets output buffers as large as its input.
  if (!klass->get_unit_size) {
    *othersize = size;
    return TRUE;
  }
  gsize unit = 0, otherunit = 0;
  // Example: units of 4 bytes in and 2 bytes out turn 4096 bytes into 1024 units and so 2048
  // bytes, while 4098 bytes leave a remainder of 2 and fail. A zero input unit is refused because
  // it is the divisor below.
  if (!klass->get_unit_size(trans, caps, &unit) || !klass->get_unit_size(trans, othercaps, &otherunit) || unit == 0) {
    return FALSE;
  }
  (void)direction;
  // A partial unit, or a size that does not fit, is an error, never a short buffer.
  if (size % unit != 0) return FALSE;
  gsize units = size / unit;
  // Checked by division before multiplying, as the product itself would wrap unnoticed. An output
  // unit of zero skips the check, which would divide by it, and gives a size of zero.
  if (otherunit != 0 && units > G_MAXSIZE / otherunit) return FALSE;
  *othersize = units * otherunit;
  return TRUE;
}

TlxFlowReturn default_submit_input(TlxBaseTransform *trans, TlxBuffer *inbuf) {
  BaseTransformPrivate *p = priv(trans);
  // Takes ownership of inbuf. An earlier buffer that generate_output never took is discarded, not
  // processed.
  if (p->queued) tlx_buffer_unref(p->queued);
  p->queued = inbuf;
  return TLX_FLOW_OK;
}

void copy_metadata(TlxBuffer *dest, TlxBuffer *src) {
  dest->pts = src->pts;
  dest->dts = src->dts;
  dest->duration = src->duration;
  dest->offset = src->offset;
  dest->offset_end = src->offset_end;
  // Only these three flags travel, and they are added to those the new buffer already has.
  TLX_BUFFER_FLAGS(dest) |= TLX_BUFFER_FLAGS(src) & (TLX_BUFFER_FLAG_DISCONT | TLX_BUFFER_FLAG_GAP | TLX_BUFFER_FLAG_LIVE);
}

// Borrows inbuf, which the caller releases. *outbuf is written only on success, so the caller must
// have cleared it before.
TlxFlowReturn transform_into_new(TlxBaseTransform *trans, TlxBuffer *inbuf, TlxBuffer **outbuf) {
  TlxBaseTransformClass *klass = klass_of(trans);
  // Two separate lock holds still give a matching pair here, because negotiation stores the caps
  // on this same streaming thread.
  TlxCaps *incaps = tlx_base_transform_get_sink_caps(trans);
  TlxCaps *outcaps = tlx_base_transform_get_src_caps(trans);
  gsize outsize = 0;
  bool sized = incaps && outcaps &&
               klass->transform_size(trans, TLX_PAD_SINK, incaps, tlx_buffer_get_size(inbuf), outcaps, &outsize);
  if (incaps) tlx_caps_unref(incaps);
  if (outcaps) tlx_caps_unref(outcaps);
  if (!sized) {
    // A size that overflows or does not fit the format is a negotiation
    // fault: the caps promise buffers no one can make.
    TLX_ELEMENT_ERROR(trans, CORE, NEGOTIATION, ("The negotiated format gives no valid output buffer size."),
                      ("input buffer of %" G_GSIZE_FORMAT " bytes", tlx_buffer_get_size(inbuf)));
    return TLX_FLOW_ERROR;
  }
  TlxBuffer *out = tlx_buffer_new_allocate(outsize);
  // Copied before transform runs, so the subclass can overwrite timestamps or flags on the output.
  copy_metadata(out, inbuf);
  // Any result but OK releases the output, including the dropped code, which push_generated later
  // turns into OK.
  TlxFlowReturn ret = klass->transform(trans, inbuf, out);
  if (ret == TLX_FLOW_OK) {
    *outbuf = out;
  } else {
    tlx_buffer_unref(out);
  }
  return ret;
}

// The default: the one queued buffer, through transform or transform_ip
// (or untouched in passthrough).
TlxFlowReturn default_generate_output(TlxBaseTransform *trans, TlxBuffer **outbuf) {
  BaseTransformPrivate *p = priv(trans);
  TlxBaseTransformClass *klass = klass_of(trans);
  *outbuf = nullptr;
  TlxBuffer *inbuf = p->queued;
  // Emptied before any work, so the next call finds nothing and returns OK without a buffer. That
  // is what ends the loop in push_generated.
  p->queued = nullptr;
  if (!inbuf) return TLX_FLOW_OK;
  TlxFlowReturn ret = TLX_FLOW_OK;
  // Read once, since another thread may change the flag while this buffer is handled.
  bool passthrough = is_passthrough(trans);
  if (passthrough) {
    // The buffer is not made writable here and may be shared, so in passthrough transform_ip must
    // only look at it.
    if (klass->transform_ip_on_passthrough && klass->transform_ip) ret = klass->transform_ip(trans, inbuf);
    *outbuf = inbuf;
  } else if ((tlx_base_transform_is_in_place(trans) || !klass->transform) && klass->transform_ip) {
    // This may return a different buffer, so the result replaces inbuf and the old pointer is not
    // used again.
    inbuf = tlx_buffer_make_writable(inbuf);
    ret = klass->transform_ip(trans, inbuf);
    *outbuf = inbuf;
  } else if (klass->transform) {
    ret = transform_into_new(trans, inbuf, outbuf);
    // transform only borrowed the input. The other branches pass the same buffer on and must not
    // release it.
    tlx_buffer_unref(inbuf);
  } else {
    *outbuf = inbuf;
  }
  // Covers the branches that set *outbuf before looking at ret: a failed or dropped transform_ip
  // releases the buffer and hands nothing out.
  if (ret != TLX_FLOW_OK && *outbuf) {
    tlx_buffer_unref(*outbuf);
    *outbuf = nullptr;
  }
  return ret;
}

// Hands out what generate_output gives until it gives nothing; with push
// off (a flush) the output is dropped.
TlxFlowReturn push_generated(TlxBaseTransform *trans, bool push) {
  TlxBaseTransformClass *klass = klass_of(trans);
  // One input may yield none, one or many outputs. With the defaults the first call gives the
  // buffer and the second gives nothing.
  while (true) {
    TlxBuffer *out = nullptr;
    TlxFlowReturn ret = klass->generate_output(trans, &out);
    // Ends the whole loop, not just this round, and keeps the internal code from reaching
    // upstream. An override must leave out unset whenever it does not return OK, since it is not
    // released here.
    if (ret == TLX_BASE_TRANSFORM_FLOW_DROPPED) return TLX_FLOW_OK;
    if (ret != TLX_FLOW_OK || !out) return ret;
    if (!push) {
      tlx_buffer_unref(out);
      // Dropped output still counts as progress: the loop goes on until the subclass has nothing
      // left.
      continue;
    }
    ret = tlx_pad_push(trans->srcpad, out);
    // A refusal downstream stops the loop at once and goes back upstream; output not yet generated
    // stays with the subclass.
    if (ret != TLX_FLOW_OK) return ret;
  }
}

void drain(TlxBaseTransform *trans, bool push) {
  BaseTransformPrivate *p = priv(trans);
  // Without negotiated caps generate_output is not called at all, so a subclass can rely on having
  // caps during a drain.
  if (!p->negotiated) return;
  p->draining = TRUE;
  // The default submit_input leaves nothing to collect here; draining matters for subclasses that
  // hold data back. The flow result is not used, and the event that led here is forwarded
  // regardless.
  push_generated(trans, push);
  p->draining = FALSE;
}

TlxFlowReturn sink_chain(TlxPad *, TlxObject *parent, TlxBuffer *buffer) {
  TlxBaseTransform *trans = TLX_BASE_TRANSFORM_CAST(parent);
  BaseTransformPrivate *p = priv(trans);
  // Checked before each buffer, so a change requested from another thread takes effect here, on
  // the streaming thread, and before the buffer is handled under old caps.
  if (tlx_pad_check_reconfigure(trans->srcpad) && !renegotiate(trans)) {
    tlx_buffer_unref(buffer);
    return TLX_FLOW_NOT_NEGOTIATED;
  }
  if (!p->negotiated) {
    // Data without caps (a source of any format) can only pass untouched,
    // and only through an element that takes any format.
    if (!p->takes_any || (!is_passthrough(trans) && !klass_of(trans)->passthrough_on_same_caps)) {
      tlx_buffer_unref(buffer);
      return TLX_FLOW_NOT_NEGOTIATED;
    }
    return tlx_pad_push(trans->srcpad, buffer);
  }
  // Ownership of the buffer passes to submit_input whatever it returns, so no path below releases
  // it.
  TlxFlowReturn ret = klass_of(trans)->submit_input(trans, buffer);
  // The input was absorbed without output being due: upstream sees success and generate_output is
  // not called for it.
  if (ret == TLX_BASE_TRANSFORM_FLOW_DROPPED) return TLX_FLOW_OK;
  if (ret != TLX_FLOW_OK) return ret;
  return push_generated(trans, true);
}

// ---- Events and queries ---------------------------------------------------------------

gboolean default_sink_event(TlxBaseTransform *trans, TlxEvent *event) {
  switch (TLX_EVENT_TYPE(event)) {
    case TLX_EVENT_CAPS: {
      TlxCaps *caps = nullptr;
      tlx_event_parse_caps(event, &caps);
      // The incoming event is not forwarded. It describes the input format, and set_input_caps
      // sends its own event with the output caps.
      gboolean ok = caps && set_input_caps(trans, caps);
      tlx_event_unref(event);
      return ok;
    }
    case TLX_EVENT_SEGMENT:
      tlx_event_copy_segment(event, &trans->segment);
      break;
    case TLX_EVENT_EOS:
      // Drained before the event is forwarded, because buffers must reach downstream ahead of the
      // end of stream.
      drain(trans, true);
      break;
    case TLX_EVENT_FLUSH_STOP:
      // Generation still runs so that held data leaves the subclass, but nothing is pushed. The
      // negotiated caps survive a flush; the segment does not.
      drain(trans, false);
      tlx_segment_init(&trans->segment, TLX_FORMAT_UNDEFINED);
      break;
    default:
      break;
  }
  return tlx_pad_push_event(trans->srcpad, event);
}

gboolean default_src_event(TlxBaseTransform *trans, TlxEvent *event) {
  return tlx_pad_push_event(trans->sinkpad, event);
}

gboolean default_query(TlxBaseTransform *trans, TlxPadDirection direction, TlxQuery *query) {
  TlxPad *pad = direction == TLX_PAD_SINK ? trans->sinkpad : trans->srcpad;
  TlxPad *otherpad = direction == TLX_PAD_SINK ? trans->srcpad : trans->sinkpad;
  switch (TLX_QUERY_TYPE(query)) {
    case TLX_QUERY_CAPS: {
      TlxCaps *filter = nullptr;
      tlx_query_parse_caps(query, &filter);
      TlxCaps *caps = query_caps(trans, pad, filter);
      tlx_query_set_caps_result(query, caps);
      tlx_caps_unref(caps);
      return TRUE;
    }
    case TLX_QUERY_ACCEPT_CAPS: {
      TlxCaps *caps = nullptr;
      tlx_query_parse_accept_caps(query, &caps);
      // The query counts as answered even when the caps are refused: the refusal is in the result,
      // not in the return value.
      tlx_query_set_accept_caps_result(query, caps && klass_of(trans)->accept_caps(trans, direction, caps));
      return TRUE;
    }
    default:
      // Other queries cross the element unchanged: one that arrives on the source pad goes to the
      // upstream peer, and the other way round.
      return tlx_pad_peer_query(otherpad, query);
  }
}

// This and the three pad functions below go through the class, so an override in a subclass
// replaces the default for the pad as well.
gboolean sink_pad_event(TlxPad *, TlxObject *parent, TlxEvent *event) {
  TlxBaseTransform *trans = TLX_BASE_TRANSFORM(parent);
  return klass_of(trans)->sink_event(trans, event);
}

gboolean src_pad_event(TlxPad *, TlxObject *parent, TlxEvent *event) {
  TlxBaseTransform *trans = TLX_BASE_TRANSFORM(parent);
  return klass_of(trans)->src_event(trans, event);
}

gboolean sink_pad_query(TlxPad *, TlxObject *parent, TlxQuery *query) {
  TlxBaseTransform *trans = TLX_BASE_TRANSFORM(parent);
  return klass_of(trans)->query(trans, TLX_PAD_SINK, query);
}

gboolean src_pad_query(TlxPad *, TlxObject *parent, TlxQuery *query) {
  TlxBaseTransform *trans = TLX_BASE_TRANSFORM(parent);
  return klass_of(trans)->query(trans, TLX_PAD_SRC, query);
}

void reset(TlxBaseTransform *trans) {
  BaseTransformPrivate *p = priv(trans);
  // Clears what belongs to one run. The passthrough and in-place flags are settings and keep their
  // values across a restart.
  store_caps(trans, nullptr, nullptr);
  p->negotiated = FALSE;
  if (p->queued) tlx_buffer_unref(p->queued);
  p->queued = nullptr;
  tlx_segment_init(&trans->segment, TLX_FORMAT_UNDEFINED);
}

TlxStateChangeReturn change_state(TlxElement *element, TlxStateChange transition) {
  TlxBaseTransform *trans = TLX_BASE_TRANSFORM(element);
  TlxBaseTransformClass *klass = klass_of(trans);
  if (transition == TLX_STATE_CHANGE_READY_TO_PAUSED) {
    // Runs before the parent handler, so start finds clean state and has finished before data can
    // flow. A failed start aborts the change without calling the parent.
    reset(trans);
    if (klass->start && !klass->start(trans)) return TLX_STATE_CHANGE_FAILURE;
  }
  TlxStateChangeReturn ret = TLX_ELEMENT_CLASS(tlx_base_transform_parent_class)->change_state(element, transition);
  if (ret == TLX_STATE_CHANGE_FAILURE) return ret;
  if (transition == TLX_STATE_CHANGE_PAUSED_TO_READY) {
    // The pads are inactive now: no streaming thread is inside.
    if (klass->stop && !klass->stop(trans)) ret = TLX_STATE_CHANGE_FAILURE;
    // Comes after stop, so the subclass can still read the caps and the segment there. It runs
    // even when stop fails.
    reset(trans);
  }
  return ret;
}

}  // namespace

static void tlx_base_transform_finalize(GObject *object) {
  TlxBaseTransform *trans = TLX_BASE_TRANSFORM(object);
  BaseTransformPrivate *p = priv(trans);
  if (p->incaps) tlx_caps_unref(p->incaps);
  if (p->outcaps) tlx_caps_unref(p->outcaps);
  if (p->queued) tlx_buffer_unref(p->queued);
  g_mutex_clear(&p->lock);
  g_free(p);
  // Last, because the parent's finalize ends the life of the instance.
  G_OBJECT_CLASS(tlx_base_transform_parent_class)->finalize(object);
}

static void tlx_base_transform_class_init(TlxBaseTransformClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_base_transform_finalize;
  TLX_ELEMENT_CLASS(klass)->change_state = change_state;
  // The methods set here are called without a null check, so a subclass may replace them but must
  // not clear them. Those not set, such as transform, transform_ip, set_caps, start and stop, are
  // optional and tested before use.
  klass->transform_caps = default_transform_caps;
  klass->fixate_caps = default_fixate_caps;
  klass->accept_caps = default_accept_caps;
  klass->query = default_query;
  klass->transform_size = default_transform_size;
  klass->sink_event = default_sink_event;
  klass->src_event = default_src_event;
  klass->submit_input = default_submit_input;
  klass->generate_output = default_generate_output;
}

static void tlx_base_transform_init(TlxBaseTransform *trans, TlxElementClass *klass) {
  // Zeroed memory gives the starting state: not negotiated, no caps, nothing queued, passthrough
  // and in-place both off.
  auto *p = g_new0(BaseTransformPrivate, 1);
  g_mutex_init(&p->lock);
  trans->priv = p;
  tlx_segment_init(&trans->segment, TLX_FORMAT_UNDEFINED);
  TlxElementClass *element_class = klass;
  // klass is the class of the concrete subclass, which has to register templates named "sink" and
  // "src". If either is missing, init stops below and no pads are created.
  TlxPadTemplate *sink_templ = tlx_element_class_get_pad_template(element_class, "sink");
  TlxPadTemplate *src_templ = tlx_element_class_get_pad_template(element_class, "src");
  g_return_if_fail(sink_templ != nullptr && src_templ != nullptr);
  p->takes_any = sink_templ->caps && tlx_caps_is_any(sink_templ->caps);
  trans->sinkpad = tlx_pad_new_from_template(sink_templ, "sink");
  tlx_pad_set_chain_function(trans->sinkpad, sink_chain);
  tlx_pad_set_event_function(trans->sinkpad, sink_pad_event);
  tlx_pad_set_query_function(trans->sinkpad, sink_pad_query);
  tlx_element_add_pad(TLX_ELEMENT(trans), trans->sinkpad);
  trans->srcpad = tlx_pad_new_from_template(src_templ, "src");
  tlx_pad_set_event_function(trans->srcpad, src_pad_event);
  tlx_pad_set_query_function(trans->srcpad, src_pad_query);
  tlx_element_add_pad(TLX_ELEMENT(trans), trans->srcpad);
}

void tlx_base_transform_set_passthrough(TlxBaseTransform *trans, gboolean passthrough) {
  g_return_if_fail(TLX_IS_BASE_TRANSFORM(trans));
  // Takes effect with the next buffer that default_generate_output handles. With
  // passthrough_on_same_caps the next negotiation decides anew.
  g_atomic_int_set(&priv(trans)->passthrough, passthrough ? 1 : 0);
}

gboolean tlx_base_transform_is_passthrough(TlxBaseTransform *trans) {
  g_return_val_if_fail(TLX_IS_BASE_TRANSFORM(trans), FALSE);
  return g_atomic_int_get(&priv(trans)->passthrough) != 0;
}

void tlx_base_transform_set_in_place(TlxBaseTransform *trans, gboolean in_place) {
  g_return_if_fail(TLX_IS_BASE_TRANSFORM(trans));
  // Only matters to a subclass with both transform and transform_ip. With just one of them,
  // default_generate_output uses that one whatever the flag says.
  g_atomic_int_set(&priv(trans)->in_place, in_place ? 1 : 0);
}

gboolean tlx_base_transform_is_in_place(TlxBaseTransform *trans) {
  g_return_val_if_fail(TLX_IS_BASE_TRANSFORM(trans), FALSE);
  return g_atomic_int_get(&priv(trans)->in_place) != 0;
}

void tlx_base_transform_reconfigure_src(TlxBaseTransform *trans) {
  g_return_if_fail(TLX_IS_BASE_TRANSFORM(trans));
  // Only marks the pad. The negotiation itself happens when the next buffer enters sink_chain, so
  // nothing changes while no data flows.
  tlx_pad_mark_reconfigure(trans->srcpad);
}

TlxCaps *tlx_base_transform_get_sink_caps(TlxBaseTransform *trans) {
  g_return_val_if_fail(TLX_IS_BASE_TRANSFORM(trans), nullptr);
  g_mutex_lock(&priv(trans)->lock);
  // The reference is taken under the lock; otherwise a negotiation could free the caps between the
  // read and the ref. The caller owns the result, which is NULL before the first negotiation and
  // after a reset.
  TlxCaps *caps = priv(trans)->incaps ? tlx_caps_ref(priv(trans)->incaps) : nullptr;
  g_mutex_unlock(&priv(trans)->lock);
  return caps;
}

TlxCaps *tlx_base_transform_get_src_caps(TlxBaseTransform *trans) {
  g_return_val_if_fail(TLX_IS_BASE_TRANSFORM(trans), nullptr);
  g_mutex_lock(&priv(trans)->lock);
  TlxCaps *caps = priv(trans)->outcaps ? tlx_caps_ref(priv(trans)->outcaps) : nullptr;
  g_mutex_unlock(&priv(trans)->lock);
  return caps;
}

const TlxSegment *tlx_base_transform_get_segment(TlxBaseTransform *trans) {
  g_return_val_if_fail(TLX_IS_BASE_TRANSFORM(trans), nullptr);
  // Points into the element and is no copy: segment and flush events rewrite it without a lock, so
  // it suits code on the streaming thread.
  return &trans->segment;
}

gboolean tlx_base_transform_is_draining(TlxBaseTransform *trans) {
  g_return_val_if_fail(TLX_IS_BASE_TRANSFORM(trans), FALSE);
  // Read without a lock. It is meant for generate_output, where it tells a drain from an ordinary
  // input.
  return priv(trans)->draining;
}
