// Pad monitors: checks on every buffer a source pad pushes, run from the
// runner's push hook on the streaming thread. The monitor keeps a lock of
// its own: an element with several inputs (a muxer, a funnel) may push on
// one source pad from the threads of each.
#include <tlx/buffer.h>
#include <tlx/event.h>
#include <tlx/segment.h>

#include <cstring>
#include <string>

#include "media_descriptor_internal.h"
#include "monitor_internal.h"

struct _TlxQaPadMonitor {
  TlxQaMonitor parent;
  GMutex lock;
  guint32 segment_seqnum;  // of the segment the last buffer was in
  TlxClockTime last_time;
  bool reported_backwards;  // once per segment
  bool reported_no_caps;    // once per pad
  bool reported_after_eos;  // once until a new segment
  // Checks against a media descriptor, on decoded pads only.
  int media_check;           // -1 not yet known, 0 none, 1 checking
  TlxQaMediaDescriptor *descriptor;  // a reference while checking
  int stream;                // the descriptor's stream this pad gives, or -1
  size_t next_frame;         // where the next frame is looked for first
  bool reported_media;       // once per pad
};

G_DEFINE_TYPE(TlxQaPadMonitor, tlx_qa_pad_monitor, TLX_QA_TYPE_MONITOR)

static void tlx_qa_pad_monitor_finalize(GObject *object) {
  auto *monitor = TLX_QA_PAD_MONITOR(object);
  g_mutex_clear(&monitor->lock);
  g_clear_object(&monitor->descriptor);
  G_OBJECT_CLASS(tlx_qa_pad_monitor_parent_class)->finalize(object);
}

static void tlx_qa_pad_monitor_class_init(TlxQaPadMonitorClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_qa_pad_monitor_finalize;
}

static void tlx_qa_pad_monitor_init(TlxQaPadMonitor *monitor) {
  monitor->segment_seqnum = 0;
  monitor->last_time = TLX_CLOCK_TIME_NONE;
  monitor->media_check = -1;
  monitor->stream = -1;
  g_mutex_init(&monitor->lock);
}

