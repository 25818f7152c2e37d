// Tracers: the base type, hook registration and the tracers that
// TLX_TRACERS names.
#include <tlx/tracer.h>

#include <tlx/debug.h>
#include <tlx/registry.h>
#include <tlx/tracerfactory.h>
#include <tlx/value.h>

#include <cstring>
#include <utility>
#include <vector>

#include "plugin_internal.h"
#include "tracer_internal.h"

// Keeps a table from trace detail to an array of hooks, and the list of active tracers, both under
// one mutex. Start-up splits TLX_TRACERS into entries, finds each factory through the registry,
// builds its tracer and holds a reference in the active list. Hook arrays are replaced, not
// changed, so a reader can go on walking the one it got without the lock. Stopping drops the
// active references, and a tracer's finalize takes its hooks out of the table.
G_DEFINE_ABSTRACT_TYPE(TlxTracer, tlx_tracer, TLX_TYPE_OBJECT)

gboolean _tlx_tracers_active = FALSE;

namespace {

enum { PROP_0, PROP_PARAMS };

struct HookTable {
  // Needs no g_mutex_init because the table is static and so starts zeroed. It is not recursive:
  // code that may finalise a tracer or register a hook must run without holding it.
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

// Replaces the hook array of key with one without the hooks of tracer.
// Called with the table locked.
void drop_hooks(HookTable &table, gpointer key, GArray *array, TlxTracer *tracer) {
  GArray *kept = g_array_new(FALSE, TRUE, sizeof(TlxTracerHook));
  // Stops before the {NULL, NULL} end entry, which every array has; a new one is appended
  // afterwards. If tracer owned all the hooks, the new array holds just the end entry and the
  // detail stays in the table.
  for (guint i = 0; i + 1 < array->len; ++i) {
    const TlxTracerHook &hook = g_array_index(array, TlxTracerHook, i);
    if (hook.tracer != tracer) {
      g_array_append_val(kept, hook);
    }
  }
  TlxTracerHook end = {nullptr, nullptr};
  g_array_append_val(kept, end);
  if (table.retired == nullptr) {
    table.retired = g_ptr_array_new();
  }
  g_ptr_array_add(table.retired, array);
  g_hash_table_insert(table.by_detail, key, kept);
}

void tlx_tracer_finalize(GObject *object) {
  // A tracer that goes (one made only to be described, say) leaves no hook behind.
  HookTable &table = hooks();
  g_mutex_lock(&table.lock);
  if (table.by_detail != nullptr) {
    GHashTableIter iter;
    gpointer key = nullptr;
    gpointer value = nullptr;
    // Collected first, because inserting into a GHashTable while iterating over it makes the
    // iterator invalid.
    std::vector<std::pair<gpointer, GArray *>> touched;
    g_hash_table_iter_init(&iter, table.by_detail);
    while (g_hash_table_iter_next(&iter, &key, &value)) {
      touched.emplace_back(key, static_cast<GArray *>(value));
    }
    for (auto &[k, array] : touched) {
      drop_hooks(table, k, array, TLX_TRACER(object));
    }
  }
  g_mutex_unlock(&table.lock);
  g_free(TLX_TRACER(object)->params);
  G_OBJECT_CLASS(tlx_tracer_parent_class)->finalize(object);
}

void tlx_tracer_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
  if (id == PROP_PARAMS) {
    g_free(TLX_TRACER(object)->params);
    TLX_TRACER(object)->params = g_value_dup_string(value);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

void tlx_tracer_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
  if (id == PROP_PARAMS) {
    g_value_set_string(value, TLX_TRACER(object)->params);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

// Sets each "property=value" of the params text that names a property of
// the tracer; other words are left to the tracer's own parsing of "params".
void set_named_properties(GObject *tracer, const gchar *params) {
  g_auto(GStrv) assignments = g_strsplit(params, ",", -1);
  for (gchar **assignment = assignments; *assignment != nullptr; ++assignment) {
    // At most two parts, so "a=b=c" sets a to "b=c". A comma ends an assignment: "a=1,2" yields
    // "a=1" and a bare "2", which is skipped for lack of '='.
    g_auto(GStrv) parts = g_strsplit(g_strstrip(*assignment), "=", 2);
    if (parts[0] == nullptr || parts[1] == nullptr) {
      continue;
    }
    GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(tracer), parts[0]);
    // params already holds the whole text from construction; setting it from one assignment would
    // replace that text.
    if (pspec == nullptr || g_strcmp0(parts[0], "params") == 0 || !(pspec->flags & G_PARAM_WRITABLE)) {
      continue;
    }
    GValue value = G_VALUE_INIT;
    g_value_init(&value, pspec->value_type);
    if (tlx_value_deserialize_with_pspec(&value, parts[1], pspec)) {
      g_object_set_property(tracer, parts[0], &value);
    } else {
      TLX_WARNING("can't set tracer property %s to '%s'", parts[0], parts[1]);
    }
    g_value_unset(&value);
  }
}

void create_tracer(const gchar *name, const gchar *params) {
  g_autoptr(TlxPluginFeature) feature =
      tlx_registry_find_feature(tlx_registry_get(), name, TLX_TYPE_TRACER_FACTORY);
  if (feature == nullptr) {
    TLX_WARNING("no tracer named '%s'", name);
    return;
  }
  g_autoptr(TlxPluginFeature) loaded = tlx_plugin_feature_load(feature);
  GType type = loaded != nullptr ? tlx_tracer_factory_get_tracer_type(TLX_TRACER_FACTORY(loaded)) : 0;
  if (type == 0) {
    TLX_WARNING("tracer '%s' can't be loaded", name);
    return;
  }
  // Built without the table lock, since a tracer that registers hooks while it is constructed
  // takes that lock itself. params is set during construction, before the named properties.
  GObject *tracer = G_OBJECT(g_object_new(type, "params", params, nullptr));
  if (params != nullptr) {
    set_named_properties(tracer, params);
  }
  tlx_object_ref_sink(tracer);
  HookTable &table = hooks();
  g_mutex_lock(&table.lock);
  table.active = g_list_append(table.active, tracer);
  g_mutex_unlock(&table.lock);
}

// Splits "name(params)" into its parts; params is NULL without parentheses.
gboolean split_entry(gchar *entry, const gchar **name, const gchar **params) {
  // Cuts at the first '(' and the last ')', so "t(a(1))" gives "t" and "a(1)"; "t()" gives empty
  // params, not NULL, and "t(" fails. Both results point into entry, which is overwritten and must
  // outlive them.
  gchar *open = strchr(entry, '(');
  *name = entry;
  *params = nullptr;
  if (open == nullptr) {
    return entry[0] != '\0';
  }
  gchar *close = strrchr(open, ')');
  if (close == nullptr) {
    return FALSE;
  }
  *open = '\0';
  *close = '\0';
  *params = open + 1;
  return entry[0] != '\0';
}

}  // namespace

static void tlx_tracer_class_init(TlxTracerClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->finalize = tlx_tracer_finalize;
  object_class->set_property = tlx_tracer_set_property;
  object_class->get_property = tlx_tracer_get_property;
  g_object_class_install_property(
      object_class, PROP_PARAMS,
      g_param_spec_string("params", "Params", "Extra configuration parameters", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS)));
}

static void tlx_tracer_init(TlxTracer * /*tracer*/) {}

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
    // Leaves out the old end entry: from two hooks and an end (len 3) it copies two, then the new
    // hook and a new end make len 4. Hooks thus keep their order of registration.
    g_array_append_vals(grown, array->data, array->len - 1);
  }
  TlxTracerHook hook = {tracer, func};
  TlxTracerHook end = {nullptr, nullptr};
  g_array_append_val(grown, hook);
  g_array_append_val(grown, end);
  if (array != nullptr) {
    if (table.retired == nullptr) {
      table.retired = g_ptr_array_new();
    }
    g_ptr_array_add(table.retired, array);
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
    // g_quark_try_string gives 0 for text that was never interned, and no key is 0, so an unknown
    // detail yields NULL without creating a quark. A detail whose hooks were all dropped yields an
    // array with only the end entry. Hooks under "*" are not merged in; they come only from asking
    // for "*".
    auto *array = static_cast<GArray *>(
        g_hash_table_lookup(table.by_detail, GUINT_TO_POINTER(g_quark_try_string(detail))));
    if (array != nullptr) {
      result = reinterpret_cast<const TlxTracerHook *>(array->data);
    }
  }
  g_mutex_unlock(&table.lock);
  return result;
}

