// Tracer hooks: registration, lookup by the dispatching runtime, and the list
// of active tracers.
#include "tracer_hooks_internal.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/object_list.h"

gboolean _tlx_tracers_active = FALSE;

namespace {

// One registered hook; detail 0 hooks every point.
struct Registration {
  TlxTracerHook hook;
  GQuark detail;
};

struct HookTable {
  GMutex lock;
  GHashTable *points = nullptr;   // detail quark -> TlxTracerPoint, never freed
  GArray *registered = nullptr;   // Registration, in the order they were made
  GList *active = nullptr;        // references to the active tracers
  GPtrArray *retired = nullptr;   // replaced hook arrays, kept for dispatchers still walking them
  GPtrArray *kept = nullptr;      // tracers that registered hooks, each held by a toggle reference
};

HookTable &hooks() {
  static HookTable table;
  return table;
}

// The hooks that apply to the point of key, in the order they were
// registered. Called with the table locked.
std::vector<TlxTracerHook> hooks_of(const HookTable &table, GQuark key) {
  std::vector<TlxTracerHook> result;
  if (table.registered == nullptr) return result;
  for (guint i = 0; i < table.registered->len; ++i) {
    const auto &entry = g_array_index(table.registered, Registration, i);
    if (entry.detail == key || entry.detail == 0) result.push_back(entry.hook);
  }
  return result;
}

// The hooks of point with the lock held: no other writer publishes meanwhile.
const TlxTracerHook *current_hooks(TlxTracerPoint *point) {
  return g_atomic_pointer_get(&point->hooks);
}

bool same_hooks(const TlxTracerHook *array, const std::vector<TlxTracerHook> &hooks) {
  size_t n = 0;
  for (; array != nullptr && array[n].tracer != nullptr; ++n)
    if (n >= hooks.size() || array[n].tracer != hooks[n].tracer || array[n].func != hooks[n].func ||
        array[n].flags != hooks[n].flags)
      return false;
  return n == hooks.size();
}

// Publishes hooks (NULL when empty) as point's array; the one it replaces
// is kept, as a dispatcher may still be walking it. Called with the table
// locked.
void publish(HookTable &table, TlxTracerPoint *point, const std::vector<TlxTracerHook> &hooks) {
  if (same_hooks(current_hooks(point), hooks)) return;
  TlxTracerHook *array = nullptr;
  if (!hooks.empty()) {
    array = g_new0(TlxTracerHook, hooks.size() + 1);  // ends with {NULL, NULL}
    std::copy(hooks.begin(), hooks.end(), array);
  }
  if (gpointer old = const_cast<TlxTracerHook *>(current_hooks(point))) {
    if (table.retired == nullptr) table.retired = g_ptr_array_new();
    g_ptr_array_add(table.retired, old);
  }
  g_atomic_pointer_set(&point->hooks, array);
}

// Publishes the hooks of every point after the registrations changed.
// Called with the table locked.
void publish_all(HookTable &table) {
  if (table.points == nullptr) return;
  GHashTableIter iter;
  gpointer key = nullptr, value = nullptr;
  g_hash_table_iter_init(&iter, table.points);
  while (g_hash_table_iter_next(&iter, &key, &value))
    publish(table, static_cast<TlxTracerPoint *>(value), hooks_of(table, GPOINTER_TO_UINT(key)));
}

// Called with the table locked.
TlxTracerPoint *find_point(HookTable &table, GQuark key) {
  if (table.points == nullptr) return nullptr;
  return static_cast<TlxTracerPoint *>(g_hash_table_lookup(table.points, GUINT_TO_POINTER(key)));
}

// A new point starts with the hooks of every point. Called with the table
// locked.
TlxTracerPoint *ensure_point(HookTable &table, GQuark key) {
  if (TlxTracerPoint *point = find_point(table, key)) return point;
  if (table.points == nullptr) table.points = g_hash_table_new(nullptr, nullptr);
  auto *point = g_new0(TlxTracerPoint, 1);
  g_hash_table_insert(table.points, GUINT_TO_POINTER(key), point);
  publish(table, point, hooks_of(table, key));
  return point;
}

// The last reference but the table's went: the tracer's hooks go with it and
// it is disposed (its weak references cleared, as when it goes), but it is
// not finalized: a dispatcher that read an array before may still be calling
// one of its hooks. The table's toggle reference becomes a plain one, so
// that the tracer stays until the process ends.
void on_tracer_toggle(gpointer, GObject *object, gboolean is_last_ref) {
  if (!is_last_ref) return;
  _tlx_tracing_drop_hooks(TLX_TRACER(object));
  g_object_ref(object);
  g_object_remove_toggle_ref(object, on_tracer_toggle, nullptr);
  g_object_run_dispose(object);
}

// Whether the table must start keeping tracer (its first hook). Called with
// the table locked.
bool starts_keeping(HookTable &table, TlxTracer *tracer) {
  if (table.kept == nullptr) table.kept = g_ptr_array_new();
  if (g_ptr_array_find(table.kept, tracer, nullptr)) return false;
  g_ptr_array_add(table.kept, tracer);
  return true;
}

}  // namespace

