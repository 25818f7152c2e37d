// Tracer hooks: registration, lookup by the dispatching runtime, and the list
// of active tracers.
#include "tracer_hooks_internal.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "core/object_list.h"

gboolean _tlx_tracers_active = FALSE;

namespace {

struct HookTable {
  GMutex lock;
  GHashTable *points = nullptr;  // detail quark -> TlxTracerPoint, never freed
  GList *active = nullptr;       // references to the active tracers
  GPtrArray *retired = nullptr;  // replaced hook arrays, kept for dispatchers still walking them
};

HookTable &hooks() {
  static HookTable table;
  return table;
}

// The detail under which hooks of every point are kept.
constexpr const gchar *kAllPoints = "*";

// Called with the table locked.
TlxTracerPoint *find_point(HookTable &table, GQuark key) {
  if (table.points == nullptr) return nullptr;
  return static_cast<TlxTracerPoint *>(g_hash_table_lookup(table.points, GUINT_TO_POINTER(key)));
}

// Called with the table locked.
TlxTracerPoint *ensure_point(HookTable &table, GQuark key) {
  if (TlxTracerPoint *point = find_point(table, key)) return point;
  if (table.points == nullptr) table.points = g_hash_table_new(nullptr, nullptr);
  auto *point = g_new0(TlxTracerPoint, 1);
  g_hash_table_insert(table.points, GUINT_TO_POINTER(key), point);
  return point;
}

// The hooks of point with the lock held: no other writer publishes meanwhile.
const TlxTracerHook *current_hooks(TlxTracerPoint *point) {
  return g_atomic_pointer_get(&point->hooks);
}

size_t hook_count(const TlxTracerHook *hooks) {
  size_t n = 0;
  while (hooks != nullptr && hooks[n].tracer != nullptr) ++n;
  return n;
}

// Publishes hooks (NULL when empty) as point's array; the one it replaces
// is kept, as a dispatcher may still be walking it. Called with the table
// locked.
void publish(HookTable &table, TlxTracerPoint *point, const std::vector<TlxTracerHook> &hooks) {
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

}  // namespace

void tlx_tracing_register_hook(TlxTracer *tracer, const gchar *detail, GCallback func) {
  g_return_if_fail(TLX_IS_TRACER(tracer));
  g_return_if_fail(func != nullptr);
  HookTable &table = hooks();
  g_mutex_lock(&table.lock);
  TlxTracerPoint *point = ensure_point(table, g_quark_from_string(detail != nullptr ? detail : kAllPoints));
  const TlxTracerHook *old = current_hooks(point);
  std::vector<TlxTracerHook> grown(old, old + hook_count(old));
  grown.push_back({tracer, func});
  publish(table, point, grown);
  g_atomic_int_set(&_tlx_tracers_active, TRUE);
  g_mutex_unlock(&table.lock);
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
  if (table.points != nullptr) {
    GHashTableIter iter;
    gpointer value = nullptr;
    g_hash_table_iter_init(&iter, table.points);
    while (g_hash_table_iter_next(&iter, nullptr, &value)) {
      auto *point = static_cast<TlxTracerPoint *>(value);
      const TlxTracerHook *old = current_hooks(point);
      std::vector<TlxTracerHook> kept;
      std::copy_if(old, old + hook_count(old), std::back_inserter(kept),
                   [tracer](const TlxTracerHook &hook) { return hook.tracer != tracer; });
      if (kept.size() != hook_count(old)) publish(table, point, kept);
    }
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
