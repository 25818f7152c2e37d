// The transcoder: the profile, the pipeline and the run to the end.
#include <tlx/message.h>
#include <tlx/pbutils/encoding_profile.h>

#include "tlx/transcoder/transcoder.h"

// A set profile_error does not prevent construction; tlx_transcoder_run checks it before touching
// the pipeline.
struct _TlxTranscoder {
  GObject parent;
  TlxPipeline *pipeline;  // owned
  GError *profile_error;  // owned, NULL: the profile parsed
  gboolean avoid_reencoding;
};

G_DEFINE_TYPE(TlxTranscoder, tlx_transcoder, G_TYPE_OBJECT)

namespace {

// How a run ended, as the bus told.
struct RunState {
  GMainLoop *loop;  // borrowed
  GError *error = nullptr;  // owned, NULL: end of stream
};

GError *stopped_error() {
  return g_error_new_literal(TLX_TRANSCODER_ERROR, TLX_TRANSCODER_ERROR_STOPPED, "stopped before end of stream");
}

// The first error wins: a later one does not replace it, and an end of stream after it does not
// clear it. Message types not listed leave the loop running.
void on_message(TlxBus *, TlxMessage *message, gpointer data) {
  auto *state = static_cast<RunState *>(data);
  switch (TLX_MESSAGE_TYPE(message)) {
    case TLX_MESSAGE_EOS: g_main_loop_quit(state->loop); break;
    case TLX_MESSAGE_ERROR:
      if (!state->error) tlx_message_parse_error(message, &state->error, nullptr);
      g_main_loop_quit(state->loop);
      break;
    case TLX_MESSAGE_REQUEST_STATE: {
      TlxState wanted;
      tlx_message_parse_request_state(message, &wanted);
      // Requests for other states, such as PAUSED, are ignored and the run goes on.
      if (wanted == TLX_STATE_NULL) {
        if (!state->error) state->error = stopped_error();
        g_main_loop_quit(state->loop);
      }
      break;
    }
    default: break;
  }
}

}  // namespace

// GObject may call dispose more than once, so the pointer is stolen and a second pass finds NULL.
// The pipeline goes to NULL first, so that its elements are stopped before the reference is
// dropped.
static void tlx_transcoder_dispose(GObject *object) {
  TlxTranscoder *t = TLX_TRANSCODER(object);
  if (t->pipeline) {
    tlx_element_set_state(TLX_ELEMENT(t->pipeline), TLX_STATE_NULL);
    tlx_object_unref(g_steal_pointer(&t->pipeline));
  }
  G_OBJECT_CLASS(tlx_transcoder_parent_class)->dispose(object);
}

static void tlx_transcoder_finalize(GObject *object) {
  g_clear_error(&TLX_TRANSCODER(object)->profile_error);
  G_OBJECT_CLASS(tlx_transcoder_parent_class)->finalize(object);
}

static void tlx_transcoder_class_init(TlxTranscoderClass *klass) {
  G_OBJECT_CLASS(klass)->dispose = tlx_transcoder_dispose;
  G_OBJECT_CLASS(klass)->finalize = tlx_transcoder_finalize;
}

// Nothing to set: GObject zero-fills the instance, and tlx_transcoder_new supplies the rest.
static void tlx_transcoder_init(TlxTranscoder *) {}

GQuark tlx_transcoder_error_quark(void) { return g_quark_from_static_string("tlx-transcoder-error-quark"); }

