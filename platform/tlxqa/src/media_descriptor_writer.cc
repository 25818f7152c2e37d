// Writing media descriptors: the discoverer gives the file's streams and
// tags; with frame detection every stream is decoded, under a pipeline
// monitor, into a sink of ours that notes each frame and discards it.
#include <tlx/basesink.h>
#include <tlx/bus.h>
#include <tlx/elementfactory.h>
#include <tlx/message.h>
#include <tlx/pbutils/probe.h>
#include <tlx/pipeline.h>
#include <tlx/qa/media_descriptor.h>
#include <tlx/qa/monitor.h>
#include <tlx/value.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "media_descriptor_internal.h"
#include "qa_internal.h"

// Builds a media descriptor from a URI and turns it into text or a file. Discovery fills the
// parent descriptor's info first; the optional full pass then plays the URI through a decoding
// pipeline and adds frames to the same info. Each pad the decoder gives gets its own sink and log,
// and the logs are joined to the discovered streams by index once the pipeline is back at NULL.
// Sinks and the pad handler hold raw pointers into a run that lives on the stack, so the pipeline
// must stop before that run goes away.
struct _TlxQaMediaDescriptorWriter {
  TlxQaMediaDescriptor parent;
};

G_DEFINE_TYPE(TlxQaMediaDescriptorWriter, tlx_qa_media_descriptor_writer, TLX_QA_TYPE_MEDIA_DESCRIPTOR)
static void tlx_qa_media_descriptor_writer_class_init(TlxQaMediaDescriptorWriterClass *) {}
static void tlx_qa_media_descriptor_writer_init(TlxQaMediaDescriptorWriter *) {}

// ---- The frame sink -------------------------------------------------------

namespace {

// The frames one decoded stream gave, in the order they came.
struct FrameLog {
  // Guards caps and frames while the sink streams; after the pipeline is set to NULL the log is
  // read without it.
  std::mutex lock;
  // The last caps the sink was given: a change in mid-stream replaces the earlier text.
  std::string caps;
  std::vector<QaFrame> frames;
};

// The parent struct must stay the first member, since the callbacks cast the base sink pointer
// straight to this type.
struct QaFrameSink {
  TlxBaseSink parent;
  FrameLog *log;  // owned by the writer's run, which outlives the sink's streaming
};
struct QaFrameSinkClass {
  TlxBaseSinkClass parent_class;
};

TlxStaticPadTemplate frame_sink_template =
    TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);

// An unset time becomes -1, which keeps it apart from a real time of 0.
gint64 time_or_none(TlxClockTime t) { return TLX_CLOCK_TIME_IS_VALID(t) ? static_cast<gint64>(t) : -1; }

// Copies out times, size and checksum, so nothing of the buffer is kept after the call. A buffer
// that can't be mapped is not logged and gives a flow error.
TlxFlowReturn note_frame(TlxBaseSink *sink, TlxBuffer *buffer) {
  QaFrame frame;
  frame.pts = time_or_none(TLX_BUFFER_PTS(buffer));
  frame.dts = time_or_none(TLX_BUFFER_DTS(buffer));
  frame.duration = time_or_none(TLX_BUFFER_DURATION(buffer));
  // The framework's buffers carry no delta flag: every decoded frame stands alone.
  frame.is_keyframe = true;
  TlxMapInfo map;
  if (!tlx_buffer_map(buffer, &map, TLX_MAP_READ)) return TLX_FLOW_ERROR;
  frame.size = map.size;
  frame.checksum = qa_frame_checksum(map.data, map.size);
  tlx_buffer_unmap(buffer, &map);
  FrameLog *log = reinterpret_cast<QaFrameSink *>(sink)->log;
  // Taken after the checksum is done and the buffer unmapped, so the lock covers no more than the
  // append.
  std::lock_guard guard(log->lock);
  log->frames.push_back(std::move(frame));
  return TLX_FLOW_OK;
}

gboolean note_caps(TlxBaseSink *sink, TlxCaps *caps) {
  g_autofree gchar *text = tlx_caps_to_string(caps);
  FrameLog *log = reinterpret_cast<QaFrameSink *>(sink)->log;
  std::lock_guard guard(log->lock);
  log->caps = text;
  return TRUE;
}

}  // namespace

G_DEFINE_TYPE(QaFrameSink, qa_frame_sink, TLX_TYPE_BASE_SINK)

