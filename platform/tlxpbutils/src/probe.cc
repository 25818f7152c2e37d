// The discoverer: one private pipeline per URI, "uridecoder" with a
// discarding sink on every stream it exposes, taken to PAUSED; once every
// sink holds its first buffer (or on an error, or when the time-out
// passes) the caps and sticky events of the sinks' pads, the bus messages
// and the pipeline's answers to the duration and seeking queries become a
// TlxProbeInfo. The asynchronous form runs the same on one worker thread
// and hands each result to the main context it was started from.
#include <tlx/pbutils/missing_plugins.h>
#include <tlx/pbutils/probe.h>
#include <tlx/tlx.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "probe_cache.h"
#include "probe_info.h"
#include "probe_streams.h"

namespace {

enum { kPropZero, kPropTimeout, kPropUseCache };
enum { kSignalDiscovered, kSignalFinished, kSignalCount };
guint signals[kSignalCount];

}  // namespace

struct _TlxProbe {
  GObject parent;
  GMutex lock;
  GCond cond;
  // Guarded by lock.
  TlxClockTime timeout;
  gboolean use_cache;
  GQueue queue;           // URIs waiting, owned texts
  GThread *worker;        // between start and stop
  gboolean stopping;
  gboolean discovering;   // a synchronous discovery is under way
  GMainContext *context;  // where the signals go; a reference between start and stop
};

G_DEFINE_TYPE(TlxProbe, tlx_probe, G_TYPE_OBJECT)

