// Plug-in features: rank, owning plug-in, version check and loading.
#include <tlx/pluginfeature.h>

#include <tlx/debug.h>
#include <tlx/registry.h>

#include <cerrno>
#include <cstdlib>

#include "plugin_internal.h"

// Holds a feature's rank, links it to its plug-in, tests the plug-in's version and loads the
// plug-in on demand, with helpers for lists of features. tlx_plugin_feature_load works on the
// feature object itself: it has the plug-in loaded, then looks at the feature's loaded flag again
// to see whether the module still provides it. The plug-in and a loaded feature are returned as
// new references, while the plug-in name stays owned by the feature. Copied lists hold a reference
// for each item, which tlx_plugin_feature_list_free gives back.
G_DEFINE_ABSTRACT_TYPE(TlxPluginFeature, tlx_plugin_feature, TLX_TYPE_OBJECT)

namespace {

void tlx_plugin_feature_finalize(GObject *object) {
  g_free(TLX_PLUGIN_FEATURE(object)->plugin_name);
  G_OBJECT_CLASS(tlx_plugin_feature_parent_class)->finalize(object);
}

// Reads "major[.minor[.micro]]": a missing minor or micro number counts as
// 0 (so "1.2" is 1.2.0), anything after a third dot is ignored. FALSE
// unless the text starts with decimal numbers in that form.
gboolean parse_version(const gchar *text, guint numbers[3]) {
  if (text == nullptr) {
    return FALSE;
  }
  numbers[0] = numbers[1] = numbers[2] = 0;
  const gchar *p = text;
  for (int i = 0; i < 3; ++i) {
    // The digit test is needed because g_ascii_strtoull would skip leading blanks and accept a
    // sign. It also refuses an empty part, so "1." and "1..2" fail.
    if (!g_ascii_isdigit(*p)) {
      return FALSE;
    }
    gchar *end = nullptr;
    errno = 0;
    guint64 value = g_ascii_strtoull(p, &end, 10);
    // errno catches numbers beyond 64 bits and the comparison those beyond a guint, so the cast
    // below can't cut a value short.
    if (errno != 0 || value > G_MAXUINT) {
      return FALSE;
    }
    numbers[i] = static_cast<guint>(value);
    p = end;
    if (*p == '\0') {
      return TRUE;
    }
    if (*p != '.') {
      return FALSE;
    }
    ++p;
  }
  return TRUE;
}

}  // namespace

static void tlx_plugin_feature_class_init(TlxPluginFeatureClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_plugin_feature_finalize;
}

static void tlx_plugin_feature_init(TlxPluginFeature * /*feature*/) {}

// Rank and loaded state are read without the registry lock (sorting, the
// fast path of loading) while a plug-in loading on another thread sets them.
guint tlx_plugin_feature_get_rank(TlxPluginFeature *feature) {
  g_return_val_if_fail(TLX_IS_PLUGIN_FEATURE(feature), TLX_RANK_NONE);
  return g_atomic_int_get(&feature->rank);
}

void tlx_plugin_feature_set_rank(TlxPluginFeature *feature, guint rank) {
  g_return_if_fail(TLX_IS_PLUGIN_FEATURE(feature));
  g_atomic_int_set(&feature->rank, rank);
}

void _tlx_plugin_feature_set_loaded(TlxPluginFeature *feature) {
  g_atomic_int_set(&feature->loaded, TRUE);
}

const gchar *tlx_plugin_feature_get_plugin_name(TlxPluginFeature *feature) {
  g_return_val_if_fail(TLX_IS_PLUGIN_FEATURE(feature), nullptr);
  return feature->plugin_name;
}

TlxPlugin *tlx_plugin_feature_get_plugin(TlxPluginFeature *feature) {
  g_return_val_if_fail(TLX_IS_PLUGIN_FEATURE(feature), nullptr);
  return feature->plugin != nullptr ? TLX_PLUGIN(tlx_object_ref(feature->plugin)) : nullptr;
}

// The first number that differs decides. For plug-in version 1.10.0 and a wanted 1.9.5 the majors
// are equal and 10 > 9 gives TRUE, whatever the micro numbers are. Equal versions pass; a feature
// without a plug-in, or with a version parse_version refuses, fails.
gboolean tlx_plugin_feature_check_version(TlxPluginFeature *feature, guint min_major, guint min_minor,
                                          guint min_micro) {
  g_return_val_if_fail(TLX_IS_PLUGIN_FEATURE(feature), FALSE);
  if (feature->plugin == nullptr) {
    return FALSE;
  }
  guint have[3] = {0, 0, 0};
  if (!parse_version(tlx_plugin_get_version(feature->plugin), have)) {
    return FALSE;
  }
  const guint want[3] = {min_major, min_minor, min_micro};
  for (int i = 0; i < 3; ++i) {
    if (have[i] != want[i]) {
      return have[i] > want[i];
    }
  }
  return TRUE;
}

TlxPluginFeature *tlx_plugin_feature_load(TlxPluginFeature *feature) {
  g_return_val_if_fail(TLX_IS_PLUGIN_FEATURE(feature), nullptr);
  if (g_atomic_int_get(&feature->loaded)) {
    return TLX_PLUGIN_FEATURE(tlx_object_ref(feature));
  }
  if (feature->plugin == nullptr) {
    return nullptr;
  }
  g_autoptr(TlxPlugin) plugin = tlx_plugin_load(feature->plugin);
  if (plugin == nullptr) {
    return nullptr;
  }
  // Loading updates the registry's feature objects in place, so the one
  // asked about is now loaded unless the module no longer registers it.
  if (!g_atomic_int_get(&feature->loaded)) {
    TLX_DEBUG("plug-in %s no longer provides feature %s", feature->plugin_name, TLX_OBJECT_NAME(feature));
    return nullptr;
  }
  return TLX_PLUGIN_FEATURE(tlx_object_ref(feature));
}

void tlx_plugin_feature_list_free(GList *list) {
  g_list_free_full(list, tlx_object_unref);
}

GList *tlx_plugin_feature_list_copy(GList *list) {
  return _tlx_object_list_copy(list);
}

GList *_tlx_object_list_copy(GList *list) {
  auto copy_reference = [](gconstpointer object, gpointer) -> gpointer {
    return tlx_object_ref(const_cast<gpointer>(object));
  };
  return g_list_copy_deep(list, copy_reference, nullptr);
}

gint tlx_plugin_feature_rank_compare_func(gconstpointer p1, gconstpointer p2) {
  auto *f1 = static_cast<TlxPluginFeature *>(const_cast<gpointer>(p1));
  auto *f2 = static_cast<TlxPluginFeature *>(const_cast<gpointer>(p2));
  guint rank1 = tlx_plugin_feature_get_rank(f1);
  guint rank2 = tlx_plugin_feature_get_rank(f2);
  if (rank1 != rank2) {
    return rank2 > rank1 ? 1 : -1;
  }
  return g_strcmp0(TLX_OBJECT_NAME(f1), TLX_OBJECT_NAME(f2));
}