namespace {

GQuark issue(const char *id) { return g_quark_from_static_string(id); }

// The pad's caps (a new reference or NULL) and whether its peer has seen
// the end of the stream: one lock section of each pad, as this runs on
// every push.
TlxCaps *caps_and_peer_eos(TlxPad *pad, bool *peer_eos) {
  TLX_OBJECT_LOCK(pad);
  TlxCaps *caps = pad->caps ? tlx_caps_ref(pad->caps) : nullptr;
  TlxPad *peer = pad->peer ? TLX_PAD(tlx_object_ref(pad->peer)) : nullptr;
  TLX_OBJECT_UNLOCK(pad);
  *peer_eos = false;
  if (peer != nullptr) {
    TLX_OBJECT_LOCK(peer);
    *peer_eos = TLX_OBJECT_FLAG_IS_SET(peer, TLX_PAD_FLAG_EOS);
    TLX_OBJECT_UNLOCK(peer);
    tlx_object_unref(peer);
  }
  return caps;
}

// Encoded streams (a demuxer's video with reordered frames) may carry
// presentation times out of order; their decoding times, and the times of
// raw streams, may not.
TlxClockTime ordered_time(TlxBuffer *buffer, const TlxCaps *caps) {
  if (TLX_CLOCK_TIME_IS_VALID(TLX_BUFFER_DTS(buffer))) return TLX_BUFFER_DTS(buffer);
  if (caps == nullptr || tlx_caps_is_empty(caps)) return TLX_CLOCK_TIME_NONE;
  const gchar *name = tlx_structure_get_name(tlx_caps_get_structure(caps, 0));
  bool raw = strstr(name, "/x-raw") != nullptr || g_str_has_prefix(name, "text/");
  return raw ? TLX_BUFFER_PTS(buffer) : TLX_CLOCK_TIME_NONE;
}

// A new segment (after a seek or a flush) starts the order anew; a
// negative rate runs it backwards.
bool forward_segment(TlxPad *pad, guint32 *seqnum) {
  g_autoptr(TlxEvent) event = tlx_pad_get_sticky_event(pad, TLX_EVENT_SEGMENT, 0);
  if (event == nullptr) return true;
  *seqnum = TLX_EVENT_SEQNUM(event);
  const TlxSegment *segment = nullptr;
  tlx_event_parse_segment(event, &segment);
  return segment == nullptr || segment->rate > 0;
}

// A pad whose template takes anything (a byte source ahead of a type
// finder) may push before any caps are known.
bool announces_caps(TlxPad *pad) {
  g_autoptr(TlxCaps) templ = tlx_pad_get_pad_template_caps(pad);
  return templ != nullptr && !tlx_caps_is_any(templ);
}

// A decoded stream leaves a decoder that no other decoder holds (a
// decoding bin inside a URI decoder passes the same frames on).
bool is_decoded_pad(TlxQaMonitor *pad_monitor, TlxPad *pad) {
  if (!TLX_PAD_IS_SRC(pad)) return false;
  TlxQaMonitor *element = tlx_qa_monitor_get_parent(pad_monitor);
  if (element == nullptr || !TLX_QA_IS_ELEMENT_MONITOR(element) ||
      !tlx_qa_element_monitor_is_decoder(TLX_QA_ELEMENT_MONITOR(element)))
    return false;
  for (TlxQaMonitor *m = tlx_qa_monitor_get_parent(element); m != nullptr; m = tlx_qa_monitor_get_parent(m))
    if (TLX_QA_IS_ELEMENT_MONITOR(m) && tlx_qa_element_monitor_is_decoder(TLX_QA_ELEMENT_MONITOR(m))) return false;
  return true;
}

std::string time_text(TlxClockTime t) {
  g_autofree gchar *text = g_strdup_printf("%" TLX_TIME_FORMAT, TLX_TIME_ARGS(t));
  return text;
}

struct MediaFault {
  const char *issue = nullptr;  // NULL: nothing wrong
  std::string message;
};

MediaFault caps_fault(std::string message) { return {TLX_QA_ISSUE_FILE_CAPS_MISMATCH, std::move(message)}; }
MediaFault frame_fault(std::string message) { return {TLX_QA_ISSUE_FILE_FRAMES_MISMATCH, std::move(message)}; }

// What is wrong with the buffer against the descriptor. Called with the
// monitor's lock held.
MediaFault media_fault(TlxQaPadMonitor *monitor, TlxBuffer *buffer, const TlxCaps *caps) {
  QaMediaInfo &info = qa_media_descriptor_info(monitor->descriptor);
  if (monitor->stream < 0) {
    if (caps == nullptr) return {};
    monitor->stream = qa_media_descriptor_claim_stream(monitor->descriptor, caps);
    if (monitor->stream < 0) {
      g_autofree gchar *text = tlx_caps_to_string(caps);
      return caps_fault(std::string("decoded caps ") + text + " are those of no stream of the media descriptor");
    }
  }
  if (!info.frame_detection) return {};
  const QaStream &stream = info.streams[static_cast<size_t>(monitor->stream)];
  gint64 pts = TLX_CLOCK_TIME_IS_VALID(TLX_BUFFER_PTS(buffer)) ? static_cast<gint64>(TLX_BUFFER_PTS(buffer)) : -1;
  // Frames come in order unless a seek moved the stream: look where the last one was first.
  size_t n = stream.frames.size(), found = n;
  for (size_t k = 0; k < n && found == n; ++k) {
    size_t i = (monitor->next_frame + k) % n;
    if (stream.frames[i].pts == pts) found = i;
  }
  std::string where = "stream " + std::to_string(monitor->stream) + " (" + stream.type + ")";
  if (found == n) return frame_fault(where + ": no frame at " + time_text(TLX_BUFFER_PTS(buffer)) + " in the media descriptor");
  monitor->next_frame = found + 1;
  const QaFrame &expected = stream.frames[found];
  TlxMapInfo map;
  if (!tlx_buffer_map(buffer, &map, TLX_MAP_READ)) return frame_fault(where + ": a frame that can not be read");
  std::string checksum = qa_frame_checksum(map.data, map.size);
  gsize size = map.size;
  tlx_buffer_unmap(buffer, &map);
  std::string at = where + ": frame " + std::to_string(found) + " at " + time_text(TLX_BUFFER_PTS(buffer));
  if (size != expected.size)
    return frame_fault(at + ": size is " + std::to_string(size) + ", expected " + std::to_string(expected.size));
  if (checksum != expected.checksum) return frame_fault(at + ": checksum is " + checksum + ", expected " + expected.checksum);
  return {};
}

// The descriptor to check this pad against, found once.
void find_media_check(TlxQaPadMonitor *monitor, TlxPad *pad) {
  if (monitor->media_check >= 0) return;
  monitor->media_check = 0;
  if (!is_decoded_pad(TLX_QA_MONITOR(monitor), pad)) return;
  monitor->descriptor = tlx_qa_monitor_get_media_descriptor(TLX_QA_MONITOR(monitor));
  if (monitor->descriptor != nullptr) monitor->media_check = 1;
}

}  // namespace

