// The duration of a media file: decode it with uridecoder into fake sinks
// until every stream has prerolled, then ask the pipeline.
#include <gio/gio.h>
#include <tlx/tlx.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "asset_internal.h"

namespace {

// How long a file may take to preroll before it counts as unreadable.
constexpr gint64 kPrerollTimeoutUs = 20 * G_USEC_PER_SEC;
// The bus is read in slices this long between looks at the sinks.
constexpr gint64 kSliceUs = 2000;

// What the decoder's streaming threads tell the waiting thread.
struct Prerolling {
  std::mutex lock;
  TlxElement *pipeline;             // borrowed
  std::vector<TlxElement *> sinks;  // borrowed: the pipeline holds them
  bool no_more_pads = false;        // every stream is exposed
};

// Each decoded stream ends in a queue and a fake sink: the queue lets one
// streaming thread feed every stream while a sink waits, and both run
// before the pad is linked, so no data meets a flushing pad.
void link_to_fake_sink(TlxElement *, TlxPad *pad, gpointer data) {
  auto *run = static_cast<Prerolling *>(data);
  TlxElement *queue = tlx_element_factory_make("queue", nullptr);
  TlxElement *sink = tlx_element_factory_make("fakesink", nullptr);
  if (queue == nullptr || sink == nullptr) {  // the wait below then times out into an error
    if (queue) tlx_object_unref(tlx_object_ref_sink(queue));
    if (sink) tlx_object_unref(tlx_object_ref_sink(sink));
    return;
  }
  g_object_set(sink, "sync", FALSE, nullptr);
  tlx_bin_add_many(TLX_BIN(run->pipeline), queue, sink, nullptr);
  tlx_element_link(queue, sink);
  tlx_element_sync_state_with_parent(sink);
  tlx_element_sync_state_with_parent(queue);
  g_autoptr(TlxPad) queue_pad = tlx_element_get_static_pad(queue, "sink");
  tlx_pad_link(pad, queue_pad);
  std::lock_guard<std::mutex> guard(run->lock);
  run->sinks.push_back(sink);
}

void note_no_more_pads(TlxElement *, gpointer data) {
  auto *run = static_cast<Prerolling *>(data);
  std::lock_guard<std::mutex> guard(run->lock);
  run->no_more_pads = true;
}

// Every stream is exposed and every sink holds its first buffer. The sinks
// may come after the pipeline reached PAUSED, so each one is asked.
bool all_prerolled(Prerolling *run) {
  std::vector<TlxElement *> sinks;
  {
    std::lock_guard<std::mutex> guard(run->lock);
    if (!run->no_more_pads || run->sinks.empty()) return false;
    sinks = run->sinks;
  }
  return std::all_of(sinks.begin(), sinks.end(), [](TlxElement *sink) {
    TlxState state = TLX_STATE_VOID_PENDING;
    return tlx_element_get_state(sink, &state, nullptr, 0) == TLX_STATE_CHANGE_SUCCESS && state == TLX_STATE_PAUSED;
  });
}

void set_unreadable(GError **error, const gchar *uri, const gchar *reason) {
  g_set_error(error, RVL_ASSET_ERROR, RVL_ASSET_ERROR_UNREADABLE, "could not read '%s': %s", uri, reason);
}

// Waits for the preroll; FALSE with error on an error message or when time runs out.
gboolean wait_for_preroll(Prerolling *run, const gchar *uri, GError **error) {
  g_autoptr(TlxBus) bus = tlx_element_get_bus(run->pipeline);
  gint64 deadline = g_get_monotonic_time() + kPrerollTimeoutUs;
  while (!all_prerolled(run)) {
    gint64 left = deadline - g_get_monotonic_time();
    if (left <= 0) {
      set_unreadable(error, uri, "it did not start in time");
      return FALSE;
    }
    g_autoptr(TlxMessage) message =
        tlx_bus_timed_pop_filtered(bus, static_cast<TlxClockTime>(std::min(left, kSliceUs)) * 1000, TLX_MESSAGE_ERROR);
    if (message) {
      g_autoptr(GError) reason = nullptr;
      tlx_message_parse_error(message, &reason, nullptr);
      set_unreadable(error, uri, reason ? reason->message : "unknown error");
      return FALSE;
    }
  }
  return TRUE;
}

gboolean file_exists(const gchar *uri, GError **error) {
  g_autoptr(GFile) file = g_file_new_for_uri(uri);
  if (g_file_is_native(file) && !g_file_query_exists(file, nullptr)) {
    g_set_error(error, RVL_ASSET_ERROR, RVL_ASSET_ERROR_NOT_FOUND, "no file at '%s'", uri);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

gboolean rvl_media_duration(const gchar *uri, guint64 *duration, GError **error) {
  if (!file_exists(uri, error)) return FALSE;
  g_autoptr(TlxElement) pipeline = TLX_ELEMENT(tlx_object_ref_sink(tlx_pipeline_new(nullptr)));
  TlxElement *decoder = tlx_element_factory_make("uridecoder", nullptr);
  if (decoder == nullptr) {
    set_unreadable(error, uri, "no uridecoder element");
    return FALSE;
  }
  Prerolling run;
  run.pipeline = pipeline;
  g_object_set(decoder, "uri", uri, nullptr);
  g_signal_connect(decoder, "pad-added", G_CALLBACK(link_to_fake_sink), &run);
  g_signal_connect(decoder, "no-more-pads", G_CALLBACK(note_no_more_pads), &run);
  tlx_bin_add(TLX_BIN(pipeline), decoder);
  // A failed state change has posted its error, which the wait reads.
  tlx_element_set_state(pipeline, TLX_STATE_PAUSED);
  gboolean ok = wait_for_preroll(&run, uri, error);
  gint64 length = -1;
  if (ok && (!tlx_element_query_duration(pipeline, TLX_FORMAT_TIME, &length) || length < 0)) {
    set_unreadable(error, uri, "its duration is not known");
    ok = FALSE;
  }
  // Stopping joins the streaming threads, so run outlives their last use of it.
  tlx_element_set_state(pipeline, TLX_STATE_NULL);
  if (ok) *duration = static_cast<guint64>(length);
  return ok;
}
