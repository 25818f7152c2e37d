// The monitor base (target, runner, parent, verbosity) and the factory.
#include <tlx/pipeline.h>
#include <tlx/qa/media_descriptor.h>

#include <new>

#include "monitor_internal.h"
#include "qa_internal.h"
#include "scenario_internal.h"

// Keeps what monitors have in common and creates the right kind of monitor for an object. The
// factory picks a type, binds the new monitor to its target and then attaches it; the target holds
// a reference to its monitor, while the monitor points back weakly. Verbosity and media descriptor
// are inherited: a lookup climbs the parent links until a monitor has a value of its own.
// Verbosity is read and written atomically, and the descriptor is guarded by a lock in each
// monitor.
struct TlxQaMonitorPrivate {
  GWeakRef target;
  GWeakRef parent;
  TlxQaRunner *runner_id = nullptr;  // compared only, never followed: the runner is held weakly
  gint verbosity = -1;               // -1: the parent's
  GMutex descriptor_lock;
  TlxQaMediaDescriptor *descriptor = nullptr;  // a reference, or NULL: the parent's
};
using MonitorPrivate = TlxQaMonitorPrivate;

namespace {

enum { PROP_0, PROP_VERBOSITY, PROP_HANDLES_STATES };

}  // namespace

static void tlx_qa_monitor_reporter_init(TlxQaReporterInterface *) {}

G_DEFINE_ABSTRACT_TYPE_WITH_CODE(TlxQaMonitor, tlx_qa_monitor, TLX_TYPE_OBJECT,
                                 G_ADD_PRIVATE(TlxQaMonitor)
                                 G_IMPLEMENT_INTERFACE(TLX_QA_TYPE_REPORTER, tlx_qa_monitor_reporter_init))

static const GFlagsValue kVerbosityValues[] = {
    {TLX_QA_VERBOSITY_NONE, "TLX_QA_VERBOSITY_NONE", "none"},
    {TLX_QA_VERBOSITY_POSITION, "TLX_QA_VERBOSITY_POSITION", "position"},
    {TLX_QA_VERBOSITY_MESSAGES, "TLX_QA_VERBOSITY_MESSAGES", "messages"},
    {TLX_QA_VERBOSITY_PROPS_CHANGES, "TLX_QA_VERBOSITY_PROPS_CHANGES", "props-changes"},
    {TLX_QA_VERBOSITY_NEW_ELEMENTS, "TLX_QA_VERBOSITY_NEW_ELEMENTS", "new-elements"},
    {TLX_QA_VERBOSITY_ALL, "TLX_QA_VERBOSITY_ALL", "all"},
    {0, nullptr, nullptr},
};

GType tlx_qa_verbosity_flags_get_type(void) {
  static gsize type = 0;
  if (g_once_init_enter(&type)) g_once_init_leave(&type, g_flags_register_static("TlxQaVerbosityFlags", kVerbosityValues));
  return type;
}

static MonitorPrivate *priv(TlxQaMonitor *monitor) {
  return static_cast<MonitorPrivate *>(tlx_qa_monitor_get_instance_private(monitor));
}

