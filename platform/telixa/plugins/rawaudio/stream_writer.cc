// The part the file writers share.
#include "stream_writer.h"

#include <tlx/event.h>

namespace tlx::media {

// Both pad functions get this as their user data with no destroy callback, so the pads never free
// the writer. src_caps is kept as a pointer and parsed again at each accepted caps event, so the
// string must stay valid as long as the writer is used.
void StreamWriter::attach(TlxElement *element, TlxStaticPadTemplate *sink_template, TlxStaticPadTemplate *src_template,
                          const char *src_caps) {
  element_ = element;
  src_caps_ = src_caps;
  sinkpad_ = tlx_pad_new_from_static_template(sink_template, "sink");
  tlx_pad_set_chain_function_full(sinkpad_, on_chain, this, nullptr);
  tlx_pad_set_event_function_full(sinkpad_, on_event, this, nullptr);
  tlx_element_add_pad(element, sinkpad_);
  srcpad_ = tlx_pad_new_from_static_template(src_template, "src");
  tlx_element_add_pad(element, srcpad_);
}

// Clearing started_ makes the next ensure_started send a new segment and head; clearing have_caps_
// makes on_chain refuse data until caps arrive again.
void StreamWriter::reset() {
  offset_ = 0;
  started_ = false;
  have_caps_ = false;
  forget();
}

// The output caps are the fixed ones given to attach, and are pushed only once set_caps has
// accepted the input.
bool StreamWriter::take_caps(TlxCaps *caps) {
  if (!set_caps(caps)) return false;
  have_caps_ = true;
  g_autoptr(TlxCaps) out = tlx_caps_from_string(src_caps_);
  return tlx_pad_push_event(srcpad_, tlx_event_new_caps(out));
}

TlxFlowReturn StreamWriter::ensure_started() {
  if (started_) return TLX_FLOW_OK;
  // The segment and the zeroed offset_ must precede start, whose pushes are the file's first
  // bytes.
  rewind();
  started_ = true;
  return start();
}

gboolean StreamWriter::on_event(TlxPad *pad, TlxObject *parent, TlxEvent *event) {
  StreamWriter *writer = static_cast<StreamWriter *>(pad->eventdata);
  switch (TLX_EVENT_TYPE(event)) {
    case TLX_EVENT_CAPS: {
      TlxCaps *caps;
      tlx_event_parse_caps(event, &caps);
      const bool ok = writer->take_caps(caps);
      // caps is borrowed from the event, so the event is released only after take_caps has used
      // it.
      tlx_event_unref(event);
      return ok;
    }
    case TLX_EVENT_SEGMENT:  // the output is bytes: the writer sends its own segment
      tlx_event_unref(event);
      return TRUE;
    case TLX_EVENT_TAG: {
      TlxTagList *list;
      tlx_event_parse_tag(event, &list);
      writer->tags(list);
      return tlx_pad_event_default(pad, parent, event);
    }
    case TLX_EVENT_EOS:
      // A stream without data still makes a whole file: its head alone.
      if (writer->have_caps_ && writer->ensure_started() == TLX_FLOW_OK) writer->finish();
      return tlx_pad_event_default(pad, parent, event);
    default: return tlx_pad_event_default(pad, parent, event);
  }
}

TlxFlowReturn StreamWriter::on_chain(TlxPad *pad, TlxObject *, TlxBuffer *buffer) {
  StreamWriter *writer = static_cast<StreamWriter *>(pad->chaindata);
  if (!writer->have_caps_) {
    // The chain function owns the buffer, so a path that returns before write has to release it.
    tlx_buffer_unref(buffer);
    TLX_ELEMENT_ERROR(writer->element_, CORE, NEGOTIATION, ("No format before the first data."), (NULL));
    return TLX_FLOW_NOT_NEGOTIATED;
  }
  TlxFlowReturn ret = writer->ensure_started();
  if (ret != TLX_FLOW_OK) {
    tlx_buffer_unref(buffer);
    return ret;
  }
  return writer->write(buffer);
}

TlxFlowReturn StreamWriter::push(TlxBuffer *buffer) {
  // Stamping offsets changes the buffer, so a shared one is replaced by a writable copy first.
  // With offset_ at 44, a buffer of 4096 bytes is stamped 44 to 4140.
  buffer = tlx_buffer_make_writable(buffer);
  TLX_BUFFER_OFFSET(buffer) = offset_;
  offset_ += tlx_buffer_get_size(buffer);
  TLX_BUFFER_OFFSET_END(buffer) = offset_;
  return tlx_pad_push(srcpad_, buffer);
}

TlxFlowReturn StreamWriter::push_bytes(std::span<const std::uint8_t> bytes) {
  return push(tlx_buffer_new_memdup(bytes.data(), bytes.size()));
}

void StreamWriter::rewind() {
  TlxSegment segment;
  tlx_segment_init(&segment, TLX_FORMAT_BYTES);
  tlx_pad_push_event(srcpad_, tlx_event_new_segment(&segment));
  offset_ = 0;
}

}  // namespace tlx::media