GList *tlx_tracing_get_active_tracers(void) {
  HookTable &table = hooks();
  g_mutex_lock(&table.lock);
  GList *result = _tlx_object_list_copy(table.active);
  g_mutex_unlock(&table.lock);
  return result;
}

void _tlx_tracing_start_from_environment(void) {
  const gchar *spec = g_getenv("TLX_TRACERS");
  if (spec == nullptr || spec[0] == '\0') {
    return;
  }
  g_auto(GStrv) entries = g_strsplit(spec, ";", -1);
  for (gchar **entry = entries; *entry != nullptr; ++entry) {
    const gchar *name = nullptr;
    const gchar *params = nullptr;
    // Blank entries are passed over, so "a;;b;" starts a and b, and an unreadable entry doesn't
    // stop those after it. Params can't contain ';', as the text is split there first.
    gchar *text = g_strstrip(*entry);
    if (text[0] == '\0') {
      continue;
    }
    if (!split_entry(text, &name, &params)) {
      TLX_WARNING("can't read tracer entry '%s'", text);
      continue;
    }
    create_tracer(name, params);
  }
}

void _tlx_tracing_stop(void) {
  HookTable &table = hooks();
  g_mutex_lock(&table.lock);
  // Detached under the lock but released after it: the last unref runs tlx_tracer_finalize, which
  // takes the same mutex and would deadlock.
  GList *active = table.active;
  table.active = nullptr;
  g_mutex_unlock(&table.lock);
  g_list_free_full(active, tlx_object_unref);
}
