// Element, bin and pipeline monitors. A bin monitor follows children inside
// "element-added", so their monitors exist before the add's "bin-add-post"
// hook runs.
#include <tlx/message.h>
#include <tlx/pipeline.h>
#include <tlx/value.h>

#include <cstring>
#include <vector>

#include "monitor_internal.h"
#include "qa_internal.h"
#include "scenario_internal.h"

// Follows a pipeline by giving its elements, pads and nested children monitors of their own.
// Attaching connects to a target's "pad-added" or "element-added" signal and then walks what is
// already there; both routes end in monitor_child, which asks the factory for the monitor. A bin
// monitor runs the element attach first and then takes its children, and a pipeline monitor also
// prints property changes and, from a timer, the position. State changes and bus messages enter
// through the two handlers near the end, which turn failures into reports and keep the scenario
// held by the bin monitor informed.
struct TlxQaElementMonitorPrivate {
  gboolean is_decoder;
};
using ElementMonitorPrivate = TlxQaElementMonitorPrivate;

namespace {

GQuark issue(const char *id) { return g_quark_from_static_string(id); }

}  // namespace

G_DEFINE_TYPE_WITH_PRIVATE(TlxQaElementMonitor, tlx_qa_element_monitor, TLX_QA_TYPE_MONITOR)
static void tlx_qa_element_monitor_class_init(TlxQaElementMonitorClass *) {}
static void tlx_qa_element_monitor_init(TlxQaElementMonitor *) {}

G_DEFINE_TYPE(TlxQaBinMonitor, tlx_qa_bin_monitor, TLX_QA_TYPE_ELEMENT_MONITOR)
static void tlx_qa_bin_monitor_dispose(GObject *object) {
  // The monitor holds a reference to its scenario. GObject may run dispose more than once, and
  // clearing the pointer makes a second run harmless.
  g_clear_object(&TLX_QA_BIN_MONITOR(object)->scenario);
  G_OBJECT_CLASS(tlx_qa_bin_monitor_parent_class)->dispose(object);
}
static void tlx_qa_bin_monitor_class_init(TlxQaBinMonitorClass *klass) {
  G_OBJECT_CLASS(klass)->dispose = tlx_qa_bin_monitor_dispose;
}
static void tlx_qa_bin_monitor_init(TlxQaBinMonitor *) {}

// The parent struct must come first, because GObject casts one pointer between the pipeline, bin
// and element monitor types.
struct _TlxQaPipelineMonitor {
  TlxQaBinMonitor parent;
  guint position_tick;  // prints the position when the verbosity asks for it
};
G_DEFINE_TYPE(TlxQaPipelineMonitor, tlx_qa_pipeline_monitor, TLX_QA_TYPE_BIN_MONITOR)

namespace {

constexpr guint kPositionIntervalMs = 250;

// Called from the default main context on each tick. All paths return G_SOURCE_CONTINUE, because
// position_tick must go on naming a live source for dispose to remove, and because the verbosity
// or the target may be different at the next tick.
gboolean print_position(gpointer data) {
  auto *monitor = TLX_QA_MONITOR(data);
  if (!(tlx_qa_monitor_get_verbosity(monitor) & TLX_QA_VERBOSITY_POSITION)) return G_SOURCE_CONTINUE;
  g_autoptr(TlxObject) target = tlx_qa_monitor_get_target(monitor);
  if (target == nullptr) return G_SOURCE_CONTINUE;
  gint64 position = -1, duration = -1;
  if (!tlx_element_query_position(TLX_ELEMENT(target), TLX_FORMAT_TIME, &position)) return G_SOURCE_CONTINUE;
  // The result is not checked: when the duration is unknown it stays -1 and is printed as
  // TLX_CLOCK_TIME_NONE, while an unknown position skips the whole line.
  tlx_element_query_duration(TLX_ELEMENT(target), TLX_FORMAT_TIME, &duration);
  tlx_qa_printf(nullptr, "<position: %" TLX_TIME_FORMAT " duration: %" TLX_TIME_FORMAT " />\n",
                TLX_TIME_ARGS(static_cast<TlxClockTime>(position)),
                TLX_TIME_ARGS(duration < 0 ? TLX_CLOCK_TIME_NONE : static_cast<TlxClockTime>(duration)));
  return G_SOURCE_CONTINUE;
}

}  // namespace

static void tlx_qa_pipeline_monitor_dispose(GObject *object) {
  auto *monitor = TLX_QA_PIPELINE_MONITOR(object);
  // The timer has a plain pointer to the monitor and no reference, so it has to be removed before
  // the monitor goes away. Zeroing the id lets dispose run again without removing a source twice.
  if (monitor->position_tick != 0) g_source_remove(monitor->position_tick);
  monitor->position_tick = 0;
  G_OBJECT_CLASS(tlx_qa_pipeline_monitor_parent_class)->dispose(object);
}
static void tlx_qa_pipeline_monitor_class_init(TlxQaPipelineMonitorClass *klass) {
  G_OBJECT_CLASS(klass)->dispose = tlx_qa_pipeline_monitor_dispose;
}
static void tlx_qa_pipeline_monitor_init(TlxQaPipelineMonitor *monitor) {
  monitor->position_tick = g_timeout_add(kPositionIntervalMs, print_position, monitor);
}

