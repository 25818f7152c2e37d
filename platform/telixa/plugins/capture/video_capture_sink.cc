// "videocapturesink": plays raw video at the clock's pace ("sync") and
// writes the frames it renders, in the order it renders them, as a
// YUV4MPEG2 stream (y4m_format.h). Its "navigation-script" file (see
// navigation_script.h) stands in for a person at the window: each action
// is posted as a navigation message once the frames rendered reach its
// running time, and the actions left are posted at end of stream.
#include <tlx/video/navigation.h>
#include <tlx/video/video.h>

#include <memory>
#include <string>

#include "capture_elements.h"
#include "capture_sink.h"
#include "navigation_script.h"
#include "y4m_format.h"

namespace {

// Turns negotiated raw video into one header followed by marked frames, and releases scripted
// navigation events as running time advances. video_begin loads the script, and video_set_caps
// fills in the header, frame size and format flag that video_render depends on. video_render posts
// the actions due, checks the frame's size, writes the stream header once and then appends the
// frame. video_event moves the script along when there is no frame to do it. video_forget resets
// all of this state but keeps the script's path, which is a property.
TlxStaticPadTemplate sink_template = TLX_STATIC_PAD_TEMPLATE(
    "sink", TLX_PAD_SINK, TLX_PAD_ALWAYS,
    TLX_STATIC_CAPS("video/x-raw, format=(string){ I420, Y42B, Y444, GRAY8 }, width=(int)[ 1, 2147483647 ], "
                    "height=(int)[ 1, 2147483647 ], framerate=(fraction)[ 1/2147483647, 2147483647/1 ]"));

// GObject reserves property id 0, so real ids start at 1.
enum { kPropZero, kPropNavigationScript };

struct TlxVideoCaptureSink {
  // Must stay the first member: self() casts base and parent pointers straight to this struct,
  // which works only while they share one address.
  TlxCaptureSink parent;
  gchar *script_location;  // guarded by the object lock
  // Streaming thread and state changes; built in init, destroyed in finalize.
  tlx::capture::NavigationScript script;
  tlx::y4m::Header header;
  gsize frame_size;
  gboolean have_format;
  // Once set, the format is fixed until video_forget clears it.
  gboolean header_written;
};
struct TlxVideoCaptureSinkClass {
  TlxCaptureSinkClass parent_class;
};

TlxVideoCaptureSink *self(gpointer p) { return static_cast<TlxVideoCaptureSink *>(p); }

// The Y4M colour space of each format the template takes.
tlx::y4m::Chroma chroma_of(TlxVideoFormat format) {
  if (format == TLX_VIDEO_FORMAT_Y42B) return tlx::y4m::Chroma::k422;
  if (format == TLX_VIDEO_FORMAT_Y444) return tlx::y4m::Chroma::k444;
  if (format == TLX_VIDEO_FORMAT_GRAY8) return tlx::y4m::Chroma::kMono;
  // I420 is what remains of the template's four formats. A format added to the template needs its
  // own case above, or it would be labelled 4:2:0.
  return tlx::y4m::Chroma::k420;
}

// What is neither progressive nor mixed counts as interlaced, and a field order other than bottom
// first, an unknown one included, gives top first.
tlx::y4m::Interlace scan_of(const TlxVideoInfo &info) {
  if (info.interlace_mode == TLX_VIDEO_INTERLACE_MODE_PROGRESSIVE) return tlx::y4m::Interlace::kProgressive;
  if (info.interlace_mode == TLX_VIDEO_INTERLACE_MODE_MIXED) return tlx::y4m::Interlace::kMixed;
  return info.field_order == TLX_VIDEO_FIELD_ORDER_BOTTOM_FIELD_FIRST ? tlx::y4m::Interlace::kBottomFirst
                                                                      : tlx::y4m::Interlace::kTopFirst;
}

gboolean video_set_caps(TlxBaseSink *base, TlxCaps *caps) {
  TlxVideoInfo info;
  if (!tlx_video_info_from_caps(&info, caps) || info.fps_n < 1) return FALSE;
  const tlx::y4m::Header header{.width = info.width,
                                .height = info.height,
                                .fps_n = info.fps_n,
                                .fps_d = info.fps_d,
                                .par_n = info.par_n,
                                .par_d = info.par_d,
                                .interlace = scan_of(info),
                                .chroma = chroma_of(TLX_VIDEO_INFO_FORMAT(&info)),
                                .comment = {}};
  TlxVideoCaptureSink *sink = self(base);
  // A Y4M stream has a single header, so a change from 640x480 to 1280x720 is refused once it is
  // out. Caps that give the same header still pass, and before the first frame new caps simply
  // replace the old.
  if (sink->header_written && !(header == sink->header)) return FALSE;
  sink->header = header;
  sink->frame_size = info.size;
  sink->have_format = TRUE;
  return TRUE;
}

// The span borrows the bytes of text, so the string has to live through the call; a temporary
// argument does.
bool append_text(TlxVideoCaptureSink *sink, const std::string &text) {
  return tlx::capture::append(&sink->parent,
                              std::span(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()));
}

// Uses up the caller's reference to each event, so the list must not be used afterwards.
void post_navigation(TlxVideoCaptureSink *sink, const std::vector<TlxEvent *> &events) {
  for (TlxEvent *event : events) {
    tlx_element_post_message(TLX_ELEMENT(sink), tlx_navigation_message_new_event(TLX_OBJECT(sink), event));
    tlx_event_unref(event);
  }
}

TlxFlowReturn video_render(TlxBaseSink *base, TlxBuffer *buffer) {
  TlxVideoCaptureSink *sink = self(base);
  if (!sink->have_format) return TLX_FLOW_NOT_NEGOTIATED;
  const TlxClockTime running = tlx::capture::running_time(&sink->parent, buffer);
  // A frame without a valid running time releases nothing; its actions wait for a later frame, a
  // gap or the end of the stream.
  if (TLX_CLOCK_TIME_IS_VALID(running)) post_navigation(sink, sink->script.take_due(running));
  // Y4M frames carry no length, so a reader finds the next one by counting bytes, and one wrong
  // size would shift everything after it. A 320x240 I420 frame, for example, takes 76800 + 2 *
  // 19200 = 115200 bytes.
  if (tlx_buffer_get_size(buffer) != sink->frame_size) {
    TLX_ELEMENT_ERROR(sink, STREAM, FORMAT, ("A frame does not have the size of its format."),
                      ("%" G_GSIZE_FORMAT " bytes, a frame has %" G_GSIZE_FORMAT, tlx_buffer_get_size(buffer),
                       sink->frame_size));
    return TLX_FLOW_ERROR;
  }
  // Written with the first frame rather than with the caps, so the format can still change until
  // then. If the write fails the flag stays FALSE.
  if (!sink->header_written) {
    if (!append_text(sink, tlx::y4m::write_header(sink->header))) return TLX_FLOW_ERROR;
    sink->header_written = TRUE;
  }
  TlxMapInfo map;
  if (!tlx_buffer_map(buffer, &map, TLX_MAP_READ)) return TLX_FLOW_ERROR;
  const std::string frame_header = tlx::y4m::frame_header();
  // The second span points into the mapped memory, so the result is kept and the buffer unmapped
  // before returning, on failure too.
  const bool ok = tlx::capture::append(
      &sink->parent, {std::span(reinterpret_cast<const std::uint8_t *>(frame_header.data()), frame_header.size()),
                      std::span<const std::uint8_t>(map.data, map.size)});
  tlx_buffer_unmap(buffer, &map);
  return ok ? TLX_FLOW_OK : TLX_FLOW_ERROR;
}

// Time passes in a gap too: actions due by its start are posted.
gboolean video_event(TlxCaptureSink *capture, TlxEvent *event) {
  TlxVideoCaptureSink *sink = self(capture);
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_GAP) {
    TlxClockTime timestamp = 0;
    tlx_event_parse_gap(event, &timestamp, nullptr);
    post_navigation(sink, sink->script.take_due(
                              tlx_segment_to_running_time(&capture->segment, TLX_FORMAT_TIME, timestamp)));
  } else if (TLX_EVENT_TYPE(event) == TLX_EVENT_EOS) {
    post_navigation(sink, sink->script.take_rest());
  }
  return TRUE;
}

