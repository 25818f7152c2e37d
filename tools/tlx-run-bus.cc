// tlx-run's reactions to its pipeline's bus.
#include "tlx-run-bus.h"

#include <glib/gi18n-lib.h>
#include <tlx/bin.h>
#include <tlx/clock.h>
#include <tlx/event.h>
#include <tlx/tlx.h>

#include "owners.h"
#include "tlx-run-print.h"
#include "tlx-run-state.h"

namespace tlx::run {

namespace {

constexpr const gchar *kInterruptStructure = "TlxRunInterrupt";

// Owns what the error, warning and info parsers hand out.
struct ParsedReport {
  GError *error = nullptr;
  gchar *debug = nullptr;
  ~ParsedReport() {
    g_clear_error(&error);
    g_free(debug);
  }
  const gchar *text() const { return error != nullptr && error->message != nullptr ? error->message : "(NULL)"; }
};

const gchar *name_or_null(TlxObject *object) {
  return object != nullptr && TLX_OBJECT_NAME(object) != nullptr ? TLX_OBJECT_NAME(object) : "(NULL)";
}

// A pad's parent as the heads show it: "''" without a parent.
const gchar *pad_parent_name(TlxObject *pad) {
  TlxObject *parent = TLX_OBJECT_PARENT(pad);
  return parent != nullptr ? name_or_null(parent) : "''";
}

// The source's path string, newly allocated; "(NULL)" without a source.
gchar *source_path(TlxMessage *message) {
  TlxObject *source = TLX_MESSAGE_SRC(message);
  return source != nullptr ? tlx_object_get_path_string(source) : g_strdup("(NULL)");
}

void dump_graph(TlxElement *pipeline, const gchar *name) {
  tlx_debug_bin_to_dot_file_with_ts(TLX_BIN(pipeline), TLX_DEBUG_GRAPH_SHOW_ALL, name);
}

void set_pipeline_state(const LaunchState &state, TlxState target) { tlx_element_set_state(state.pipeline, target); }

// --- on the posting thread

void report_error(LaunchState &state, TlxMessage *message) {
  dump_graph(state.pipeline, "tlx-run.error");
  ParsedReport report;
  tlx_message_parse_error(message, &report.error, &report.debug);
  if (TLX_MESSAGE_SRC(message) != nullptr) {
    g_autofree gchar *path = tlx_object_get_path_string(TLX_MESSAGE_SRC(message));
    tlx_printerr(_("ERROR: from element %s: %s\n"), path, report.text());
  } else {
    tlx_printerr(_("ERROR: %s\n"), report.text());
  }
  if (report.debug != nullptr) tlx_printerr(_("Additional debug info:\n%s\n"), report.debug);
  if (const TlxStructure *details = tlx_message_get_details(message)) {
    g_autofree gchar *text = tlx_structure_to_string(details);
    tlx_printerr(_("Details:\n%s\n"), text);
  }
  if (state.target_state == TLX_STATE_PAUSED) {
    tlx_printerr(_("ERROR: pipeline doesn't want to preroll.\n"));
  } else if (state.interrupting) {
    print_unless_quiet(state, _("An error happened while waiting for EOS\n"));
  }
  state.exit_code = status(ExitStatus::kFailure);
  quit_main_loop(state);
}

void dump_state_change(const LaunchState &state, TlxMessage *message) {
  TlxState old_state = TLX_STATE_VOID_PENDING;
  TlxState new_state = TLX_STATE_VOID_PENDING;
  tlx_message_parse_state_changed(message, &old_state, &new_state, nullptr);
  g_autofree gchar *name =
      g_strdup_printf("tlx-run.%s_%s", tlx_state_get_name(old_state), tlx_state_get_name(new_state));
  dump_graph(state.pipeline, name);
}

// --- on the main loop

void print_message_trace(LaunchState &state, TlxMessage *message) {
  const guint32 seqnum = tlx_message_get_seqnum(message);
  const gchar *type_name = tlx_message_type_get_name(TLX_MESSAGE_TYPE(message));
  TlxObject *source = TLX_MESSAGE_SRC(message);
  if (source == nullptr) {
    print_unless_quiet(state, _("Got message #%u (%s): "), seqnum, type_name);
  } else if (TLX_IS_ELEMENT(source)) {
    print_unless_quiet(state, _("Got message #%u from element \"%s\" (%s): "), seqnum, name_or_null(source), type_name);
  } else if (TLX_IS_PAD(source)) {
    print_unless_quiet(state, _("Got message #%u from pad \"%s:%s\" (%s): "), seqnum, pad_parent_name(source),
                       name_or_null(source), type_name);
  } else {
    print_unless_quiet(state, _("Got message #%u from object \"%s\" (%s): "), seqnum, name_or_null(source), type_name);
  }
  if (const TlxStructure *structure = tlx_message_get_structure(message)) {
    g_autofree gchar *text = tlx_structure_to_string(structure);
    print_unless_quiet(state, "%s\n", text);
  } else {
    print_unless_quiet(state, "no message details\n");
  }
}

void on_eos(LaunchState &state, TlxMessage *message) {
  print_unless_quiet(state, _("Got EOS from element \"%s\".\n"), name_or_null(TLX_MESSAGE_SRC(message)));
  if (state.eos_on_shutdown) print_unless_quiet(state, _("EOS received - stopping pipeline...\n"));
  quit_main_loop(state);
}

void on_warning(LaunchState &state, TlxMessage *message) {
  g_autofree gchar *path = source_path(message);
  dump_graph(state.pipeline, "tlx-run.warning");
  ParsedReport report;
  tlx_message_parse_warning(message, &report.error, &report.debug);
  print_unless_quiet(state, _("WARNING: from element %s: %s\n"), path, report.text());
  if (report.debug != nullptr) print_unless_quiet(state, _("Additional debug info:\n%s\n"), report.debug);
}

// Only the debug text of an info message is shown.
void on_info(LaunchState &state, TlxMessage *message) {
  ParsedReport report;
  tlx_message_parse_info(message, &report.error, &report.debug);
  if (report.debug != nullptr) print_unless_quiet(state, _("INFO:\n%s\n"), report.debug);
}

void on_tag(LaunchState &state, TlxMessage *message) {
  if (!state.tags) return;
  TlxObject *source = TLX_MESSAGE_SRC(message);
  if (source == nullptr) {
    print_unless_quiet(state, _("FOUND TAG\n"));
  } else if (TLX_IS_ELEMENT(source)) {
    print_unless_quiet(state, _("FOUND TAG      : found by element \"%s\".\n"), name_or_null(source));
  } else if (TLX_IS_PAD(source)) {
    print_unless_quiet(state, _("FOUND TAG      : found by pad \"%s:%s\".\n"), pad_parent_name(source), name_or_null(source));
  } else {
    print_unless_quiet(state, _("FOUND TAG      : found by object \"%s\".\n"), name_or_null(source));
  }
  g_autoptr(TlxTagList) tags = nullptr;
  tlx_message_parse_tag(message, &tags);
  if (tags == nullptr) return;
  tlx_tag_list_foreach(tags, print_tag, &state);
}

void on_buffering(LaunchState &state, TlxMessage *message) {
  gint percent = 0;
  tlx_message_parse_buffering(message, &percent);
  print_unless_quiet(state, "%s %d%%  \r", _("buffering..."), percent);
  // A live pipeline keeps playing while it buffers.
  if (state.is_live) return;
  if (percent == 100) {
    state.buffering = false;
    if (state.target_state == TLX_STATE_PAUSED) {
      start_playing(state);
    } else if (state.target_state == TLX_STATE_PLAYING) {
      print_unless_quiet(state, _("Done buffering, setting pipeline to PLAYING ...\n"));
      set_pipeline_state(state, TLX_STATE_PLAYING);
    }
    return;
  }
  if (!state.buffering && state.target_state == TLX_STATE_PLAYING) {
    print_unless_quiet(state, _("Buffering, setting pipeline to PAUSED ...\n"));
    set_pipeline_state(state, TLX_STATE_PAUSED);
  }
  state.buffering = true;
}

// Preroll done: play unless buffering or a progress report holds it back.
void on_state_changed(LaunchState &state, TlxMessage *message) {
  if (TLX_MESSAGE_SRC(message) != TLX_OBJECT(state.pipeline)) return;
  TlxState new_state = TLX_STATE_VOID_PENDING;
  tlx_message_parse_state_changed(message, nullptr, &new_state, nullptr);
  if (state.target_state != TLX_STATE_PAUSED || new_state != TLX_STATE_PAUSED) return;
  state.prerolled = true;
  print_unless_quiet(state, _("Pipeline is PREROLLED ...\n"));
  if (state.buffering) {
    print_unless_quiet(state, _("Prerolled, waiting for buffering to finish...\n"));
  } else if (state.in_progress) {
    print_unless_quiet(state, _("Prerolled, waiting for progress to finish...\n"));
  } else {
    start_playing(state);
  }
}

void on_clock_lost(LaunchState &state) {
  print_unless_quiet(state, "Clock lost, selecting a new one\n");
  set_pipeline_state(state, TLX_STATE_PAUSED);
  set_pipeline_state(state, TLX_STATE_PLAYING);
}

void on_new_clock(LaunchState &state, TlxMessage *message) {
  TlxClock *clock = nullptr;
  tlx_message_parse_new_clock(message, &clock);
  print_unless_quiet(state, "New clock: %s\n", clock != nullptr ? name_or_null(TLX_OBJECT(clock)) : "NULL");
}

void on_interrupt(LaunchState &state) {
  print_unless_quiet(state, _("Interrupt: Stopping pipeline ...\n"));
  state.interrupting = true;
  if (!state.eos_on_shutdown) {
    quit_main_loop(state);
  } else if (state.waiting_eos) {
    print_unless_quiet(state, _("Interrupt while waiting for EOS - stopping pipeline...\n"));
    quit_main_loop(state);
  } else {
    print_unless_quiet(state, _("EOS on shutdown enabled -- Forcing EOS on the pipeline\n"));
    // Said before the event goes: an error it causes is reported from the
    // streaming thread, which may run before send_event returns.
    print_unless_quiet(state, _("Waiting for EOS...\n"));
    state.waiting_eos = true;
    tlx_element_send_event(state.pipeline, tlx_event_new_eos());
  }
}

void on_application(LaunchState &state, TlxMessage *message) {
  const TlxStructure *structure = tlx_message_get_structure(message);
  if (structure != nullptr && g_strcmp0(tlx_structure_get_name(structure), kInterruptStructure) == 0) {
    on_interrupt(state);
  }
}

void on_element(LaunchState &state, TlxMessage *message) {
  const TlxStructure *structure = tlx_message_get_structure(message);
  if (structure == nullptr || g_strcmp0(tlx_structure_get_name(structure), "missing-plugin") != 0) return;
  const gchar *name = tlx_structure_get_string(structure, "name");
  print_unless_quiet(state, _("Missing element: %s\n"), name != nullptr ? name : _("(no description)"));
}

void on_latency(LaunchState &state) {
  print_unless_quiet(state, _("Redistribute latency...\n"));
  tlx_bin_recalculate_latency(TLX_BIN(state.pipeline));
}

void on_request_state(LaunchState &state, TlxMessage *message) {
  g_autofree gchar *path = source_path(message);
  TlxState requested = TLX_STATE_VOID_PENDING;
  tlx_message_parse_request_state(message, &requested);
  print_unless_quiet(state, _("Setting state to %s as requested by %s...\n"), tlx_state_get_name(requested), path);
  set_pipeline_state(state, requested);
}

void on_progress(LaunchState &state, TlxMessage *message) {
  TlxProgressType kind = TLX_PROGRESS_TYPE_START;
  g_autofree gchar *code = nullptr;
  g_autofree gchar *text = nullptr;
  tlx_message_parse_progress(message, &kind, &code, &text);
  switch (kind) {
    case TLX_PROGRESS_TYPE_START:
    case TLX_PROGRESS_TYPE_CONTINUE:
      state.in_progress = true;
      break;
    case TLX_PROGRESS_TYPE_COMPLETE:
    case TLX_PROGRESS_TYPE_CANCELED:
    case TLX_PROGRESS_TYPE_ERROR:
      state.in_progress = false;
      break;
  }
  print_unless_quiet(state, _("Progress: (%s) %s\n"), code != nullptr ? code : "(NULL)", text != nullptr ? text : "(NULL)");
  if (!state.in_progress && state.prerolled && state.target_state == TLX_STATE_PAUSED) start_playing(state);
}

void on_toc(LaunchState &state, TlxMessage *message) {
  if (!state.toc) return;
  TlxObject *source = TLX_MESSAGE_SRC(message);
  if (source == nullptr) {
    print_unless_quiet(state, _("FOUND TOC\n"));
  } else if (TLX_IS_ELEMENT(source)) {
    print_unless_quiet(state, _("FOUND TOC      : found by element \"%s\".\n"), name_or_null(source));
  } else {
    print_unless_quiet(state, _("FOUND TOC      : found by object \"%s\".\n"), name_or_null(source));
  }
  g_autoptr(TlxToc) toc = nullptr;
  tlx_message_parse_toc(message, &toc, nullptr);
  if (toc == nullptr) return;
  print_toc(state, toc);
}

void on_have_context(LaunchState &state, TlxMessage *message) {
  g_autoptr(TlxContext) context = nullptr;
  tlx_message_parse_have_context(message, &context);
  if (context == nullptr) return;
  g_autofree gchar *text = tlx_structure_to_string(tlx_context_get_structure(context));
  print_unless_quiet(state, _("Got context from element '%s': %s=%s\n"), name_or_null(TLX_MESSAGE_SRC(message)),
                     tlx_context_get_context_type(context), text);
}

bool is_excluded(const LaunchState &state, const gchar *property_name) {
  const gchar *const *exclude = state.exclude;
  for (; exclude != nullptr && *exclude != nullptr; ++exclude) {
    if (g_strcmp0(*exclude, property_name) == 0) return true;
  }
  return false;
}

// The text of a changed property's value, newly allocated (NULL when the
// value has no text form).
gchar *property_value_text(const GValue *value) {
  if (value == nullptr) return g_strdup("(no value)");
  if (G_VALUE_HOLDS_STRING(value)) return g_value_dup_string(value);
  if (G_VALUE_HOLDS(value, TLX_TYPE_CAPS)) {
    auto *caps = static_cast<const TlxCaps *>(g_value_get_boxed(value));
    return caps != nullptr ? tlx_caps_to_string(caps) : nullptr;
  }
  if (G_VALUE_HOLDS(value, TLX_TYPE_TAG_LIST)) {
    auto *tags = static_cast<const TlxTagList *>(g_value_get_boxed(value));
    return tags != nullptr ? tlx_tag_list_to_string(tags) : nullptr;
  }
  if (G_VALUE_HOLDS(value, TLX_TYPE_STRUCTURE)) {
    auto *structure = static_cast<const TlxStructure *>(g_value_get_boxed(value));
    return structure != nullptr ? tlx_structure_to_string(structure) : nullptr;
  }
  return tlx_value_serialize(value);
}

void on_property_notify(LaunchState &state, TlxMessage *message) {
  if (state.quiet) return;
  TlxObject *object = nullptr;
  const gchar *name = nullptr;
  const GValue *value = nullptr;
  tlx_message_parse_property_notify(message, &object, &name, &value);
  if (is_excluded(state, name)) return;
  g_autofree gchar *text = property_value_text(value);
  g_autofree gchar *path = object != nullptr ? tlx_object_get_path_string(object) : g_strdup("(NULL)");
  print_unless_quiet(state, "%s: %s = %s\n", path, name, text != nullptr ? text : "(NULL)");
}

}  // namespace

TlxBusSyncReply bus_sync_handler(TlxBus * /*bus*/, TlxMessage *message, gpointer data) {
  LaunchState &state = *static_cast<LaunchState *>(data);
  switch (TLX_MESSAGE_TYPE(message)) {
    case TLX_MESSAGE_ERROR:
      report_error(state, message);
      break;
    case TLX_MESSAGE_STATE_CHANGED:
      if (TLX_MESSAGE_SRC(message) == TLX_OBJECT(state.pipeline)) dump_state_change(state, message);
      break;
    default:
      break;
  }
  return TLX_BUS_PASS;
}

gboolean bus_handler(TlxBus * /*bus*/, TlxMessage *message, gpointer data) {
  LaunchState &state = *static_cast<LaunchState *>(data);
  if (state.messages) print_message_trace(state, message);
  switch (TLX_MESSAGE_TYPE(message)) {
    case TLX_MESSAGE_EOS: on_eos(state, message); break;
    case TLX_MESSAGE_WARNING: on_warning(state, message); break;
    case TLX_MESSAGE_INFO: on_info(state, message); break;
    case TLX_MESSAGE_TAG: on_tag(state, message); break;
    case TLX_MESSAGE_BUFFERING: on_buffering(state, message); break;
    case TLX_MESSAGE_STATE_CHANGED: on_state_changed(state, message); break;
    case TLX_MESSAGE_CLOCK_LOST: on_clock_lost(state); break;
    case TLX_MESSAGE_NEW_CLOCK: on_new_clock(state, message); break;
    case TLX_MESSAGE_APPLICATION: on_application(state, message); break;
    case TLX_MESSAGE_ELEMENT: on_element(state, message); break;
    case TLX_MESSAGE_LATENCY: on_latency(state); break;
    case TLX_MESSAGE_REQUEST_STATE: on_request_state(state, message); break;
    case TLX_MESSAGE_PROGRESS: on_progress(state, message); break;
    case TLX_MESSAGE_TOC: on_toc(state, message); break;
    case TLX_MESSAGE_HAVE_CONTEXT: on_have_context(state, message); break;
    case TLX_MESSAGE_PROPERTY_NOTIFY: on_property_notify(state, message); break;
    default: break;
  }
  return TRUE;
}

}  // namespace tlx::run
