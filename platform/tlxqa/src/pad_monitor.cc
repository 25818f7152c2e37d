// Pad monitors: checks on every buffer a source pad pushes, run from the
// runner's push hook on the streaming thread. An element with several
// inputs (a muxer, a funnel) may push on one source pad from the threads of
// each: the order checks' state is kept under the pad's own object lock,
// the lock the check takes anyway to read the pad's caps and peer, and the
// media checks have the monitor's lock. What the pad's caps and segment
// mean is worked out when the pad's sticky events change, not on every
// buffer.
#include <tlx/buffer.h>
#include <tlx/event.h>
#include <tlx/segment.h>

#include <cstring>
#include <string>

#include "media_descriptor_internal.h"
#include "monitor_internal.h"

struct _TlxQaPadMonitor {
  TlxQaMonitor parent;
  // Under the pad's object lock: what the last push saw and the order checks.
  TlxCaps *caps;             // a reference to the pad's caps at the last push, or NULL
  bool caps_ordered;         // whether times of buffers without DTS must not go back under caps
  gint sticky_cookie;        // atomic; the pad's sticky events cookie the caps and segment were read at
  guint32 segment_seqnum;    // of the segment the last buffer was in
  bool segment_forward;      // the segment's rate is positive (or there is no segment)
  TlxClockTime last_time;
  bool reported_backwards;  // once per segment
  bool reported_no_caps;    // once per pad
  bool reported_after_eos;  // once until a new segment
  gint announces_caps;       // atomic; -1 not yet known, else whether the template names caps
  // Checks against a media descriptor, on decoded pads only; the monitor's lock.
  GMutex lock;
  gint media_check;          // atomic; -1 not yet known, 0 none, 1 checking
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
  if (monitor->caps != nullptr) tlx_caps_unref(monitor->caps);
  G_OBJECT_CLASS(tlx_qa_pad_monitor_parent_class)->finalize(object);
}

static void tlx_qa_pad_monitor_class_init(TlxQaPadMonitorClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_qa_pad_monitor_finalize;
}

static void tlx_qa_pad_monitor_init(TlxQaPadMonitor *monitor) {
  monitor->segment_seqnum = 0;
  monitor->segment_forward = true;
  monitor->last_time = TLX_CLOCK_TIME_NONE;
  monitor->announces_caps = -1;
  monitor->media_check = -1;
  monitor->stream = -1;
  g_mutex_init(&monitor->lock);
}

