// "textcapturesink": shows subtitle text at the clock's pace ("sync") and
// writes each text it shows with its stream times as a SubRip file:
//
//   1
//   00:00:01,000 --> 00:00:02,500
//   the text
//   (a blank line)
//
// A buffer without a duration is shown until its own start (an empty
// stretch); one without a time is not written. A text is shown within the
// segment only: clipped to it where it overlaps an end of it, not at all
// where it lies wholly outside. Carriage returns and
// trailing line breaks of the text are dropped, as an empty line would
// end the entry.
#include <string>

#include "capture_elements.h"
#include "capture_sink.h"

namespace {

TlxStaticPadTemplate sink_template =
    TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("text/x-raw"));

struct TlxTextCaptureSink {
  TlxCaptureSink parent;
  guint entries;  // written so far; streaming thread
};
struct TlxTextCaptureSinkClass {
  TlxCaptureSinkClass parent_class;
};

TlxTextCaptureSink *self(gpointer p) { return static_cast<TlxTextCaptureSink *>(p); }

std::string subrip_time(TlxClockTime t) {
  const guint64 ms = t / TLX_MSECOND;
  g_autofree gchar *text = g_strdup_printf("%02" G_GUINT64_FORMAT ":%02u:%02u,%03u", ms / 3600000, guint(ms / 60000 % 60),
                         guint(ms / 1000 % 60), guint(ms % 1000));
  return text;
}

std::string entry_text(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    if (c != '\r' && c != '\0') text += c;
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // A blank line inside the text would end the entry early.
  for (std::size_t pos; (pos = text.find("\n\n")) != std::string::npos;) text.erase(pos, 1);
  return text;
}

TlxFlowReturn text_render(TlxBaseSink *base, TlxBuffer *buffer) {
  TlxTextCaptureSink *sink = self(base);
  if (!TLX_CLOCK_TIME_IS_VALID(buffer->pts)) return TLX_FLOW_OK;
  const TlxSegment *segment = &sink->parent.segment;
  const TlxClockTime end = buffer->pts + (TLX_CLOCK_TIME_IS_VALID(buffer->duration) ? buffer->duration : 0);
  // A text that began before the segment (the one showing where a seek
  // landed) shows from the segment's start, and one that runs past its
  // stop until the stop; only a text wholly outside is not shown.
  guint64 shown_from = 0, shown_to = 0;
  if (!tlx_segment_clip(segment, TLX_FORMAT_TIME, buffer->pts, end, &shown_from, &shown_to)) return TLX_FLOW_OK;
  const TlxClockTime from = tlx_segment_to_stream_time(segment, TLX_FORMAT_TIME, shown_from);
  const TlxClockTime to = tlx_segment_to_stream_time(segment, TLX_FORMAT_TIME, shown_to);
  if (!TLX_CLOCK_TIME_IS_VALID(from) || !TLX_CLOCK_TIME_IS_VALID(to)) return TLX_FLOW_OK;
  TlxMapInfo map;
  if (!tlx_buffer_map(buffer, &map, TLX_MAP_READ)) return TLX_FLOW_ERROR;
  const std::string text = entry_text(std::string_view(reinterpret_cast<const char *>(map.data), map.size));
  tlx_buffer_unmap(buffer, &map);
  const std::string entry = std::to_string(sink->entries + 1) + "\n" + subrip_time(from) + " --> " +
                            subrip_time(to) + "\n" + text + "\n\n";
  if (!tlx::capture::append(&sink->parent,
                            std::span(reinterpret_cast<const std::uint8_t *>(entry.data()), entry.size()))) {
    return TLX_FLOW_ERROR;
  }
  ++sink->entries;
  return TLX_FLOW_OK;
}

void text_forget(TlxCaptureSink *capture) { self(capture)->entries = 0; }

}  // namespace

G_DEFINE_TYPE(TlxTextCaptureSink, tlx_text_capture_sink, TLX_TYPE_CAPTURE_SINK)

static void tlx_text_capture_sink_class_init(TlxTextCaptureSinkClass *klass) {
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_set_metadata(element_class, "Text capture sink", "Sink/Text/File",
                                 "Shows subtitle text and writes what it shows, with its times, as SubRip",
                                 "The Telixa developers");
  TLX_BASE_SINK_CLASS(klass)->render = text_render;
  klass->parent_class.forget = text_forget;
}

static void tlx_text_capture_sink_init(TlxTextCaptureSink *) {}