static void qa_frame_sink_class_init(QaFrameSinkClass *klass) {
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  tlx_element_class_add_static_pad_template(element_class, &frame_sink_template);
  tlx_element_class_set_metadata(element_class, "Frame sink", "Sink",
                                 "Notes every frame of a stream for a media descriptor", "The Telixa developers");
  klass->parent_class.render = note_frame;
  klass->parent_class.set_caps = note_caps;
}

// With sync off the sink does not hold frames back for the clock, so decoding need not take the
// media's playing time.
static void qa_frame_sink_init(QaFrameSink *sink) { tlx_base_sink_set_sync(&sink->parent, FALSE); }

// ---- Discovery --------------------------------------------------------------

namespace {

constexpr TlxClockTime kDiscoverTimeout = 30 * TLX_SECOND;

// Strings are taken as they stand and other types go through the serializer. A null from either
// becomes an empty string, as std::string must not be built from a null pointer.
std::string value_text(const GValue *value) {
  if (G_VALUE_HOLDS_STRING(value)) return g_value_get_string(value) ? g_value_get_string(value) : "";
  g_autofree gchar *text = tlx_value_serialize(value);
  return text ? text : "";
}

std::vector<QaTag> tags_of(const TlxTagList *list) {
  std::vector<QaTag> tags;
  if (list == nullptr) return tags;
  for (gint i = 0; i < tlx_tag_list_n_tags(list); ++i) {
    const gchar *name = tlx_tag_list_nth_tag_name(list, static_cast<guint>(i));
    GValue value = G_VALUE_INIT;
    // A tag whose value can't be copied is left out. A copied value belongs to this loop and is
    // unset before the next turn.
    if (!tlx_tag_list_copy_value(&value, list, name)) continue;
    tags.emplace_back(name, value_text(&value));
    g_value_unset(&value);
  }
  // Sorting makes the result independent of the order in which the tag list held its entries.
  std::sort(tags.begin(), tags.end());
  return tags;
}

std::string caps_text(TlxProbeStreamInfo *stream) {
  g_autoptr(TlxCaps) caps = tlx_probe_stream_info_get_caps(stream);
  if (caps == nullptr) return "";
  g_autofree gchar *text = tlx_caps_to_string(caps);
  return text;
}

QaStream stream_of(TlxProbeStreamInfo *info) {
  QaStream stream;
  stream.type = tlx_probe_stream_info_get_stream_type_nick(info);
  stream.caps = caps_text(info);
  const gchar *id = tlx_probe_stream_info_get_stream_id(info);
  stream.id = id ? id : "";
  stream.tags = tags_of(tlx_probe_stream_info_get_tags(info));
  return stream;
}

// Fills info from the probe and returns false with error set on failure. Streams and tags are
// copied into our own strings, so info does not depend on the probe result, which is released on
// return.
bool discover(const gchar *uri, QaMediaInfo &info, GError **error) {
  g_autoptr(TlxProbe) probe = tlx_probe_new(static_cast<gint64>(kDiscoverTimeout), error);
  if (probe == nullptr) return false;
  GError *reason = nullptr;
  g_autoptr(TlxProbeInfo) result = tlx_probe_discover_uri(probe, uri, &reason);
  // A result object alone is not success: its status must be OK too. The probe's own error is kept
  // in reason so that it can be reported in the descriptor's error domain with the URI in front;
  // without one the text ends in "discovery failed".
  if (result == nullptr || tlx_probe_info_get_result(result) != TLX_PROBE_OK) {
    g_set_error(error, TLX_QA_MEDIA_DESCRIPTOR_ERROR, TLX_QA_MEDIA_DESCRIPTOR_ERROR_DISCOVER, "%s: %s", uri,
                reason ? reason->message : "discovery failed");
    g_clear_error(&reason);
    return false;
  }
  g_clear_error(&reason);
  info.uri = uri;
  TlxClockTime duration = tlx_probe_info_get_duration(result);
  info.duration = time_or_none(duration);
  info.seekable = tlx_probe_info_get_seekable(result);
  info.tags = tags_of(tlx_probe_info_get_tags(result));
  TlxProbeStreamInfo *top = tlx_probe_info_get_stream_info(result);
  // No stream information still counts as success and leaves the stream list empty.
  if (top == nullptr) return true;
  // A container gives its own caps to container_caps and its children to the stream list. A bare
  // stream, such as an elementary file, becomes the single entry and container_caps is not
  // touched.
  if (TLX_IS_PROBE_CONTAINER_INFO(top)) {
    info.container_caps = caps_text(top);
    GList *streams = tlx_probe_container_info_get_streams(TLX_PROBE_CONTAINER_INFO(top));
    for (GList *s = streams; s != nullptr; s = s->next)
      info.streams.push_back(stream_of(TLX_PROBE_STREAM_INFO(s->data)));
    tlx_probe_stream_info_list_free(streams);
  } else {
    info.streams.push_back(stream_of(top));
  }
  tlx_probe_stream_info_unref(top);
  return true;
}

// ---- Frame detection ----------------------------------------------------------

struct FrameRun {
  TlxPipeline *pipeline;
  std::mutex lock;
  // One log per decoded pad, in the order the decoder gave its pads.
  std::vector<std::unique_ptr<FrameLog>> logs;
};

void on_decoded_pad(TlxElement *, TlxPad *pad, gpointer data) {
  auto *run = static_cast<FrameRun *>(data);
  FrameLog *log;
  {
    // Covers the vector only; the log's contents have their own lock. The raw pointer stays valid
    // after the lock is released.
    std::lock_guard guard(run->lock);
    log = run->logs.emplace_back(std::make_unique<FrameLog>()).get();
  }
  auto *sink = TLX_ELEMENT(g_object_new(qa_frame_sink_get_type(), nullptr));
  // Must be set before the sink is linked and started, because the first caps or frame follows
  // this pointer without a null check.
  reinterpret_cast<QaFrameSink *>(sink)->log = log;
  tlx_bin_add(TLX_BIN(run->pipeline), sink);
  TlxPad *sinkpad = tlx_element_get_static_pad(sink, "sink");
  tlx_pad_link(pad, sinkpad);
  tlx_object_unref(sinkpad);
  // The pipeline is already on its way to PLAYING when pads appear, so a sink added now has to be
  // brought to its state by hand. This comes last, once the log and the link are in place.
  tlx_element_sync_state_with_parent(sink);
}

// Plays the pipeline to its end; FALSE with error on an error message.
bool play_to_end(TlxPipeline *pipeline, GError **error) {
  if (tlx_element_set_state(TLX_ELEMENT(pipeline), TLX_STATE_PLAYING) == TLX_STATE_CHANGE_FAILURE) {
    g_set_error(error, TLX_QA_MEDIA_DESCRIPTOR_ERROR, TLX_QA_MEDIA_DESCRIPTOR_ERROR_DISCOVER,
                "the decoding pipeline could not start");
    return false;
  }
  // Blocks the calling thread with no time limit until the end of stream or the first error,
  // whichever reaches the bus first.
  g_autoptr(TlxBus) bus = tlx_element_get_bus(TLX_ELEMENT(pipeline));
  TlxMessage *message = tlx_bus_timed_pop_filtered(
      bus, TLX_CLOCK_TIME_NONE, static_cast<TlxMessageType>(TLX_MESSAGE_EOS | TLX_MESSAGE_ERROR));
  bool ok = message != nullptr && TLX_MESSAGE_TYPE(message) == TLX_MESSAGE_EOS;
  if (!ok && message != nullptr) {
    GError *reason = nullptr;
    tlx_message_parse_error(message, &reason, nullptr);
    g_set_error(error, TLX_QA_MEDIA_DESCRIPTOR_ERROR, TLX_QA_MEDIA_DESCRIPTOR_ERROR_DISCOVER, "decoding failed: %s",
                reason ? reason->message : "unknown error");
    g_clear_error(&reason);
  }
  if (message != nullptr) tlx_message_unref(message);
  return ok;
}

// Each decoded stream's frames go to the discovered stream of the same rank.
bool detect_frames(TlxQaRunner *runner, const gchar *uri, QaMediaInfo &info, GError **error) {
  // Made before the pipeline, so the early return has nothing else to release.
  TlxElement *decoder = tlx_element_factory_make("uridecoder", nullptr);
  if (decoder == nullptr) {
    g_set_error(error, TLX_QA_MEDIA_DESCRIPTOR_ERROR, TLX_QA_MEDIA_DESCRIPTOR_ERROR_DISCOVER,
                "no uridecoder element to decode %s with", uri);
    return false;
  }
  FrameRun run;
  // Sinking the floating reference makes this function an owner of the pipeline; the unref after
  // the run gives it up.
  run.pipeline = TLX_PIPELINE(tlx_object_ref_sink(tlx_pipeline_new("qa-media-descriptor")));
  g_object_set(decoder, "uri", uri, nullptr);
  g_signal_connect(decoder, "pad-added", G_CALLBACK(on_decoded_pad), &run);
  tlx_bin_add(TLX_BIN(run.pipeline), decoder);
  // Created before playing starts, so the monitor is in place when the decoder adds its pads. The
  // null parent makes the factory choose a pipeline monitor; without a runner there is no
  // monitoring.
  TlxQaMonitor *monitor =
      runner != nullptr ? tlx_qa_monitor_factory_create(TLX_OBJECT(run.pipeline), runner, nullptr) : nullptr;
  bool ok = play_to_end(run.pipeline, error);
  // Done on success and failure alike. It ends streaming, so no sink writes to a log while the
  // loop below reads them, and none is left with a pointer into run after return.
  tlx_element_set_state(TLX_ELEMENT(run.pipeline), TLX_STATE_NULL);
  if (monitor != nullptr) g_object_unref(monitor);
  tlx_object_unref(run.pipeline);
  if (!ok) return false;
  for (size_t i = 0; i < run.logs.size(); ++i) {
    // With two discovered streams and three logs, indexes 0 and 1 fill existing streams; index 2
    // equals the size, so an "unknown" stream with the sink's caps is appended first. The index
    // rises by one each time, so testing for equality is enough. Discovered streams beyond the
    // last log get no frames.
    if (i == info.streams.size()) {
      QaStream extra;
      extra.type = "unknown";
      extra.caps = run.logs[i]->caps;
      info.streams.push_back(std::move(extra));
    }
    info.streams[i].frames = std::move(run.logs[i]->frames);
  }
  info.frame_detection = true;
  return true;
}

}  // namespace

