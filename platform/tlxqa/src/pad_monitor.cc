// Pad monitors: checks on every buffer a source pad pushes, run from the
// runner's push hook on the streaming thread.
#include <tlx/buffer.h>
#include <tlx/event.h>
#include <tlx/segment.h>

#include <cstring>

#include "monitor_internal.h"

struct _TlxQaPadMonitor {
  TlxQaMonitor parent;
  GMutex lock;
  guint32 segment_seqnum;  // of the segment the last buffer was in
  TlxClockTime last_time;
  bool reported_backwards;  // once per segment
  bool reported_no_caps;    // once per pad
  bool reported_after_eos;  // once until a new segment
};

G_DEFINE_TYPE(TlxQaPadMonitor, tlx_qa_pad_monitor, TLX_QA_TYPE_MONITOR)

static void tlx_qa_pad_monitor_finalize(GObject *object) {
  auto *monitor = TLX_QA_PAD_MONITOR(object);
  g_mutex_clear(&monitor->lock);
  G_OBJECT_CLASS(tlx_qa_pad_monitor_parent_class)->finalize(object);
}

static void tlx_qa_pad_monitor_class_init(TlxQaPadMonitorClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_qa_pad_monitor_finalize;
}

static void tlx_qa_pad_monitor_init(TlxQaPadMonitor *monitor) {
  monitor->segment_seqnum = 0;
  monitor->last_time = TLX_CLOCK_TIME_NONE;
  g_mutex_init(&monitor->lock);
}

namespace {

GQuark issue(const char *id) { return g_quark_from_static_string(id); }

bool peer_is_at_eos(TlxPad *pad) {
  g_autoptr(TlxPad) peer = tlx_pad_get_peer(pad);
  if (peer == nullptr) return false;
  TLX_OBJECT_LOCK(peer);
  bool eos = TLX_OBJECT_FLAG_IS_SET(peer, TLX_PAD_FLAG_EOS);
  TLX_OBJECT_UNLOCK(peer);
  return eos;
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

}  // namespace

void qa_pad_monitor_check_push(TlxQaMonitor *base, TlxPad *pad, TlxBuffer *buffer) {
  if (!TLX_QA_IS_PAD_MONITOR(base)) return;
  auto *monitor = TLX_QA_PAD_MONITOR(base);
  auto *reporter = TLX_QA_REPORTER(base);
  g_autoptr(TlxCaps) caps = tlx_pad_get_current_caps(pad);
  guint32 seqnum = 0;
  bool forward = forward_segment(pad, &seqnum);
  TlxClockTime time = ordered_time(buffer, caps);
  bool at_eos = peer_is_at_eos(pad);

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
}
