// "framerate": changes the frame rate of raw video by dropping and
// repeating frames (tlx::video::FrameRateDecider): each output slot shows
// the input frame nearest to it. One input frame is held until the next
// shows how many slots it fills; repeats share the frame's data only when
// the last of them goes out (earlier ones are copies).
#include <tlx/basetransform.h>
#include <tlx/video/video.h>
#include <tlx/video/video_rate.h>

#include <memory>
#include <optional>

#include "raw_video_caps.h"
#include "raw_video_elements.h"

namespace {

TlxStaticPadTemplate sink_template = TLX_STATIC_PAD_TEMPLATE(
    "sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(TLX_VIDEO_CAPS_MAKE(TLX_VIDEO_FORMATS_ALL)));
TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE(
    "src", TLX_PAD_SRC, TLX_PAD_ALWAYS,
    TLX_STATIC_CAPS("video/x-raw, format=(string)" TLX_VIDEO_FORMATS_ALL ", width=(int)[ 1, 2147483647 ], "
                    "height=(int)[ 1, 2147483647 ], framerate=(fraction)[ 1/2147483647, 2147483647/1 ]"));

// Streaming-thread state.
struct State {
  TlxVideoInfo in{}, out{};
  std::optional<tlx::video::FrameRateDecider> decider;
  TlxBuffer *held = nullptr;      // the newest input frame, not decided yet (owned)
  TlxClockTime held_end = 0;      // when the held frame stops showing, if nothing follows
  TlxBuffer *emitting = nullptr;  // a decided frame still to go out (owned)
  guint64 remaining = 0;          // slots emitting still fills
  guint64 frames_in = 0;          // input frames seen, for input without times
};

struct TlxFrameRate {
  TlxBaseTransform parent;
  State state;  // built in init, destroyed in finalize
};
struct TlxFrameRateClass {
  TlxBaseTransformClass parent_class;
};

TlxFrameRate *self(gpointer p) { return static_cast<TlxFrameRate *>(p); }

void release(TlxBuffer *&buffer) {
  if (buffer) tlx_buffer_unref(buffer);
  buffer = nullptr;
}

void restart(State &s) {
  release(s.held);
  release(s.emitting);
  s.remaining = 0;
  s.frames_in = 0;
  if (s.decider) s.decider->reset();
}

// The time an input frame starts, and how long it lasts when it says nothing.
TlxClockTime input_time(const State &s, TlxBuffer *buffer) {
  if (TLX_CLOCK_TIME_IS_VALID(TLX_BUFFER_PTS(buffer))) return TLX_BUFFER_PTS(buffer);
  return s.in.fps_n > 0 ? tlx::rawvideo::frame_time(s.frames_in, s.in.fps_n, s.in.fps_d) : 0;
}
TlxClockTime input_duration(const State &s, TlxBuffer *buffer) {
  if (TLX_CLOCK_TIME_IS_VALID(TLX_BUFFER_DURATION(buffer))) return TLX_BUFFER_DURATION(buffer);
  return s.in.fps_n > 0 ? tlx::rawvideo::frame_time(1, s.in.fps_n, s.in.fps_d) : s.decider->slot_duration();
}

// The next repeat of the decided frame, timed for its slot.
TlxBuffer *next_repeat(State &s) {
  const guint64 slot = s.decider->next_slot() - s.remaining;
  TlxBuffer *out;
  if (--s.remaining == 0) {
    out = tlx_buffer_make_writable(s.emitting);
    s.emitting = nullptr;
  } else {
    out = tlx_buffer_copy(s.emitting);
  }
  TLX_BUFFER_PTS(out) = s.decider->slot_time(slot);
  TLX_BUFFER_DURATION(out) = s.decider->slot_time(slot + 1) - TLX_BUFFER_PTS(out);
  TLX_BUFFER_OFFSET(out) = slot;
  TLX_BUFFER_OFFSET_END(out) = slot + 1;
  TLX_BUFFER_FLAGS(out) &= ~static_cast<guint>(TLX_BUFFER_FLAG_DISCONT);
  return out;
}

}  // namespace

G_DEFINE_TYPE(TlxFrameRate, tlx_frame_rate, TLX_TYPE_BASE_TRANSFORM)

static TlxCaps *frame_rate_transform_caps(TlxBaseTransform *trans, TlxPadDirection direction, TlxCaps *caps,
                                          TlxCaps *filter) {
  return tlx::rawvideo::open_fields(trans, direction, caps, {"framerate"}, filter);
}

static gboolean frame_rate_set_caps(TlxBaseTransform *trans, TlxCaps *incaps, TlxCaps *outcaps) {
  State &s = self(trans)->state;
  TlxVideoInfo in, out;
  if (!tlx::rawvideo::read_info(trans, incaps, &in) || !tlx::rawvideo::read_info(trans, outcaps, &out)) return FALSE;
  if (out.fps_n < 1) return FALSE;
  restart(s);
  s.in = in;
  s.out = out;
  s.decider.emplace(out.fps_n, out.fps_d);
  tlx_base_transform_set_passthrough(trans, in.fps_n == out.fps_n && in.fps_d == out.fps_d);
  return TRUE;
}

static TlxFlowReturn frame_rate_submit_input(TlxBaseTransform *trans, TlxBuffer *inbuf) {
  State &s = self(trans)->state;
  if (!s.decider) {
    tlx_buffer_unref(inbuf);
    return TLX_FLOW_NOT_NEGOTIATED;
  }
  if (tlx_base_transform_is_passthrough(trans)) {
    release(s.emitting);
    s.emitting = inbuf;
    s.remaining = 0;
    return TLX_FLOW_OK;
  }
  const TlxClockTime start = input_time(s, inbuf);
  ++s.frames_in;
  const guint64 slots = s.decider->push(start);
  release(s.emitting);
  s.emitting = s.held;
  s.remaining = s.emitting ? slots : 0;
  s.held = inbuf;
  s.held_end = start + input_duration(s, inbuf);
  return TLX_FLOW_OK;
}

static TlxFlowReturn frame_rate_generate_output(TlxBaseTransform *trans, TlxBuffer **outbuf) {
  State &s = self(trans)->state;
  *outbuf = nullptr;
  if (tlx_base_transform_is_passthrough(trans)) {
    *outbuf = s.emitting;
    s.emitting = nullptr;
    return TLX_FLOW_OK;
  }
  if (tlx_base_transform_is_draining(trans) && s.held && s.remaining == 0) {
    release(s.emitting);
    s.remaining = s.decider->finish(s.held_end);
    s.emitting = s.held;
    s.held = nullptr;
  }
  if (s.emitting && s.remaining > 0) {
    *outbuf = next_repeat(s);
    return TLX_FLOW_OK;
  }
  release(s.emitting);
  if (tlx_base_transform_is_draining(trans)) restart(s);
  return TLX_FLOW_OK;
}

static gboolean frame_rate_stop(TlxBaseTransform *trans) {
  restart(self(trans)->state);
  return TRUE;
}

static void tlx_frame_rate_finalize(GObject *object) {
  restart(self(object)->state);
  std::destroy_at(&self(object)->state);
  G_OBJECT_CLASS(tlx_frame_rate_parent_class)->finalize(object);
}

static void tlx_frame_rate_class_init(TlxFrameRateClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_frame_rate_finalize;
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "Frame rate converter", "Filter/Effect/Video",
                                 "Drops or repeats frames to reach a frame rate", "The Telixa developers");
  TlxBaseTransformClass *trans_class = &klass->parent_class;
  trans_class->passthrough_on_same_caps = TRUE;
  trans_class->transform_caps = frame_rate_transform_caps;
  trans_class->set_caps = frame_rate_set_caps;
  trans_class->stop = frame_rate_stop;
  trans_class->submit_input = frame_rate_submit_input;
  trans_class->generate_output = frame_rate_generate_output;
}

static void tlx_frame_rate_init(TlxFrameRate *rate) { std::construct_at(&rate->state); }