static void tlx_qa_monitor_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
  auto *monitor = TLX_QA_MONITOR(object);
  switch (id) {
    case PROP_VERBOSITY:
      g_value_set_flags(value, tlx_qa_monitor_get_verbosity(monitor));
      break;
    case PROP_HANDLES_STATES: {
      // Only bin monitors, pipeline ones among them, have a scenario field, so for other kinds the
      // property reads FALSE.
      TlxQaScenario *scenario = TLX_QA_IS_BIN_MONITOR(monitor) ? TLX_QA_BIN_MONITOR(monitor)->scenario : nullptr;
      g_value_set_boolean(value, scenario != nullptr && tlx_qa_scenario_handles_states(scenario));
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

// The write is atomic because get_verbosity reads the field without a lock. Once set, the value
// can't return to "inherit" through this property: even NONE is a value of its own.
static void tlx_qa_monitor_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
  if (id == PROP_VERBOSITY)
    g_atomic_int_set(&priv(TLX_QA_MONITOR(object))->verbosity, static_cast<gint>(g_value_get_flags(value)));
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

static void tlx_qa_monitor_finalize(GObject *object) {
  MonitorPrivate *p = priv(TLX_QA_MONITOR(object));
  g_weak_ref_clear(&p->target);
  g_weak_ref_clear(&p->parent);
  g_clear_object(&p->descriptor);
  g_mutex_clear(&p->descriptor_lock);
  // The private struct was built by placement new, so its destructor is called by hand. Chaining
  // up comes last because the parent's finalize leads to the instance memory, this struct
  // included, being freed.
  p->~MonitorPrivate();
  G_OBJECT_CLASS(tlx_qa_monitor_parent_class)->finalize(object);
}

static void tlx_qa_monitor_class_init(TlxQaMonitorClass *klass) {
  auto *object_class = G_OBJECT_CLASS(klass);
  object_class->get_property = tlx_qa_monitor_get_property;
  object_class->set_property = tlx_qa_monitor_set_property;
  object_class->finalize = tlx_qa_monitor_finalize;
  // Not a construct property, so the NONE default is not written at creation and the field keeps
  // its -1.
  g_object_class_install_property(
      object_class, PROP_VERBOSITY,
      g_param_spec_flags("verbosity", "Verbosity", "What the monitor prints beside its reports",
                         TLX_QA_TYPE_VERBOSITY_FLAGS, TLX_QA_VERBOSITY_NONE,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_HANDLES_STATES,
      g_param_spec_boolean("handles-states", "Handles states", "Whether the scenario sets the pipeline's states",
                           FALSE, static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
}

static void tlx_qa_monitor_init(TlxQaMonitor *monitor) {
  // GObject hands over zeroed memory without running C++ initializers. Without this line verbosity
  // would start at 0, which counts as set, and the parent's value would not be looked up.
  MonitorPrivate *p = new (priv(monitor)) MonitorPrivate;
  g_weak_ref_init(&p->target, nullptr);
  g_weak_ref_init(&p->parent, nullptr);
  g_mutex_init(&p->descriptor_lock);
}

// Ties a new monitor to its target, runner and parent. It has to run before the attach functions,
// which are given nothing but the monitor.
void qa_monitor_bind(TlxQaMonitor *monitor, TlxObject *target, TlxQaRunner *runner, TlxQaMonitor *parent) {
  MonitorPrivate *p = priv(monitor);
  g_weak_ref_set(&p->target, target);
  g_weak_ref_set(&p->parent, parent);
  p->runner_id = runner;
  tlx_qa_reporter_set_runner(TLX_QA_REPORTER(monitor), runner);
  g_autofree gchar *name = nullptr;
  // A pad is named with its element, as pad names repeat between elements: pad "sink" of "dec0"
  // becomes "dec0:sink". A pad without a parent and any other target use their own name alone.
  if (TLX_IS_PAD(target) && TLX_OBJECT_PARENT(target) != nullptr)
    name = g_strdup_printf("%s:%s", TLX_OBJECT_NAME(TLX_OBJECT_PARENT(target)), TLX_OBJECT_NAME(target));
  else
    name = tlx_object_get_name(target);
  tlx_qa_reporter_set_name(TLX_QA_REPORTER(monitor), name);
  // The target now owns a reference, so the monitor lives at least as long as this entry stays.
  // This is why the monitor's link to the target is weak: a strong one would close a cycle and
  // neither would be freed. The same entry is what tlx_qa_monitor_of reads.
  g_object_set_data_full(G_OBJECT(target), TLX_QA_MONITOR_DATA_KEY, g_object_ref(monitor), g_object_unref);
  // The push hook finds a pad's monitor in the pad's own slot.
  if (TLX_QA_IS_PAD_MONITOR(monitor)) tlx_pad_set_monitor(TLX_PAD(target), G_OBJECT(monitor));
}

// Compares addresses without touching the runner, so it also works when the runner is gone.
gboolean qa_monitor_belongs_to(TlxQaMonitor *monitor, TlxQaRunner *runner) { return priv(monitor)->runner_id == runner; }

// The caller owns the returned reference and must release it; null means the target is gone or was
// not bound yet.
TlxObject *tlx_qa_monitor_get_target(TlxQaMonitor *monitor) {
  g_return_val_if_fail(TLX_QA_IS_MONITOR(monitor), nullptr);
  return static_cast<TlxObject *>(g_weak_ref_get(&priv(monitor)->target));
}

TlxQaMonitor *tlx_qa_monitor_get_parent(TlxQaMonitor *monitor) {
  g_return_val_if_fail(TLX_QA_IS_MONITOR(monitor), nullptr);
  // Borrowed: a parent monitor lives as long as its bin, which holds the child.
  g_autoptr(GObject) parent = static_cast<GObject *>(g_weak_ref_get(&priv(monitor)->parent));
  return parent ? TLX_QA_MONITOR(parent) : nullptr;
}

// The nearest value wins. If a pad monitor has -1, its element monitor 0 and the pipeline monitor
// a higher value, the result is 0: the climb stops at the first value that isn't negative. If none
// is set, the result is NONE.
TlxQaVerbosityFlags tlx_qa_monitor_get_verbosity(TlxQaMonitor *monitor) {
  g_return_val_if_fail(TLX_QA_IS_MONITOR(monitor), TLX_QA_VERBOSITY_NONE);
  for (TlxQaMonitor *m = monitor; m != nullptr; m = tlx_qa_monitor_get_parent(m)) {
    gint v = g_atomic_int_get(&priv(m)->verbosity);
    if (v >= 0) return static_cast<TlxQaVerbosityFlags>(v);
  }
  return TLX_QA_VERBOSITY_NONE;
}

void tlx_qa_monitor_set_media_descriptor(TlxQaMonitor *monitor, TlxQaMediaDescriptor *descriptor) {
  g_return_if_fail(TLX_QA_IS_MONITOR(monitor));
  g_return_if_fail(descriptor == nullptr || TLX_QA_IS_MEDIA_DESCRIPTOR(descriptor));
  MonitorPrivate *p = priv(monitor);
  g_mutex_lock(&p->descriptor_lock);
  // Takes a reference to the new descriptor and drops the one to the old. Passing null clears it,
  // after which lookups go on to the parent again.
  g_set_object(&p->descriptor, descriptor);
  g_mutex_unlock(&p->descriptor_lock);
}

// Returns a reference the caller must release, or null if no monitor up the chain has a
// descriptor.
TlxQaMediaDescriptor *tlx_qa_monitor_get_media_descriptor(TlxQaMonitor *monitor) {
  g_return_val_if_fail(TLX_QA_IS_MONITOR(monitor), nullptr);
  for (TlxQaMonitor *m = monitor; m != nullptr; m = tlx_qa_monitor_get_parent(m)) {
    MonitorPrivate *p = priv(m);
    g_mutex_lock(&p->descriptor_lock);
    // The reference is taken under the lock; otherwise another thread could replace the descriptor
    // and free it between the read and the ref. The lock is released before the climb, so two
    // monitors' locks are not held together.
    TlxQaMediaDescriptor *descriptor = p->descriptor ? TLX_QA_MEDIA_DESCRIPTOR(g_object_ref(p->descriptor)) : nullptr;
    g_mutex_unlock(&p->descriptor_lock);
    if (descriptor != nullptr) return descriptor;
  }
  return nullptr;
}

// The pointer is borrowed from the object's data; a caller that keeps it must take its own
// reference.
TlxQaMonitor *tlx_qa_monitor_of(gpointer object) {
  g_return_val_if_fail(G_IS_OBJECT(object), nullptr);
  return static_cast<TlxQaMonitor *>(g_object_get_data(G_OBJECT(object), TLX_QA_MONITOR_DATA_KEY));
}

TlxQaMonitor *tlx_qa_monitor_factory_create(TlxObject *target, TlxQaRunner *runner, TlxQaMonitor *parent) {
  g_return_val_if_fail(TLX_IS_OBJECT(target), nullptr);
  qa_ensure_init();
  // An object has one monitor. A second call returns the first with a new reference, and the
  // runner and parent passed now are ignored.
  if (TlxQaMonitor *existing = tlx_qa_monitor_of(target)) return TLX_QA_MONITOR(g_object_ref(existing));
  GType type;
  // Goes from the special to the general, since a pipeline is also a bin and a bin is also an
  // element. A pipeline with a parent monitor is nested in another bin and so gets a plain bin
  // monitor. An object of no known kind gives null.
  if (TLX_IS_PAD(target))
    type = TLX_QA_TYPE_PAD_MONITOR;
  else if (TLX_IS_PIPELINE(target) && parent == nullptr)
    type = TLX_QA_TYPE_PIPELINE_MONITOR;
  else if (TLX_IS_BIN(target))
    type = TLX_QA_TYPE_BIN_MONITOR;
  else if (TLX_IS_ELEMENT(target))
    type = TLX_QA_TYPE_ELEMENT_MONITOR;
  else
    return nullptr;
  // Sinks the floating reference into one the caller owns, apart from the one the target takes in
  // the bind.
  auto *monitor = TLX_QA_MONITOR(g_object_ref_sink(g_object_new(type, nullptr)));
  qa_monitor_bind(monitor, target, runner, parent);
  // The scenario is stored before the bin attach, so it is already there when that function runs.
  if (TLX_QA_IS_PIPELINE_MONITOR(monitor))
    TLX_QA_BIN_MONITOR(monitor)->scenario = qa_scenario_attach_from_env(runner, TLX_ELEMENT(target));
  // Bins are tested first so that they take the bin path and not the element one. Pad monitors get
  // no attach call here, as the bind has already put them in the pad's slot.
  if (TLX_QA_IS_BIN_MONITOR(monitor))
    qa_bin_monitor_attach(TLX_QA_BIN_MONITOR(monitor));
  else if (TLX_QA_IS_ELEMENT_MONITOR(monitor))
    qa_element_monitor_attach(TLX_QA_ELEMENT_MONITOR(monitor));
  return monitor;
}
