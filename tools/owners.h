// Scope owners for the framework types whose headers declare none, so that
// g_autoptr works for every reference the tools hold.
#pragma once

#include <glib.h>
#include <tlx/context.h>
#include <tlx/plugin.h>
#include <tlx/pluginfeature.h>
#include <tlx/toc.h>

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxToc, tlx_toc_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxContext, tlx_context_unref)

// The registry's lists hold a reference on each entry; these free both.
using PluginList = GList *;
using FeatureList = GList *;
G_DEFINE_AUTO_CLEANUP_FREE_FUNC(PluginList, tlx_plugin_list_free, nullptr)
G_DEFINE_AUTO_CLEANUP_FREE_FUNC(FeatureList, tlx_plugin_feature_list_free, nullptr)

// A list of strings the holder owns, each freed with the list.
inline void tlx_string_list_free(GList *list) { g_list_free_full(list, g_free); }
using StringList = GList *;
G_DEFINE_AUTO_CLEANUP_FREE_FUNC(StringList, tlx_string_list_free, nullptr)
