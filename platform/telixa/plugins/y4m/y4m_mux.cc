// "y4m-mux": writes raw planar video as a YUV4MPEG2 stream (y4m_format.h):
// the header line before the first frame, then "FRAME\n" and the planes of
// each frame, handed on without a copy. Frames have a fixed size, so the
// output needs no seeking.
#include "y4m_mux.h"

#include <tlx/element.h>
#include <tlx/event.h>
#include <tlx/pad.h>
#include <tlx/video/video.h>

#include <memory>
#include <string>

#include "stream_writer.h"
#include "y4m_format.h"

namespace {

// Puts a YUV4MPEG2 writer behind an element with one sink and one source pad. Y4mWriter does the
// stream work through the hooks of StreamWriter: set_caps turns the caps into info_ and header_,
// start sends header_ as text, and write checks each buffer against info_ before sending it on. So
// caps must have been accepted before start or write runs. The GObject code below only ties the
// writer's lifetime and reset to the element.
TlxStaticPadTemplate sink_template = TLX_STATIC_PAD_TEMPLATE(
    "sink", TLX_PAD_SINK, TLX_PAD_ALWAYS,
    TLX_STATIC_CAPS("video/x-raw, format=(string){ I420, Y42B, Y444, GRAY8 }, width=(int)[ 1, 2147483647 ], "
                    "height=(int)[ 1, 2147483647 ], framerate=(fraction)[ 1/2147483647, 2147483647/1 ]"));
TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE(
    "src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("application/x-yuv4mpeg, y4mversion=(int)2"));

tlx::y4m::Chroma chroma_of(TlxVideoFormat format) {
  switch (format) {
    case TLX_VIDEO_FORMAT_Y42B: return tlx::y4m::Chroma::k422;
    case TLX_VIDEO_FORMAT_Y444: return tlx::y4m::Chroma::k444;
    case TLX_VIDEO_FORMAT_GRAY8: return tlx::y4m::Chroma::kMono;
    // Of the formats the sink template lists, only I420 is left for this case.
    default: return tlx::y4m::Chroma::k420;
  }
}

tlx::y4m::Interlace interlace_of(const TlxVideoInfo &info) {
  switch (info.interlace_mode) {
    case TLX_VIDEO_INTERLACE_MODE_PROGRESSIVE: return tlx::y4m::Interlace::kProgressive;
    case TLX_VIDEO_INTERLACE_MODE_MIXED: return tlx::y4m::Interlace::kMixed;
    default:
      // An interlaced stream whose field order is not stated as bottom first is written as top
      // first.
      return info.field_order == TLX_VIDEO_FIELD_ORDER_BOTTOM_FIELD_FIRST ? tlx::y4m::Interlace::kBottomFirst
                                                                          : tlx::y4m::Interlace::kTopFirst;
  }
}

// The YUV4MPEG2 stream of one video stream.
class Y4mWriter : public tlx::media::StreamWriter {
 protected:
  bool set_caps(TlxCaps *caps) override;
  TlxFlowReturn start() override { return push_text(tlx::y4m::write_header(header_)); }
  TlxFlowReturn write(TlxBuffer *buffer) override;
  void finish() override {}
  // Drops what set_caps stored, so that no layout of an earlier stream is compared with a new one.
  void forget() override {
    info_ = {};
    header_ = {};
  }

 private:
  TlxFlowReturn push_text(const std::string &text) {
    return push_bytes(std::span(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()));
  }

  TlxVideoInfo info_{};
  tlx::y4m::Header header_;
};

// Works on locals and stores them last, so refused caps leave the accepted format in force. Once
// the stream has started, the same caps may come again, but a change in any header field is
// refused, the frame rate and aspect ratio included.
bool Y4mWriter::set_caps(TlxCaps *caps) {
  TlxVideoInfo info;
  // A rate of 0/1 is refused here, because the header needs a numerator of at least 1.
  if (!tlx_video_info_from_caps(&info, caps) || info.fps_n < 1) return false;
  tlx::y4m::Header header;
  header.width = info.width;
  header.height = info.height;
  header.fps_n = info.fps_n;
  header.fps_d = info.fps_d;
  header.par_n = info.par_n;
  header.par_d = info.par_d;
  header.interlace = interlace_of(info);
  header.chroma = chroma_of(TLX_VIDEO_INFO_FORMAT(&info));
  // The header is out: the layout cannot change any more.
  if (started() && !(header == header_)) return false;
  info_ = info;
  header_ = header;
  return true;
}

// Owns the buffer: both error paths release it, and on success push takes it over.
TlxFlowReturn Y4mWriter::write(TlxBuffer *buffer) {
  const gsize size = tlx_buffer_get_size(buffer);
  // Frames carry no length in the stream, so a reader finds the next "FRAME" only by counting
  // bytes; one frame of another size would put all later ones out of step.
  if (size != info_.size) {
    tlx_buffer_unref(buffer);
    TLX_ELEMENT_ERROR(element_, STREAM, FORMAT, ("A frame does not have the size of its format."),
                      ("%" G_GSIZE_FORMAT " bytes, a frame has %" G_GSIZE_FORMAT, size, info_.size));
    return TLX_FLOW_ERROR;
  }
  // The marker goes out first; if it is not accepted, the planes are not sent either.
  TlxFlowReturn ret = push_text(tlx::y4m::frame_header());
  if (ret != TLX_FLOW_OK) {
    tlx_buffer_unref(buffer);
    return ret;
  }
  return push(buffer);
}

// GObject allocates the instance as plain zeroed memory and runs no C++ constructors, so the
// writer's lifetime is managed by hand.
struct TlxY4mMux {
  TlxElement parent;
  Y4mWriter writer;  // built in init, destroyed in finalize
};
struct TlxY4mMuxClass {
  TlxElementClass parent_class;
};

TlxY4mMux *self(gpointer p) { return static_cast<TlxY4mMux *>(p); }

}  // namespace

G_DEFINE_TYPE(TlxY4mMux, tlx_y4m_mux, TLX_TYPE_ELEMENT)

static TlxStateChangeReturn tlx_y4m_mux_change_state(TlxElement *element, TlxStateChange transition) {
  // The reset comes before the parent class handles the transition, so each new run begins with a
  // fresh writer.
  if (transition == TLX_STATE_CHANGE_READY_TO_PAUSED) self(element)->writer.reset();
  return TLX_ELEMENT_CLASS(tlx_y4m_mux_parent_class)->change_state(element, transition);
}

static void tlx_y4m_mux_finalize(GObject *object) {
  // The writer is destroyed while the element it is attached to still exists; the parent's
  // finalize must come last.
  std::destroy_at(&self(object)->writer);
  G_OBJECT_CLASS(tlx_y4m_mux_parent_class)->finalize(object);
}

static void tlx_y4m_mux_class_init(TlxY4mMuxClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_y4m_mux_finalize;
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  element_class->change_state = tlx_y4m_mux_change_state;
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "YUV4MPEG2 writer", "Codec/Muxer/Video",
                                 "Writes raw planar video as a YUV4MPEG2 stream", "The Telixa developers");
}

static void tlx_y4m_mux_init(TlxY4mMux *mux) {
  // The writer must be constructed before attach or any other call on it.
  std::construct_at(&mux->writer);
  // The caps string repeats the one in src_template; change both together.
  mux->writer.attach(TLX_ELEMENT(mux), &sink_template, &src_template, "application/x-yuv4mpeg, y4mversion=(int)2");
}
