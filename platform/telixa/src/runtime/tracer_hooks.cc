// Tracer hooks: registration, lookup by the dispatching runtime, and the list
// of active tracers.
#include "tracer_hooks_internal.h"

#include <utility>
#include <vector>

#include "core/object_list.h"

gboolean _tlx_tracers_active = FALSE;

namespace {

struct HookTable {
  GMutex lock;
  GHashTable *by_detail = nullptr;  // detail quark -> GArray of TlxTracerHook ending with {NULL, NULL}
  GList *active = nullptr;          // references to the active tracers
  GPtrArray *retired = nullptr;     // replaced hook arrays, kept for dispatchers still walking them
};

HookTable &hooks() {
  static HookTable table;
  return table;
}

// The detail under which hooks of every point are kept.
constexpr const gchar *kAllPoints = "*";

// Keeps array for dispatchers that may still walk it. Called with the table locked.
void retire(HookTable &table, GArray *array) {
  if (table.retired == nullptr) {
    table.retired = g_ptr_array_new();
  }
  g_ptr_array_add(table.retired, array);
}

// Replaces the hook array of key with one without the hooks of tracer.
// Called with the table locked.
void drop_hooks(HookTable &table, gpointer key, GArray *array, TlxTracer *tracer) {
  GArray *kept = g_array_new(FALSE, TRUE, sizeof(TlxTracerHook));
  for (guint i = 0; i + 1 < array->len; ++i) {
    const TlxTracerHook &hook = g_array_index(array, TlxTracerHook, i);
    if (hook.tracer != tracer) {
      g_array_append_val(kept, hook);
    }
  }
  TlxTracerHook end = {nullptr, nullptr};
  g_array_append_val(kept, end);
  retire(table, array);
  g_hash_table_insert(table.by_detail, key, kept);
}

}  // namespace

void tlx_tracing_register_hook(TlxTracer *tracer, const gchar *detail, GCallback func) {
  g_return_if_fail(TLX_IS_TRACER(tracer));
  g_return_if_fail(func != nullptr);
  HookTable &table = hooks();
  g_mutex_lock(&table.lock);
  if (table.by_detail == nullptr) {
    table.by_detail = g_hash_table_new(nullptr, nullptr);
  }
  GQuark key = g_quark_from_string(detail != nullptr ? detail : kAllPoints);
  auto *array = static_cast<GArray *>(g_hash_table_lookup(table.by_detail, GUINT_TO_POINTER(key)));
  // Arrays are never freed or shrunk while the process runs, so a
  // dispatcher may walk one without the lock; growing makes a new copy.
  GArray *grown = g_array_new(FALSE, TRUE, sizeof(TlxTracerHook));
  if (array != nullptr) {
    g_array_append_vals(grown, array->data, array->len - 1);
  }
  TlxTracerHook hook = {tracer, func};
  TlxTracerHook end = {nullptr, nullptr};
  g_array_append_val(grown, hook);
  g_array_append_val(grown, end);
  if (array != nullptr) {
    retire(table, array);
  }
  g_hash_table_insert(table.by_detail, GUINT_TO_POINTER(key), grown);
  _tlx_tracers_active = TRUE;
  g_mutex_unlock(&table.lock);
}

const TlxTracerHook *_tlx_tracing_get_hooks(const gchar *detail) {
  HookTable &table = hooks();
  g_mutex_lock(&table.lock);
  const TlxTracerHook *result = nullptr;
  if (table.by_detail != nullptr) {
    auto *array = static_cast<GArray *>(
        g_hash_table_lookup(table.by_detail, GUINT_TO_POINTER(g_quark_try_string(detail))));
    if (array != nullptr) {
      result = reinterpret_cast<const TlxTracerHook *>(array->data);
    }
  }
  g_mutex_unlock(&table.lock);
  return result;
}

void _tlx_tracing_drop_hooks(TlxTracer *tracer) {
  HookTable &table = hooks();
  g_mutex_lock(&table.lock);
  if (table.by_detail != nullptr) {
    GHashTableIter iter;
    gpointer key = nullptr;
    gpointer value = nullptr;
    std::vector<std::pair<gpointer, GArray *>> touched;
    g_hash_table_iter_init(&iter, table.by_detail);
    while (g_hash_table_iter_next(&iter, &key, &value)) {
      touched.emplace_back(key, static_cast<GArray *>(value));
    }
    for (auto &[k, array] : touched) {
      drop_hooks(table, k, array, tracer);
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