void tlx_tracing_register_hook_full(TlxTracer *tracer, const gchar *detail, GCallback func, TlxTracerHookFlags flags) {
  g_return_if_fail(TLX_IS_TRACER(tracer));
  g_return_if_fail(func != nullptr);
  HookTable &table = hooks();
  g_mutex_lock(&table.lock);
  bool first = starts_keeping(table, tracer);
  if (table.registered == nullptr) table.registered = g_array_new(FALSE, FALSE, sizeof(Registration));
  Registration entry{{tracer, func, static_cast<guint>(flags)}, detail != nullptr ? g_quark_from_string(detail) : 0};
  g_array_append_val(table.registered, entry);
  if (detail != nullptr) ensure_point(table, entry.detail);
  publish_all(table);
  g_atomic_int_set(&_tlx_tracers_active, TRUE);
  g_mutex_unlock(&table.lock);
  // Outside the lock: the toggle reference's notification takes it.
  if (first) g_object_add_toggle_ref(G_OBJECT(tracer), on_tracer_toggle, nullptr);
}

void tlx_tracing_register_hook(TlxTracer *tracer, const gchar *detail, GCallback func) {
  tlx_tracing_register_hook_full(tracer, detail, func, TLX_TRACER_HOOK_FLAG_NONE);
}

TlxTracerPoint *_tlx_tracing_get_point(const gchar *detail) {
  HookTable &table = hooks();
  g_mutex_lock(&table.lock);
  TlxTracerPoint *point = ensure_point(table, g_quark_from_string(detail));
  g_mutex_unlock(&table.lock);
  return point;
}

const TlxTracerHook *_tlx_tracing_get_hooks(const gchar *detail) {
  HookTable &table = hooks();
  g_mutex_lock(&table.lock);
  TlxTracerPoint *point = find_point(table, g_quark_try_string(detail));
  const TlxTracerHook *result = point != nullptr ? current_hooks(point) : nullptr;
  g_mutex_unlock(&table.lock);
  return result;
}

void _tlx_tracing_drop_hooks(TlxTracer *tracer) {
  HookTable &table = hooks();
  g_mutex_lock(&table.lock);
  if (table.registered != nullptr) {
    for (guint i = table.registered->len; i > 0; --i)
      if (g_array_index(table.registered, Registration, i - 1).hook.tracer == tracer)
        g_array_remove_index(table.registered, i - 1);
    publish_all(table);
  }
  g_mutex_unlock(&table.lock);
}

void _tlx_tracing_add_active(TlxTracer *tracer) {
  HookTable &table = hooks();
  g_mutex_lock(&table.lock);
  table.active = g_list_append(table.active, tracer);
  g_mutex_unlock(&table.lock);
}

GList *_tlx_tracing_take_active(void) {
  HookTable &table = hooks();
  g_mutex_lock(&table.lock);
  GList *active = std::exchange(table.active, nullptr);
  g_mutex_unlock(&table.lock);
  return active;
}

GList *tlx_tracing_get_active_tracers(void) {
  HookTable &table = hooks();
  g_mutex_lock(&table.lock);
  GList *result = tlx::ref_list_copy(table.active);
  g_mutex_unlock(&table.lock);
  return result;
}