namespace {

// ---- One discovery ---------------------------------------------------------------

// The sinks' pads and the container's caps, reported from streaming
// threads while the pipeline prerolls.
struct Prerolling {
  GMutex lock;
  TlxElement *pipeline = nullptr;       // owned
  std::vector<TlxPad *> sink_pads;      // owned references, with the decoder's pad names
  std::vector<std::string> pad_names;
  std::vector<TlxElement *> sinks;      // borrowed: the pipeline holds them
  bool no_more_pads = false;            // the decoder has exposed every stream
  TlxCaps *container_caps = nullptr;    // owned: the type found
  Prerolling() { g_mutex_init(&lock); }
  ~Prerolling() {
    if (pipeline) {
      tlx_element_set_state(pipeline, TLX_STATE_NULL);
      tlx_object_unref(pipeline);
    }
    for (TlxPad *pad : sink_pads) tlx_object_unref(pad);
    if (container_caps) tlx_caps_unref(container_caps);
    g_mutex_clear(&lock);
  }
  Prerolling(const Prerolling &) = delete;
  Prerolling &operator=(const Prerolling &) = delete;
};

void on_have_type(TlxElement *, guint, TlxCaps *caps, gpointer data) {
  auto *run = static_cast<Prerolling *>(data);
  g_mutex_lock(&run->lock);
  if (!run->container_caps) run->container_caps = tlx_caps_ref(caps);
  g_mutex_unlock(&run->lock);
}

// Every stream the decoder exposes ends in a sink that keeps its first
// buffer, so that the pipeline prerolls once all have one. A queue in
// front of each lets a reader that pushes all its streams from one thread
// go on to the next stream while the first sink holds its buffer.
void on_pad_added(TlxElement *, TlxPad *pad, gpointer data) {
  auto *run = static_cast<Prerolling *>(data);
  TlxElement *queue = tlx_element_factory_make("queue", nullptr);
  TlxElement *sink = tlx_element_factory_make("fakesink", nullptr);
  if (!queue || !sink) {
    if (queue) tlx_object_unref(tlx_object_ref_sink(queue));
    if (sink) tlx_object_unref(tlx_object_ref_sink(sink));
    return;
  }
  g_object_set(sink, "sync", FALSE, nullptr);
  tlx_bin_add_many(TLX_BIN(run->pipeline), queue, sink, nullptr);
  tlx_element_link(queue, sink);
  tlx_element_sync_state_with_parent(sink);
  tlx_element_sync_state_with_parent(queue);
  TlxPad *sink_pad = tlx_element_get_static_pad(sink, "sink");
  g_autoptr(TlxPad) queue_pad = tlx_element_get_static_pad(queue, "sink");
  tlx_pad_link(pad, queue_pad);
  g_autofree gchar *name = tlx_object_get_name(TLX_OBJECT(pad));
  g_mutex_lock(&run->lock);
  run->sink_pads.push_back(sink_pad);
  run->sinks.push_back(sink);
  run->pad_names.emplace_back(name ? name : "");
  g_mutex_unlock(&run->lock);
}

void on_no_more_pads(TlxElement *, gpointer data) {
  auto *run = static_cast<Prerolling *>(data);
  g_mutex_lock(&run->lock);
  run->no_more_pads = true;
  g_mutex_unlock(&run->lock);
}

// Every stream is exposed and every sink holds its first buffer. The
// sinks come after the pipeline reached PAUSED, so their states are asked
// one by one.
bool all_prerolled(Prerolling *run) {
  g_mutex_lock(&run->lock);
  bool done = run->no_more_pads && !run->sinks.empty();
  std::vector<TlxElement *> sinks = run->sinks;
  g_mutex_unlock(&run->lock);
  for (TlxElement *sink : sinks) {
    TlxState state = TLX_STATE_VOID_PENDING;
    done = done && tlx_element_get_state(sink, &state, nullptr, 0) == TLX_STATE_CHANGE_SUCCESS &&
           state == TLX_STATE_PAUSED;
  }
  return done;
}

void watch_type_found(TlxElement *decoder, Prerolling *run) {
  TlxIterator *it = tlx_bin_iterate_all_by_element_factory_name(TLX_BIN(decoder), "typefind");
  GValue item = G_VALUE_INIT;
  while (tlx_iterator_next(it, &item) == TLX_ITERATOR_OK) {
    g_signal_connect(g_value_get_object(&item), "have-type", G_CALLBACK(on_have_type), run);
    g_value_reset(&item);
  }
  g_value_unset(&item);
  tlx_iterator_free(it);
}

// What the bus said while waiting.
struct BusReport {
  bool prerolled = false;
  bool timed_out = false;
  GError *error = nullptr;  // owned: the first error
  std::vector<std::string> missing;
  TlxToc *toc = nullptr;    // owned
  TlxTagList *tags = nullptr;  // owned: global tags from tag messages
  bool metadata_complete = false;  // a reader said it has read all the metadata the file has
  ~BusReport() {
    g_clear_error(&error);
    if (toc) tlx_toc_unref(toc);
    if (tags) tlx_tag_list_unref(tags);
  }
};

void take_message(TlxMessage *message, TlxElement *pipeline, BusReport *report) {
  switch (TLX_MESSAGE_TYPE(message)) {
    case TLX_MESSAGE_ASYNC_DONE:
      if (TLX_MESSAGE_SRC(message) == TLX_OBJECT(pipeline)) report->prerolled = true;
      break;
    case TLX_MESSAGE_ERROR:
      if (!report->error) tlx_message_parse_error(message, &report->error, nullptr);
      break;
    case TLX_MESSAGE_ELEMENT:
      if (tlx_is_missing_plugin_message(message)) {
        g_autofree gchar *detail = tlx_missing_plugin_message_get_installer_detail(message);
        if (detail && std::find(report->missing.begin(), report->missing.end(), detail) == report->missing.end())
          report->missing.emplace_back(detail);
      } else if (tlx_message_has_name(message, "metadata-complete")) {
        report->metadata_complete = true;
      }
      break;
    case TLX_MESSAGE_TOC: {
      TlxToc *toc = nullptr;
      tlx_message_parse_toc(message, &toc, nullptr);
      if (report->toc) tlx_toc_unref(report->toc);
      report->toc = toc;
      break;
    }
    case TLX_MESSAGE_TAG: {
      TlxTagList *tags = nullptr;
      tlx_message_parse_tag(message, &tags);
      if (tags && tlx_tag_list_get_scope(tags) == TLX_TAG_SCOPE_GLOBAL) {
        if (!report->tags) report->tags = tlx_tag_list_new_empty();
        tlx_tag_list_insert(report->tags, tags, TLX_TAG_MERGE_KEEP);
      }
      if (tags) tlx_tag_list_unref(tags);
      break;
    }
    default: break;
  }
}

// The monotonic time (microseconds) by which a discovery started now ends.
gint64 deadline_after(TlxClockTime timeout) {
  const TlxClockTime micros = std::min<TlxClockTime>(timeout / 1000, G_MAXINT64 / 2);
  return g_get_monotonic_time() + static_cast<gint64>(micros);
}

// Reads the bus until the streams prerolled, something failed or the
// deadline passed; the bus is read in short slices between looks at the
// sinks.
void wait_for_preroll(Prerolling *run, gint64 deadline, BusReport *report) {
  TlxElement *pipeline = run->pipeline;
  g_autoptr(TlxBus) bus = tlx_element_get_bus(pipeline);
  constexpr gint64 kSlice = 1000;  // microseconds
  auto types = static_cast<TlxMessageType>(TLX_MESSAGE_ASYNC_DONE | TLX_MESSAGE_ERROR | TLX_MESSAGE_ELEMENT |
                                           TLX_MESSAGE_TOC | TLX_MESSAGE_TAG);
  while (!report->prerolled && !report->error) {
    report->prerolled = all_prerolled(run);
    if (report->prerolled) break;
    gint64 left = deadline - g_get_monotonic_time();
    if (left <= 0) {
      report->timed_out = true;
      return;
    }
    TlxMessage *message = tlx_bus_timed_pop_filtered(bus, static_cast<TlxClockTime>(std::min(left, kSlice)) * 1000, types);
    if (!message) continue;
    take_message(message, pipeline, report);
    tlx_message_unref(message);
  }
  // Messages posted just before the preroll ended (tags, the TOC) are read too.
  while (TlxMessage *message = tlx_bus_pop_filtered(bus, types)) {
    take_message(message, pipeline, report);
    tlx_message_unref(message);
  }
}

// Matroska files may keep their tags and chapters after the media data
// (where a muxer that writes them last puts them), so a seekable one is
// read to its end for them, unless its reader found them through the
// file's index already ("metadata-complete"); non-seekable ones could keep
// the discovery waiting on a writer.
bool keeps_metadata_late(const TlxCaps *container_caps, const TlxProbeInfo *info, const BusReport &report) {
  if (report.metadata_complete) return false;
  if (!container_caps || !info->seekable || tlx_caps_get_size(container_caps) == 0) return false;
  const TlxStructure *s = tlx_caps_get_structure(container_caps, 0);
  return tlx_structure_has_name(s, "video/x-matroska") || tlx_structure_has_name(s, "audio/x-matroska") ||
         tlx_structure_has_name(s, "video/webm");
}

// Plays the prerolled pipeline to its end, as fast as it reads, taking the
// tags and tables of contents that come on the way. What comes before the
// deadline is kept; a late error or the deadline ends the reading, not the
// discovery, which already has its streams.
void read_to_end(TlxElement *pipeline, gint64 deadline, BusReport *report) {
  if (tlx_element_set_state(pipeline, TLX_STATE_PLAYING) == TLX_STATE_CHANGE_FAILURE) return;
  g_autoptr(TlxBus) bus = tlx_element_get_bus(pipeline);
  auto types = static_cast<TlxMessageType>(TLX_MESSAGE_EOS | TLX_MESSAGE_ERROR | TLX_MESSAGE_TOC | TLX_MESSAGE_TAG);
  for (;;) {
    const gint64 left = deadline - g_get_monotonic_time();
    if (left <= 0) break;
    TlxMessage *message = tlx_bus_timed_pop_filtered(bus, static_cast<TlxClockTime>(left) * 1000, types);
    if (!message) break;
    const TlxMessageType type = TLX_MESSAGE_TYPE(message);
    if (type == TLX_MESSAGE_TAG || type == TLX_MESSAGE_TOC) take_message(message, pipeline, report);
    tlx_message_unref(message);
    if (type == TLX_MESSAGE_EOS || type == TLX_MESSAGE_ERROR) break;
  }
  tlx_element_set_state(pipeline, TLX_STATE_PAUSED);
}

void set_missing(TlxProbeInfo *info, const std::vector<std::string> &missing) {
  g_strfreev(info->missing_details);
  info->missing_details = g_new0(gchar *, missing.size() + 1);
  for (size_t i = 0; i < missing.size(); ++i) info->missing_details[i] = g_strdup(missing[i].c_str());
}

void query_timing(TlxElement *pipeline, TlxProbeInfo *info) {
  gint64 duration = -1;
  if (tlx_element_query_duration(pipeline, TLX_FORMAT_TIME, &duration) && duration >= 0)
    info->duration = static_cast<TlxClockTime>(duration);
  g_autoptr(TlxQuery) query = tlx_query_new_seeking(TLX_FORMAT_TIME);
  gboolean seekable = FALSE;
  if (tlx_element_query(pipeline, query)) tlx_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
  info->seekable = seekable;
}

// The streams, in the order of the decoder's pad numbers.
std::vector<tlx::probe::PadStream> collect_streams(Prerolling *run) {
  std::vector<tlx::probe::PadStream> streams;
  g_mutex_lock(&run->lock);
  for (size_t i = 0; i < run->sink_pads.size(); ++i) {
    const char *digits = run->pad_names[i].c_str() + std::strcspn(run->pad_names[i].c_str(), "0123456789");
    streams.push_back({run->sink_pads[i], std::strtoul(digits, nullptr, 10)});
  }
  g_mutex_unlock(&run->lock);
  std::stable_sort(streams.begin(), streams.end(),
                   [](const tlx::probe::PadStream &a, const tlx::probe::PadStream &b) { return a.number < b.number; });
  return streams;
}

void fail(TlxProbeInfo *info, TlxProbeResult result, GError **error, GQuark domain, gint code, const gchar *text) {
  info->result = result;
  g_set_error_literal(error, domain, code, text);
}

// Runs the pipeline for the URI and fills info.
void discover_with_pipeline(TlxProbeInfo *info, TlxClockTime timeout, GError **error) {
  Prerolling run;
  run.pipeline = tlx_pipeline_new("discoverer");
  tlx_object_ref_sink(run.pipeline);
  TlxElement *decoder = tlx_element_factory_make("uridecoder", "decoder");
  if (!decoder) {
    g_autofree gchar *detail = tlx_missing_element_installer_detail_new("uridecoder");
    set_missing(info, {detail});
    return fail(info, TLX_PROBE_MISSING_PLUGINS, error, TLX_CORE_ERROR, TLX_CORE_ERROR_FAILED,
                "No element to decode URIs (\"uridecoder\") is installed.");
  }
  g_object_set(decoder, "uri", info->uri, nullptr);
  tlx_bin_add(TLX_BIN(run.pipeline), decoder);
  watch_type_found(decoder, &run);
  g_signal_connect(decoder, "pad-added", G_CALLBACK(on_pad_added), &run);
  g_signal_connect(decoder, "no-more-pads", G_CALLBACK(on_no_more_pads), &run);

  BusReport report;
  const gint64 deadline = deadline_after(timeout);
  TlxStateChangeReturn change = tlx_element_set_state(run.pipeline, TLX_STATE_PAUSED);
  info->live = change == TLX_STATE_CHANGE_NO_PREROLL;
  if (change == TLX_STATE_CHANGE_NO_PREROLL) report.prerolled = true;
  wait_for_preroll(&run, deadline, &report);
  set_missing(info, report.missing);

  if (report.timed_out) {
    return fail(info, TLX_PROBE_TIMEOUT, error, TLX_RESOURCE_ERROR, TLX_RESOURCE_ERROR_READ, "Timeout was reached");
  }
  if (report.error) {
    info->result = report.missing.empty() ? TLX_PROBE_ERROR : TLX_PROBE_MISSING_PLUGINS;
    g_propagate_error(error, report.error);
    report.error = nullptr;
    return;
  }
  query_timing(run.pipeline, info);
  g_mutex_lock(&run.lock);
  TlxCaps *container_caps = run.container_caps ? tlx_caps_ref(run.container_caps) : nullptr;
  g_mutex_unlock(&run.lock);
  if (keeps_metadata_late(container_caps, info, report)) read_to_end(run.pipeline, deadline, &report);
  info->toc = report.toc;
  report.toc = nullptr;
  tlx::probe::build_tree(info, container_caps, collect_streams(&run), report.tags);
  if (container_caps) tlx_caps_unref(container_caps);
  if (!report.missing.empty()) {
    fail(info, TLX_PROBE_MISSING_PLUGINS, error, TLX_CORE_ERROR, TLX_CORE_ERROR_FAILED,
         "Some streams need plug-ins that are not installed.");
  }
}

TlxProbeInfo *discover(TlxProbe *probe, const gchar *uri, GError **error) {
  TlxProbeInfo *info = tlx_probe_info_new_for_uri(uri);
  if (!tlx_uri_is_valid(uri)) {
    fail(info, TLX_PROBE_URI_INVALID, error, TLX_RESOURCE_ERROR, TLX_RESOURCE_ERROR_NOT_FOUND, "Invalid URI");
    return info;
  }
  g_mutex_lock(&probe->lock);
  TlxClockTime timeout = probe->timeout;
  bool use_cache = probe->use_cache;
  g_mutex_unlock(&probe->lock);
  if (use_cache) {
    if (TlxProbeInfo *cached = tlx::probe::load_cached(uri)) {
      g_object_unref(info);
      return cached;
    }
  }
  discover_with_pipeline(info, timeout, error);
  if (use_cache && info->result == TLX_PROBE_OK) tlx::probe::store_cached(info);
  return info;
}

// ---- The worker --------------------------------------------------------------------

struct Delivery {
  TlxProbe *probe;     // a reference
  TlxProbeInfo *info;  // owned, or NULL for "finished"
  GError *error;       // owned or NULL
};

gboolean deliver(gpointer data) {
  auto *d = static_cast<Delivery *>(data);
  if (d->info)
    g_signal_emit(d->probe, signals[kSignalDiscovered], 0, d->info, d->error);
  else
    g_signal_emit(d->probe, signals[kSignalFinished], 0);
  return G_SOURCE_REMOVE;
}

void free_delivery(gpointer data) {
  auto *d = static_cast<Delivery *>(data);
  g_object_unref(d->probe);
  if (d->info) g_object_unref(d->info);
  g_clear_error(&d->error);
  g_free(d);
}

void post(TlxProbe *probe, GMainContext *context, TlxProbeInfo *info, GError *error) {
  Delivery *d = g_new0(Delivery, 1);
  d->probe = TLX_PROBE(g_object_ref(probe));
  d->info = info;
  d->error = error;
  g_main_context_invoke_full(context, G_PRIORITY_DEFAULT, deliver, d, free_delivery);
}

// Takes URIs from the queue until stopped; "finished" each time it empties.
gpointer work(gpointer data) {
  auto *probe = static_cast<TlxProbe *>(data);
  g_mutex_lock(&probe->lock);
  GMainContext *context = g_main_context_ref(probe->context);
  while (!probe->stopping) {
    auto *uri = static_cast<gchar *>(g_queue_pop_head(&probe->queue));
    if (!uri) {
      g_cond_wait(&probe->cond, &probe->lock);
      continue;
    }
    g_mutex_unlock(&probe->lock);
    GError *error = nullptr;
    TlxProbeInfo *info = discover(probe, uri, &error);
    g_free(uri);
    g_mutex_lock(&probe->lock);
    if (probe->stopping) {
      g_object_unref(info);
      g_clear_error(&error);
      break;
    }
    bool empty = g_queue_is_empty(&probe->queue);
    g_mutex_unlock(&probe->lock);
    post(probe, context, info, error);
    if (empty) post(probe, context, nullptr, nullptr);
    g_mutex_lock(&probe->lock);
  }
  g_mutex_unlock(&probe->lock);
  g_main_context_unref(context);
  return nullptr;
}

}  // namespace

