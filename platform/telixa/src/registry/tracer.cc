// Tracers: the base type and the tracers that TLX_TRACERS names (their
// hooks are kept by the runtime, which dispatches to them).
#include <tlx/tracer.h>

#include <tlx/debug.h>
#include <tlx/registry.h>
#include <tlx/tracerfactory.h>
#include <tlx/value.h>

#include <cstring>

#include "runtime/tracer_hooks_internal.h"
#include "tracer_internal.h"

// Keeps a table from trace detail to an array of hooks, and the list of active tracers, both under
// one mutex. Start-up splits TLX_TRACERS into entries, finds each factory through the registry,
// builds its tracer and holds a reference in the active list. Hook arrays are replaced, not
// changed, so a reader can go on walking the one it got without the lock. Stopping drops the
// active references, and a tracer's finalize takes its hooks out of the table.
G_DEFINE_ABSTRACT_TYPE(TlxTracer, tlx_tracer, TLX_TYPE_OBJECT)

namespace {

enum { PROP_0, PROP_PARAMS };

void tlx_tracer_finalize(GObject *object) {
  // A tracer that goes (one made only to be described, say) leaves no hook behind.
  _tlx_tracing_drop_hooks(TLX_TRACER(object));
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
  GObject *tracer = G_OBJECT(g_object_new(type, "params", params, nullptr));
  if (params != nullptr) {
    set_named_properties(tracer, params);
  }
  tlx_object_ref_sink(tracer);
  _tlx_tracing_add_active(TLX_TRACER(tracer));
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
  g_list_free_full(_tlx_tracing_take_active(), tlx_object_unref);
}