namespace {

ElementMonitorPrivate *priv(TlxQaElementMonitor *monitor) {
  return static_cast<ElementMonitorPrivate *>(tlx_qa_element_monitor_get_instance_private(monitor));
}

TlxQaRunner *runner_of(TlxQaMonitor *monitor) { return tlx_qa_reporter_get_runner(TLX_QA_REPORTER(monitor)); }

void monitor_child(TlxQaMonitor *parent, TlxObject *child) {
  g_autoptr(TlxQaRunner) runner = runner_of(parent);
  // This reference is dropped when the function returns, so whatever keeps the new monitor alive
  // must take its own reference inside the factory.
  g_autoptr(TlxQaMonitor) monitor = tlx_qa_monitor_factory_create(child, runner, parent);
}

void on_pad_added(TlxElement *, TlxPad *pad, gpointer monitor) {
  monitor_child(TLX_QA_MONITOR(monitor), TLX_OBJECT(pad));
}

// The property's value as text, or NULL when it can not be read.
gchar *property_text(TlxObject *object, GParamSpec *pspec) {
  // GObject logs a warning when a write-only property is read, so such a property is turned away
  // before the read.
  if (!(pspec->flags & G_PARAM_READABLE)) return nullptr;
  GValue value = G_VALUE_INIT;
  g_value_init(&value, pspec->value_type);
  g_object_get_property(G_OBJECT(object), pspec->name, &value);
  // Strings are copied as they are and other types go through the serializer. Either way the text
  // is a new allocation that outlives the value unset below.
  gchar *text = G_VALUE_HOLDS_STRING(&value) ? g_value_dup_string(&value) : tlx_value_serialize(&value);
  g_value_unset(&value);
  return text;
}

// Every property change below the pipeline comes here, on the thread that made it.
void on_deep_notify(TlxObject *, TlxObject *changed, GParamSpec *pspec, gpointer monitor) {
  // Tested first so that without this verbosity no property is read and no path is built, since
  // notifications can be frequent.
  if (!(tlx_qa_monitor_get_verbosity(TLX_QA_MONITOR(monitor)) & TLX_QA_VERBOSITY_PROPS_CHANGES)) return;
  g_autofree gchar *value = property_text(changed, pspec);
  g_autofree gchar *path = tlx_object_get_path_string(changed);
  tlx_qa_printf(nullptr, "%s: property '%s' changed to %s\n", path, pspec->name, value ? value : "(unreadable)");
}

void on_element_added(TlxBin *bin, TlxElement *element, gpointer monitor) {
  if (tlx_qa_monitor_get_verbosity(TLX_QA_MONITOR(monitor)) & TLX_QA_VERBOSITY_NEW_ELEMENTS)
    tlx_qa_printf(nullptr, "(%s) New element: %s\n", TLX_OBJECT_NAME(bin), TLX_OBJECT_NAME(element));
  monitor_child(TLX_QA_MONITOR(monitor), TLX_OBJECT(element));
}

// The objects of a list the owner guards with its lock, as new references.
std::vector<TlxObject *> referenced(TlxObject *owner, GList *const *list) {
  std::vector<TlxObject *> out;
  // The list comes in by address so that its head is read here, under the lock, and not by the
  // caller beforehand. The references keep the objects alive after the unlock, so their monitors
  // can be created without holding the owner's lock.
  TLX_OBJECT_LOCK(owner);
  for (GList *l = *list; l != nullptr; l = l->next) out.push_back(TLX_OBJECT(tlx_object_ref(l->data)));
  TLX_OBJECT_UNLOCK(owner);
  return out;
}

// Takes over the references made by referenced() and drops each one after its monitor is created.
void monitor_all(TlxQaMonitor *parent, std::vector<TlxObject *> children) {
  for (TlxObject *child : children) {
    monitor_child(parent, child);
    tlx_object_unref(child);
  }
}

}  // namespace

void qa_element_monitor_attach(TlxQaElementMonitor *monitor) {
  g_autoptr(TlxObject) target = tlx_qa_monitor_get_target(TLX_QA_MONITOR(monitor));
  if (target == nullptr) return;
  auto *element = TLX_ELEMENT(target);
  const gchar *klass = tlx_element_class_get_metadata(TLX_ELEMENT_GET_CLASS(element), "klass");
  // Looks for the word anywhere in the class text, with case: "Codec/Decoder/Video" matches and
  // "Codec/Encoder/Video" does not. It is stored before the pads are visited, so a pad monitor can
  // already ask for it while it is being created.
  priv(monitor)->is_decoder = klass != nullptr && strstr(klass, "Decoder") != nullptr;
  // Connected before the existing pads are listed, so a pad added in between is not missed. The
  // handler goes away with the monitor.
  g_signal_connect_object(element, "pad-added", G_CALLBACK(on_pad_added), monitor, G_CONNECT_DEFAULT);
  monitor_all(TLX_QA_MONITOR(monitor), referenced(target, &TLX_ELEMENT_PADS(element)));
}