bool load_script(TlxVideoCaptureSink *sink, const char *path) {
  g_autofree gchar *text = nullptr;
  g_autoptr(GError) error = nullptr;
  // GLib ends the text with a NUL, so it can be parsed as a C string without its length.
  if (!g_file_get_contents(path, &text, nullptr, &error)) {
    TLX_ELEMENT_ERROR(sink, RESOURCE, OPEN_READ, ("Could not read the navigation script \"%s\".", path),
                      ("%s", error->message));
    return false;
  }
  std::string reason;
  if (!sink->script.parse(text, &reason)) {
    TLX_ELEMENT_ERROR(sink, RESOURCE, SETTINGS, ("Could not read the navigation script \"%s\".", path),
                      ("%s", reason.c_str()));
    return false;
  }
  return true;
}

gboolean video_begin(TlxCaptureSink *capture) {
  TlxVideoCaptureSink *sink = self(capture);
  // The path is copied under the lock because the property may be set from another thread; the
  // file is then read with the lock released.
  TLX_OBJECT_LOCK(sink);
  g_autofree gchar *path = g_strdup(sink->script_location);
  TLX_OBJECT_UNLOCK(sink);
  sink->script.clear();
  // No path, or an empty one, means no script and still succeeds; only a failed read or parse
  // gives FALSE.
  return !path || !*path || load_script(sink, path);
}