TlxTranscoder *tlx_transcoder_new(const gchar *src_uri, const gchar *dest_uri, const gchar *profile_text) {
  g_return_val_if_fail(src_uri != nullptr && dest_uri != nullptr, nullptr);
  auto *t = static_cast<TlxTranscoder *>(g_object_new(TLX_TYPE_TRANSCODER, nullptr));
  auto *pipeline = static_cast<TlxPipeline *>(
      g_object_new(TLX_TYPE_TRANSCODE_PIPELINE, "name", "transcoder", "src-uri", src_uri, "dest-uri", dest_uri, nullptr));
  // The new pipeline has a floating reference; sinking it makes the transcoder its owner, matched
  // by the unref in dispose.
  t->pipeline = TLX_PIPELINE(tlx_object_ref_sink(pipeline));
  g_autoptr(GError) error = nullptr;
  // NULL text is parsed as "", so it takes the same path as any other text and the parser decides.
  g_autoptr(TlxEncodingProfile) profile = tlx_encoding_profile_parse(profile_text ? profile_text : "", &error);
  if (profile) {
    g_object_set(t->pipeline, "profile", profile, nullptr);
  } else {
    t->profile_error = g_error_new(TLX_TRANSCODER_ERROR, TLX_TRANSCODER_ERROR_PROFILE, "invalid encoding profile \"%s\": %s",
                                   profile_text ? profile_text : "", error->message);
  }
  return t;
}

void tlx_transcoder_set_avoid_reencoding(TlxTranscoder *transcoder, gboolean avoid_reencoding) {
  g_return_if_fail(TLX_IS_TRANSCODER(transcoder));
  transcoder->avoid_reencoding = avoid_reencoding;
}

gboolean tlx_transcoder_get_avoid_reencoding(TlxTranscoder *transcoder) {
  g_return_val_if_fail(TLX_IS_TRANSCODER(transcoder), FALSE);
  return transcoder->avoid_reencoding;
}

TlxPipeline *tlx_transcoder_get_pipeline(TlxTranscoder *transcoder) {
  g_return_val_if_fail(TLX_IS_TRANSCODER(transcoder), nullptr);
  return TLX_PIPELINE(tlx_object_ref(transcoder->pipeline));
}

gboolean tlx_transcoder_run(TlxTranscoder *transcoder, GError **error) {
  g_return_val_if_fail(TLX_IS_TRANSCODER(transcoder), FALSE);
  if (transcoder->profile_error) {
    // A copy is handed out because the caller owns what it receives; the stored error stays, and
    // each further run fails the same way.
    g_propagate_error(error, g_error_copy(transcoder->profile_error));
    return FALSE;
  }
  // The loop runs the default context, where scenario actions are attached.
  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  // The handler gets a pointer to this stack variable, so it must be disconnected on each path
  // that leaves after the connection.
  RunState state{loop};
  g_autoptr(TlxBus) bus = tlx_pipeline_get_bus(transcoder->pipeline);
  // A signal watch, which others (a validation monitor) may share.
  tlx_bus_add_signal_watch(bus);
  const gulong handler = g_signal_connect(bus, "message", G_CALLBACK(on_message), &state);
  // When starting fails at once the main loop is never run. The default context is instead turned
  // without blocking until on_message stores an error or nothing is left to dispatch.
  if (tlx_element_set_state(TLX_ELEMENT(transcoder->pipeline), TLX_STATE_PLAYING) == TLX_STATE_CHANGE_FAILURE) {
    // The element that failed posted why; take it from the bus.
    while (g_main_context_iteration(nullptr, FALSE) && !state.error) {
    }
    // No message explained the failure, so a general error stands in; otherwise the run would
    // return TRUE below.
    if (!state.error) {
      state.error = g_error_new_literal(TLX_TRANSCODER_ERROR, TLX_TRANSCODER_ERROR_STOPPED,
                                        "the pipeline could not start");
    }
  } else {
    g_main_loop_run(loop);
  }
  // Success, failure and a stop request all meet here, so the pipeline returns to NULL in each
  // case. The removal of the watch pairs with the add above, which keeps the count right for
  // others sharing it.
  tlx_element_set_state(TLX_ELEMENT(transcoder->pipeline), TLX_STATE_NULL);
  g_signal_handler_disconnect(bus, handler);
  tlx_bus_remove_signal_watch(bus);
  if (state.error) {
    // Ownership of the error passes to the caller; if the caller gave no place for it, GLib frees
    // it.
    g_propagate_error(error, state.error);
    return FALSE;
  }
  return TRUE;
}