// Pads of the bin itself are handled by the element attach, then its children. Listening to
// "deep-notify" on the pipeline monitor alone keeps a change inside nested bins from being printed
// once per level.
void qa_bin_monitor_attach(TlxQaBinMonitor *monitor) {
  qa_element_monitor_attach(TLX_QA_ELEMENT_MONITOR(monitor));
  g_autoptr(TlxObject) target = tlx_qa_monitor_get_target(TLX_QA_MONITOR(monitor));
  if (target == nullptr) return;
  g_signal_connect_object(target, "element-added", G_CALLBACK(on_element_added), monitor, G_CONNECT_DEFAULT);
  // "deep-notify" reaches the pipeline from every object below it.
  if (TLX_QA_IS_PIPELINE_MONITOR(monitor))
    g_signal_connect_object(target, "deep-notify", G_CALLBACK(on_deep_notify), monitor, G_CONNECT_DEFAULT);
  monitor_all(TLX_QA_MONITOR(monitor), referenced(target, &TLX_BIN_CHILDREN(target)));
}

gboolean tlx_qa_element_monitor_is_decoder(TlxQaElementMonitor *monitor) {
  g_return_val_if_fail(TLX_QA_IS_ELEMENT_MONITOR(monitor), FALSE);
  return priv(monitor)->is_decoder;
}

// Any result but FAILURE counts as no problem, an unfinished change included. The scenario is told
// only about the pipeline's own step from NULL to READY, not about those of its children.
void qa_element_monitor_state_changed(TlxQaMonitor *monitor, TlxStateChange transition, TlxStateChangeReturn result) {
  if (result != TLX_STATE_CHANGE_FAILURE) {
    TlxQaScenario *scenario = TLX_QA_IS_PIPELINE_MONITOR(monitor) ? TLX_QA_BIN_MONITOR(monitor)->scenario : nullptr;
    if (scenario != nullptr && transition == TLX_STATE_CHANGE_NULL_TO_READY) qa_scenario_pipeline_ready(scenario);
    return;
  }
  tlx_qa_report(TLX_QA_REPORTER(monitor), issue(TLX_QA_ISSUE_STATE_CHANGE_FAILURE), "state change from %s to %s failed",
                tlx_element_state_get_name(TLX_STATE_TRANSITION_CURRENT(transition)),
                tlx_element_state_get_name(TLX_STATE_TRANSITION_NEXT(transition)));
}

namespace {

// Expects an error or a warning message, since whatever is not an error is parsed as a warning.
void report_bus_problem(TlxQaMonitor *monitor, TlxMessage *message, const char *issue_id) {
  g_autoptr(GError) error = nullptr;
  g_autofree gchar *debug = nullptr;
  if (TLX_MESSAGE_TYPE(message) == TLX_MESSAGE_ERROR)
    tlx_message_parse_error(message, &error, &debug);
  else
    tlx_message_parse_warning(message, &error, &debug);
  g_autofree gchar *source =
      TLX_MESSAGE_SRC(message) ? tlx_object_get_path_string(TLX_MESSAGE_SRC(message)) : g_strdup("(NULL)");
  // The debug text is optional: "no data" with debug "x" ends in "no data -- x", and without debug
  // in plain "no data".
  tlx_qa_report(TLX_QA_REPORTER(monitor), issue(issue_id), "from %s: %s%s%s", source,
                error ? error->message : "(no message)", debug ? " -- " : "", debug ? debug : "");
}

}  // namespace

void qa_pipeline_monitor_handle_message(TlxQaMonitor *monitor, TlxMessage *message) {
  if (!TLX_QA_IS_PIPELINE_MONITOR(monitor)) return;
  if (tlx_qa_monitor_get_verbosity(monitor) & TLX_QA_VERBOSITY_MESSAGES) {
    g_autofree gchar *source =
        TLX_MESSAGE_SRC(message) ? tlx_object_get_path_string(TLX_MESSAGE_SRC(message)) : g_strdup("(NULL)");
    tlx_qa_printf(nullptr, "Received %s message from %s\n", TLX_MESSAGE_TYPE_NAME(message), source);
  }
  // The scenario sees messages of all types, not just the two reported below, and sees an error
  // before it becomes a report.
  if (TlxQaScenario *scenario = TLX_QA_BIN_MONITOR(monitor)->scenario) qa_scenario_note_message(scenario, message);
  switch (TLX_MESSAGE_TYPE(message)) {
    case TLX_MESSAGE_ERROR:
      report_bus_problem(monitor, message, TLX_QA_ISSUE_ERROR_ON_BUS);
      break;
    case TLX_MESSAGE_WARNING:
      report_bus_problem(monitor, message, TLX_QA_ISSUE_WARNING_ON_BUS);
      break;
    default:
      break;
  }
}