// Returns a new writer the caller owns, or null when a step fails. Frame detection runs only with
// the full flag and after discovery succeeded, as it adds to the stream list discovery made.
TlxQaMediaDescriptorWriter *tlx_qa_media_descriptor_writer_new_discover(TlxQaRunner *runner, const gchar *uri,
                                                                        TlxQaMediaDescriptorWriterFlags flags,
                                                                        GError **error) {
  g_return_val_if_fail(uri != nullptr, nullptr);
  qa_ensure_init();
  auto *writer = static_cast<TlxQaMediaDescriptorWriter *>(g_object_new(TLX_QA_TYPE_MEDIA_DESCRIPTOR_WRITER, nullptr));
  auto *reporter = TLX_QA_REPORTER(writer);
  tlx_qa_reporter_set_name(reporter, "media-descriptor-writer");
  if (runner != nullptr) tlx_qa_reporter_set_runner(reporter, runner);
  if (flags & TLX_QA_MEDIA_DESCRIPTOR_WRITER_FLAGS_HANDLE_GLOGS) tlx_qa_reporter_set_handle_g_logs(reporter);
  // A reference to the info inside the descriptor: both steps fill it in place, and on failure the
  // half-filled info goes away with the writer.
  QaMediaInfo &info = qa_media_descriptor_info(TLX_QA_MEDIA_DESCRIPTOR(writer));
  info.skip_parsers = (flags & TLX_QA_MEDIA_DESCRIPTOR_WRITER_FLAGS_NO_PARSER) != 0;
  bool ok = discover(uri, info, error);
  if (ok && (flags & TLX_QA_MEDIA_DESCRIPTOR_WRITER_FLAGS_FULL)) ok = detect_frames(runner, uri, info, error);
  if (!ok) {
    g_object_unref(writer);
    return nullptr;
  }
  return writer;
}