namespace {

GQuark issue(const char *id) { return g_quark_from_static_string(id); }

// Whether buffers without a decoding time keep their presentation times in
// order under caps: encoded streams (a demuxer's video with reordered
// frames) may carry them out of order, raw streams may not.
bool orders_presentation(const TlxCaps *caps) {
  if (caps == nullptr || tlx_caps_is_empty(caps)) return false;
  const gchar *name = tlx_structure_get_name(tlx_caps_get_structure(caps, 0));
  return strstr(name, "/x-raw") != nullptr || g_str_has_prefix(name, "text/");
}

// The time whose order is checked: decoding times always keep it.
TlxClockTime ordered_time(TlxBuffer *buffer, bool presentation_ordered) {
  if (TLX_CLOCK_TIME_IS_VALID(TLX_BUFFER_DTS(buffer))) return TLX_BUFFER_DTS(buffer);
  return presentation_ordered ? TLX_BUFFER_PTS(buffer) : TLX_CLOCK_TIME_NONE;
}

// Keeps the monitor's copy of the pad's caps; what it replaces goes to
// stale, to be released outside the lock. Called with the pad's object
// lock held.
void follow_caps(TlxQaPadMonitor *monitor, TlxPad *pad, TlxCaps **stale) {
  if (pad->caps == monitor->caps) return;
  *stale = monitor->caps;
  monitor->caps = pad->caps != nullptr ? tlx_caps_ref(pad->caps) : nullptr;
  monitor->caps_ordered = orders_presentation(monitor->caps);
}

// Reads what event (the pad's segment event or NULL) means for the order. A
// new segment (after a seek or a flush) starts the order anew; a negative
// rate runs it backwards. Called with the pad's object lock held.
void follow_segment(TlxQaPadMonitor *monitor, TlxEvent *event) {
  const TlxSegment *segment = nullptr;
  if (event != nullptr) tlx_event_parse_segment(event, &segment);
  monitor->segment_forward = segment == nullptr || segment->rate > 0;
  guint32 seqnum = event != nullptr ? TLX_EVENT_SEQNUM(event) : 0;
  if (seqnum != monitor->segment_seqnum) {
    monitor->segment_seqnum = seqnum;
    monitor->last_time = TLX_CLOCK_TIME_NONE;
    monitor->reported_backwards = false;
    monitor->reported_after_eos = false;
  }
}

// Whether the source pad's peer has seen the end of the stream. Called with
// the pad's object lock held, which keeps the peer linked.
bool peer_at_eos(TlxPad *pad) { return pad->peer != nullptr && tlx_pad_is_eos(pad->peer); }

// Whether cookie was taken after seen (it counts up and may wrap).
bool is_newer(guint cookie, guint seen) { return static_cast<gint>(cookie - seen) > 0; }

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

// The descriptor to check this pad against, found once. Called with the
// monitor's lock held; media_check is read without it on every push.
void find_media_check(TlxQaPadMonitor *monitor, TlxPad *pad) {
  if (g_atomic_int_get(&monitor->media_check) >= 0) return;
  if (is_decoded_pad(TLX_QA_MONITOR(monitor), pad))
    monitor->descriptor = tlx_qa_monitor_get_media_descriptor(TLX_QA_MONITOR(monitor));
  g_atomic_int_set(&monitor->media_check, monitor->descriptor != nullptr ? 1 : 0);
}

// What one push found wrong, to be reported outside the locks.
struct PushFindings {
  bool after_eos = false;
  bool before_caps = false;
  bool backwards = false;
  TlxClockTime time = TLX_CLOCK_TIME_NONE;
  TlxClockTime previous = TLX_CLOCK_TIME_NONE;
};

// The order checks. Called with the pad's object lock held, which keeps
// the pushes of several threads on the pad from mixing their state.
PushFindings check_order(TlxQaPadMonitor *monitor, TlxPad *pad, TlxBuffer *buffer) {
  PushFindings found;
  found.after_eos = peer_at_eos(pad) && !monitor->reported_after_eos;
  monitor->reported_after_eos |= found.after_eos;
  found.before_caps = monitor->caps == nullptr && !monitor->reported_no_caps &&
                      g_atomic_int_get(&monitor->announces_caps) == 1;
  monitor->reported_no_caps |= found.before_caps;
  found.time = ordered_time(buffer, monitor->caps_ordered);
  found.previous = monitor->last_time;
  found.backwards = monitor->segment_forward && TLX_CLOCK_TIME_IS_VALID(found.time) &&
                    TLX_CLOCK_TIME_IS_VALID(found.previous) && found.time < found.previous &&
                    !monitor->reported_backwards;
  monitor->reported_backwards |= found.backwards;
  if (TLX_CLOCK_TIME_IS_VALID(found.time)) monitor->last_time = found.time;
  return found;
}

void report_order(TlxQaPadMonitor *monitor, TlxBuffer *buffer, const PushFindings &found) {
  auto *reporter = TLX_QA_REPORTER(monitor);
  if (found.after_eos)
    tlx_qa_report(reporter, issue(TLX_QA_ISSUE_BUFFER_AFTER_EOS), "buffer %" TLX_TIME_FORMAT " pushed after end of stream",
                  TLX_TIME_ARGS(TLX_BUFFER_PTS(buffer)));
  if (found.before_caps) tlx_qa_report(reporter, issue(TLX_QA_ISSUE_BUFFER_BEFORE_CAPS), "buffer pushed before any caps");
  if (found.backwards)
    tlx_qa_report(reporter, issue(TLX_QA_ISSUE_TIMESTAMP_BACKWARDS),
                  "buffer time %" TLX_TIME_FORMAT " is before the previous buffer's %" TLX_TIME_FORMAT,
                  TLX_TIME_ARGS(found.time), TLX_TIME_ARGS(found.previous));
}

// The checks against the media descriptor, for pads that may have them;
// caps are those of the push. Reported once per pad, outside the lock.
void check_media(TlxQaPadMonitor *monitor, TlxPad *pad, TlxBuffer *buffer, const TlxCaps *caps) {
  g_mutex_lock(&monitor->lock);
  find_media_check(monitor, pad);
  MediaFault media = g_atomic_int_get(&monitor->media_check) == 1 && !monitor->reported_media ? media_fault(monitor, buffer, caps) : MediaFault{};
  monitor->reported_media |= media.issue != nullptr;
  g_mutex_unlock(&monitor->lock);
  if (media.issue != nullptr) tlx_qa_report(TLX_QA_REPORTER(monitor), issue(media.issue), "%s", media.message.c_str());
}

}  // namespace

void qa_pad_monitor_check_push(TlxQaPadMonitor *monitor, TlxPad *pad, TlxBuffer *buffer) {
  if (g_atomic_int_get(&monitor->announces_caps) < 0)  // a pad's template never changes
    g_atomic_int_set(&monitor->announces_caps, announces_caps(pad) ? 1 : 0);
  // The caps and segment are read again only when the pad's sticky events
  // moved since; the segment is fetched after the cookie, so it is at least
  // as new. Of two pushes that saw different cookies, the newer one wins.
  guint cookie = tlx_pad_get_sticky_events_cookie(pad);
  bool moved = cookie != static_cast<guint>(g_atomic_int_get(&monitor->sticky_cookie));
  TlxEvent *segment = moved ? tlx_pad_get_sticky_event(pad, TLX_EVENT_SEGMENT, 0) : nullptr;
  TlxCaps *stale_caps = nullptr;
  TlxCaps *media_caps = nullptr;

  TLX_OBJECT_LOCK(pad);
  if (moved && is_newer(cookie, static_cast<guint>(monitor->sticky_cookie))) {
    follow_caps(monitor, pad, &stale_caps);
    follow_segment(monitor, segment);
    g_atomic_int_set(&monitor->sticky_cookie, static_cast<gint>(cookie));
  }
  PushFindings found = check_order(monitor, pad, buffer);
  bool media = g_atomic_int_get(&monitor->media_check) != 0;
  if (media && monitor->caps != nullptr) media_caps = tlx_caps_ref(monitor->caps);
  TLX_OBJECT_UNLOCK(pad);

  if (stale_caps != nullptr) tlx_caps_unref(stale_caps);
  if (segment != nullptr) tlx_event_unref(segment);
  // Reports are made outside the lock: "report-added" handlers may do anything.
  if (found.after_eos || found.before_caps || found.backwards) report_order(monitor, buffer, found);
  if (media) check_media(monitor, pad, buffer, media_caps);
  if (media_caps != nullptr) tlx_caps_unref(media_caps);
}