void qa_pad_monitor_check_push(TlxQaMonitor *base, TlxPad *pad, TlxBuffer *buffer) {
  if (!TLX_QA_IS_PAD_MONITOR(base)) return;
  auto *monitor = TLX_QA_PAD_MONITOR(base);
  auto *reporter = TLX_QA_REPORTER(base);
  bool at_eos = false;
  g_autoptr(TlxCaps) caps = caps_and_peer_eos(pad, &at_eos);
  guint32 seqnum = 0;
  bool forward = forward_segment(pad, &seqnum);
  TlxClockTime time = ordered_time(buffer, caps);

  g_mutex_lock(&monitor->lock);
  if (seqnum != monitor->segment_seqnum) {
    monitor->segment_seqnum = seqnum;
    monitor->last_time = TLX_CLOCK_TIME_NONE;
    monitor->reported_backwards = false;
    monitor->reported_after_eos = false;
  }
  bool report_eos = at_eos && !monitor->reported_after_eos;
  monitor->reported_after_eos |= report_eos;
  bool report_caps = caps == nullptr && !monitor->reported_no_caps && announces_caps(pad);
  monitor->reported_no_caps |= report_caps;
  TlxClockTime previous = monitor->last_time;
  bool report_backwards = forward && TLX_CLOCK_TIME_IS_VALID(time) && TLX_CLOCK_TIME_IS_VALID(previous) &&
                          time < previous && !monitor->reported_backwards;
  monitor->reported_backwards |= report_backwards;
  if (TLX_CLOCK_TIME_IS_VALID(time)) monitor->last_time = time;
  find_media_check(monitor, pad);
  MediaFault media = monitor->media_check == 1 && !monitor->reported_media ? media_fault(monitor, buffer, caps) : MediaFault{};
  monitor->reported_media |= media.issue != nullptr;
  g_mutex_unlock(&monitor->lock);

  // Reports are made outside the lock: "report-added" handlers may do anything.
  if (report_eos)
    tlx_qa_report(reporter, issue(TLX_QA_ISSUE_BUFFER_AFTER_EOS), "buffer %" TLX_TIME_FORMAT " pushed after end of stream",
                  TLX_TIME_ARGS(TLX_BUFFER_PTS(buffer)));
  if (report_caps) tlx_qa_report(reporter, issue(TLX_QA_ISSUE_BUFFER_BEFORE_CAPS), "buffer pushed before any caps");
  if (report_backwards)
    tlx_qa_report(reporter, issue(TLX_QA_ISSUE_TIMESTAMP_BACKWARDS),
                  "buffer time %" TLX_TIME_FORMAT " is before the previous buffer's %" TLX_TIME_FORMAT,
                  TLX_TIME_ARGS(time), TLX_TIME_ARGS(previous));
  if (media.issue != nullptr) tlx_qa_report(reporter, issue(media.issue), "%s", media.message.c_str());
}