// The text is a fresh copy, to be released by the caller with g_free.
gchar *tlx_qa_media_descriptor_writer_serialize(TlxQaMediaDescriptorWriter *writer) {
  g_return_val_if_fail(TLX_QA_IS_MEDIA_DESCRIPTOR_WRITER(writer), nullptr);
  return g_strdup(qa_media_info_serialize(qa_media_descriptor_info(TLX_QA_MEDIA_DESCRIPTOR(writer))).c_str());
}

gboolean tlx_qa_media_descriptor_writer_write(TlxQaMediaDescriptorWriter *writer, const gchar *filename) {
  g_return_val_if_fail(TLX_QA_IS_MEDIA_DESCRIPTOR_WRITER(writer) && filename != nullptr, FALSE);
  std::string text = qa_media_info_serialize(qa_media_descriptor_info(TLX_QA_MEDIA_DESCRIPTOR(writer)));
  g_autoptr(GError) error = nullptr;
  // GLib replaces the file as a whole through a temporary one, so a failed write does not leave a
  // half-written descriptor under this name. The reason for a failure goes to the log, and the
  // caller sees just FALSE.
  if (g_file_set_contents(filename, text.data(), static_cast<gssize>(text.size()), &error)) return TRUE;
  TLX_CAT_WARNING_OBJECT(qa_debug_category(), nullptr, "could not write %s: %s", filename, error->message);
  return FALSE;
}