void video_forget(TlxCaptureSink *capture) {
  TlxVideoCaptureSink *sink = self(capture);
  sink->script.clear();
  sink->header = {};
  sink->frame_size = 0;
  // Clearing both flags lets the next run negotiate another format and write its own header.
  sink->have_format = sink->header_written = FALSE;
}

void video_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  if (prop_id != kPropNavigationScript) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  TLX_OBJECT_LOCK(object);
  // Only video_begin reads the path, so a new value takes effect at the next begin. A null value
  // leaves no script.
  g_free(self(object)->script_location);
  self(object)->script_location = g_value_dup_string(value);
  TLX_OBJECT_UNLOCK(object);
}

void video_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  if (prop_id != kPropNavigationScript) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  TLX_OBJECT_LOCK(object);
  // The value gets its own copy, so it stays valid after the lock is released.
  g_value_set_string(value, self(object)->script_location);
  TLX_OBJECT_UNLOCK(object);
}

}  // namespace

// Also defines the parent class pointer that finalize chains up through.
G_DEFINE_TYPE(TlxVideoCaptureSink, tlx_video_capture_sink, TLX_TYPE_CAPTURE_SINK)

static void tlx_video_capture_sink_finalize(GObject *object) {
  TlxVideoCaptureSink *sink = self(object);
  g_free(sink->script_location);
  // GObject frees the instance without running C++ destructors, so these members are destroyed by
  // hand, before the parent's finalize runs.
  std::destroy_at(&sink->script);
  std::destroy_at(&sink->header);
  G_OBJECT_CLASS(tlx_video_capture_sink_parent_class)->finalize(object);
}

static void tlx_video_capture_sink_class_init(TlxVideoCaptureSinkClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = video_set_property;
  object_class->get_property = video_get_property;
  object_class->finalize = tlx_video_capture_sink_finalize;
  g_object_class_install_property(
      object_class, kPropNavigationScript,
      g_param_spec_string("navigation-script", "Navigation script",
                          "A file of timed key and mouse actions to post as navigation messages", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_set_metadata(element_class, "Video capture sink", "Sink/Video/File",
                                 "Plays raw video and writes what it plays as a YUV4MPEG2 stream",
                                 "The Telixa developers");
  TLX_BASE_SINK_CLASS(klass)->set_caps = video_set_caps;
  TLX_BASE_SINK_CLASS(klass)->render = video_render;
  klass->parent_class.begin = video_begin;
  klass->parent_class.forget = video_forget;
  klass->parent_class.capture_event = video_event;
}

static void tlx_video_capture_sink_init(TlxVideoCaptureSink *sink) {
  // GObject hands over zeroed memory without running constructors. Zero already suits the plain
  // fields, but these two objects must be constructed before any use.
  std::construct_at(&sink->script);
  std::construct_at(&sink->header);
}