// ---- The object --------------------------------------------------------------------

static void tlx_probe_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  TlxProbe *probe = TLX_PROBE(object);
  g_mutex_lock(&probe->lock);
  switch (prop_id) {
    case kPropTimeout: probe->timeout = g_value_get_uint64(value); break;
    case kPropUseCache: probe->use_cache = g_value_get_boolean(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  g_mutex_unlock(&probe->lock);
}

static void tlx_probe_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  TlxProbe *probe = TLX_PROBE(object);
  g_mutex_lock(&probe->lock);
  switch (prop_id) {
    case kPropTimeout: g_value_set_uint64(value, probe->timeout); break;
    case kPropUseCache: g_value_set_boolean(value, probe->use_cache); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  g_mutex_unlock(&probe->lock);
}

static void tlx_probe_finalize(GObject *object) {
  TlxProbe *probe = TLX_PROBE(object);
  tlx_probe_stop(probe);
  g_mutex_clear(&probe->lock);
  g_cond_clear(&probe->cond);
  G_OBJECT_CLASS(tlx_probe_parent_class)->finalize(object);
}

static void tlx_probe_class_init(TlxProbeClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_probe_set_property;
  gobject_class->get_property = tlx_probe_get_property;
  gobject_class->finalize = tlx_probe_finalize;
  auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(gobject_class, kPropTimeout,
                                  g_param_spec_uint64("timeout", "Timeout", "Time-out for one URI, in nanoseconds", 1,
                                                      G_MAXUINT64, 15 * G_GUINT64_CONSTANT(1000000000), flags));
  g_object_class_install_property(gobject_class, kPropUseCache,
                                  g_param_spec_boolean("use-cache", "Use cache", "Keep and reuse results in the cache",
                                                       FALSE, flags));
  signals[kSignalDiscovered] = g_signal_new("discovered", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr,
                                            nullptr, nullptr, G_TYPE_NONE, 2, TLX_TYPE_PROBE_INFO, G_TYPE_ERROR);
  signals[kSignalFinished] = g_signal_new("finished", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr,
                                          nullptr, G_TYPE_NONE, 0);
}

static void tlx_probe_init(TlxProbe *probe) {
  g_mutex_init(&probe->lock);
  g_cond_init(&probe->cond);
  g_queue_init(&probe->queue);
  probe->timeout = 15 * G_GUINT64_CONSTANT(1000000000);
}

TlxProbe *tlx_probe_new(gint64 timeout, GError **error) {
  if (timeout <= 0) {
    g_set_error(error, TLX_CORE_ERROR, TLX_CORE_ERROR_FAILED,
                "The time-out must be above zero (%" G_GINT64_FORMAT " ns given).", timeout);
    return nullptr;
  }
  return TLX_PROBE(g_object_new(TLX_TYPE_PROBE, "timeout", static_cast<guint64>(timeout), nullptr));
}

// One discovery at a time: while the worker runs, or while another thread
// discovers synchronously, the answer is "busy" at once.
TlxProbeInfo *tlx_probe_discover_uri(TlxProbe *probe, const gchar *uri, GError **error) {
  g_return_val_if_fail(TLX_IS_PROBE(probe), nullptr);
  g_return_val_if_fail(uri != nullptr, nullptr);
  g_mutex_lock(&probe->lock);
  const bool busy = probe->worker || probe->discovering;
  if (!busy) probe->discovering = TRUE;
  g_mutex_unlock(&probe->lock);
  if (busy) {
    TlxProbeInfo *info = tlx_probe_info_new_for_uri(uri);
    fail(info, TLX_PROBE_BUSY, error, TLX_CORE_ERROR, TLX_CORE_ERROR_FAILED,
         "The discoverer is already discovering another URI.");
    return info;
  }
  TlxProbeInfo *info = discover(probe, uri, error);
  g_mutex_lock(&probe->lock);
  probe->discovering = FALSE;
  g_mutex_unlock(&probe->lock);
  return info;
}

void tlx_probe_start(TlxProbe *probe) {
  g_return_if_fail(TLX_IS_PROBE(probe));
  g_mutex_lock(&probe->lock);
  if (!probe->worker) {
    probe->stopping = FALSE;
    probe->context = g_main_context_ref_thread_default();
    probe->worker = g_thread_new("tlx-probe", work, probe);
  }
  g_mutex_unlock(&probe->lock);
}

void tlx_probe_stop(TlxProbe *probe) {
  g_return_if_fail(TLX_IS_PROBE(probe));
  g_mutex_lock(&probe->lock);
  GThread *worker = probe->worker;
  probe->worker = nullptr;
  probe->stopping = TRUE;
  g_cond_broadcast(&probe->cond);
  g_mutex_unlock(&probe->lock);
  if (worker) g_thread_join(worker);
  g_mutex_lock(&probe->lock);
  g_queue_clear_full(&probe->queue, g_free);
  if (probe->context) g_main_context_unref(probe->context);
  probe->context = nullptr;
  g_mutex_unlock(&probe->lock);
}

gboolean tlx_probe_discover_uri_async(TlxProbe *probe, const gchar *uri) {
  g_return_val_if_fail(TLX_IS_PROBE(probe), FALSE);
  g_return_val_if_fail(uri != nullptr, FALSE);
  g_mutex_lock(&probe->lock);
  gboolean started = probe->worker != nullptr;
  if (started) {
    g_queue_push_tail(&probe->queue, g_strdup(uri));
    g_cond_broadcast(&probe->cond);
  }
  g_mutex_unlock(&probe->lock);
  return started;
}
