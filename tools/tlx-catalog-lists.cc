// tlx-catalog's registry lists (features, blacklist, URI handlers), the
// type-finder and tracer pages, and the plug-in status and feature summary.
#include <glib.h>
#include <glib/gi18n-lib.h>

#include <cstring>

#include "owners.h"
#include "tlx-catalog.h"

namespace tlx::catalog {
namespace {

// Bit tested in a plug-in's object flags by is_blacklisted.
constexpr guint32 kBlacklisted = 0x20;

bool is_blacklisted(TlxPlugin *plugin) {
  return (TLX_OBJECT_FLAGS(plugin) & kBlacklisted) != 0;
}

// g_list_sort relinks the nodes and may return a different head, so callers must go on with the
// returned list. They also own it, and release it through g_auto(PluginList).
GList *sorted_plugins(CatalogState &state) {
  GList *plugins = tlx_registry_get_plugin_list(tlx_registry_get());
  return state.sort_by_name ? g_list_sort(plugins, sort_plugins) : plugins;
}

// Looks the features up by the plug-in's name and keeps registry order unless sorting is asked
// for. The caller owns the list, as with sorted_plugins.
GList *sorted_features(CatalogState &state, TlxPlugin *plugin) {
  GList *features = tlx_registry_get_feature_list_by_plugin(tlx_registry_get(), tlx_plugin_get_name(plugin));
  return state.sort_by_name ? g_list_sort(features, sort_features) : features;
}

// Each extension "%s%s%s%s" with ", " from the second on.
void print_extensions(CatalogState &state, const gchar *const *extensions) {
  // The array must be non-null and end with a null entry, so callers test the pointer first. For
  // {"mp3", "mpga"} this prints "mp3, mpga" without a line end, which the caller adds.
  for (int i = 0; extensions[i] != nullptr; ++i) {
    g_print("%s%s%s%s", i > 0 ? ", " : "", reset(state), extensions[i], reset(state));
  }
}

// Each piece must occur somewhere in klass, in any order: "Encoder" and "Video" both match
// "Codec/Encoder/Video". An element without klass fails on the first piece, while an empty piece
// list lets every element through.
bool klass_matches(TlxElementFactory *factory, gchar **pieces) {
  const gchar *klass = tlx_element_factory_get_metadata(factory, "klass");
  for (gchar **piece = pieces; *piece != nullptr; ++piece) {
    if (klass == nullptr || strstr(klass, *piece) == nullptr) {
      return false;
    }
  }
  return true;
}

// The type filter and print_all apply to element factories. Once either is set, other kinds of
// feature print nothing, because they have no klass to compare and no full page here.
void print_list_entry(CatalogState &state, TlxPlugin *plugin, TlxPluginFeature *feature, bool print_all,
                      gchar **types) {
  const gchar *plugin_name = tlx_plugin_get_name(plugin);
  if (TLX_IS_ELEMENT_FACTORY(feature)) {
    auto *factory = TLX_ELEMENT_FACTORY(feature);
    // The filter comes before print_all, so a full listing restricted by type shows just the
    // matching elements.
    if (types != nullptr && !klass_matches(factory, types)) {
      return;
    }
    if (print_all) {
      print_element_info(state, feature, true);
      return;
    }
    g_print("%s%s%s:  %s%s%s: %s%s%s\n", label(state), plugin_name, reset(state), name_color(state),
            TLX_OBJECT_NAME(feature), reset(state), reset(state),
            tlx_element_factory_get_metadata(factory, "long-name"), reset(state));
    return;
  }
  if (types != nullptr || print_all) {
    return;
  }
  if (TLX_IS_TYPE_FIND_FACTORY(feature)) {
    const gchar *const *extensions = tlx_type_find_factory_get_extensions(TLX_TYPE_FIND_FACTORY(feature));
    g_print("%s%s%s: %s%s%s: ", label(state), plugin_name, reset(state), name_color(state), TLX_OBJECT_NAME(feature),
            reset(state));
    // A type finder may have no extension array at all, and print_extensions would dereference the
    // null pointer.
    if (extensions != nullptr) {
      print_extensions(state, extensions);
      g_print("\n");
    } else {
      g_print("%sno extensions%s\n", reset(state), reset(state));
    }
    return;
  }
  print_indented(state, "%s%s%s:  %s%s%s (%s%s%s)\n", label(state), plugin_name, reset(state), name_color(state),
                 TLX_OBJECT_NAME(feature), reset(state), reset(state), G_OBJECT_TYPE_NAME(feature), reset(state));
}

gchar **split_types(const char *types) {
  // Null means "no filter" and is passed on as null, which print_list_entry tells apart from an
  // array of pieces.
  if (types == nullptr) {
    return nullptr;
  }
  gchar **pieces = g_strsplit(types, "/", -1);
  // klass_matches compares case-sensitively, so the first letter of each piece is raised:
  // "decoder/audio" becomes "Decoder" and "Audio". An empty piece, as in "audio//decoder", holds
  // just its terminator, which g_ascii_toupper leaves unchanged. The caller frees the array.
  for (gchar **piece = pieces; *piece != nullptr; ++piece) {
    (*piece)[0] = g_ascii_toupper((*piece)[0]);
  }
  return pieces;
}

// The handler interface is queried on an instance, so the feature is loaded and an element is
// created merely to be asked. Both failures print a line and return, which lets
// print_all_uri_handlers carry on with the next feature.
void print_uri_handler_line(CatalogState &state, TlxPlugin *plugin, TlxPluginFeature *feature) {
  g_autoptr(TlxPluginFeature) loaded = tlx_plugin_feature_load(feature);
  if (loaded == nullptr) {
    g_print("element plugin %s couldn't be loaded\n", tlx_plugin_get_name(plugin));
    return;
  }
  g_autoptr(TlxElement) element = tlx_element_factory_create(TLX_ELEMENT_FACTORY(loaded), nullptr);
  if (element == nullptr) {
    g_print("couldn't construct element for %s for some reason\n", TLX_OBJECT_NAME(feature));
    return;
  }
  // A new element starts with a floating reference. Sinking it makes that reference one this
  // function owns, which g_autoptr drops at the end of the scope.
  tlx_object_ref_sink(element);
  if (TLX_IS_URI_HANDLER(element)) {
    TlxURIType uri_type = tlx_uri_handler_get_uri_type(TLX_URI_HANDLER(element));
    const char *direction = uri_type == TLX_URI_SINK ? "write" : uri_type == TLX_URI_SRC ? "read" : "unknown";
    g_print("%s%s%s (%s%s%s, %srank %u%s): ", name_color(state), TLX_OBJECT_NAME(loaded), reset(state), tree(state),
            direction, reset(state), value_color(state), tlx_plugin_feature_get_rank(loaded), reset(state));
    const gchar *const *protocols = tlx_uri_handler_get_protocols(TLX_URI_HANDLER(element));
    // A handler may report no protocol array. Its line is then ended right after the colon.
    for (int i = 0; protocols != nullptr && protocols[i] != nullptr; ++i) {
      g_print("%s%s%s%s", i > 0 ? ", " : "", heading(state), protocols[i], reset(state));
    }
    g_print("\n");
  }
}

}  // namespace

// The totals describe the registry, not the lines printed. Blacklisted plug-ins count as plug-ins
// but their features don't, and a feature counts even if the type filter hides it. With three
// plug-ins, one of them blacklisted and the others holding 4 and 6 features, the summary reads "3
// plugins (1 blacklist entry not shown), 10 features".
void print_element_list(CatalogState &state, bool print_all, const char *types) {
  g_auto(GStrv) pieces = split_types(types);
  int plugin_count = 0;
  int blacklist_count = 0;
  int feature_count = 0;
  g_auto(PluginList) plugins = sorted_plugins(state);
  for (GList *p = plugins; p != nullptr; p = p->next) {
    auto *plugin = TLX_PLUGIN(p->data);
    ++plugin_count;
    if (is_blacklisted(plugin)) {
      ++blacklist_count;
      // Skipped before the feature list is fetched, so nothing of a blacklisted plug-in reaches
      // feature_count.
      continue;
    }
    g_auto(FeatureList) features = sorted_features(state, plugin);
    for (GList *f = features; f != nullptr; f = f->next) {
      // An entry without data is left out of the count too, and must not reach print_list_entry,
      // which reads the object's name.
      if (f->data == nullptr) {
        continue;
      }
      ++feature_count;
      print_list_entry(state, plugin, TLX_PLUGIN_FEATURE(f->data), print_all, pieces);
    }
  }

  g_print("\n");
  g_print(_("%sTotal count%s: %s"), label(state), reset(state), reset(state));
  // The count is passed twice: ngettext picks the singular or plural form with the first, and the
  // second fills the %d.
  g_print(ngettext("%d plugin", "%d plugins", plugin_count), plugin_count);
  if (blacklist_count > 0) {
    g_print(" (");
    g_print(ngettext("%d blacklist entry", "%d blacklist entries", blacklist_count), blacklist_count);
    g_print(" not shown)");
  }
  g_print("%s, %s", reset(state), reset(state));
  g_print(ngettext("%d feature", "%d features", feature_count), feature_count);
  g_print("%s\n", reset(state));
}

// Walks the same plug-in list as print_element_list but keeps what that one skips. The total is
// printed even when it is zero.
void print_blacklist(CatalogState &state) {
  int count = 0;
  g_print("%s%s%s\n", heading(state), _("Blacklisted files:"), reset(state));
  g_auto(PluginList) plugins = sorted_plugins(state);
  for (GList *p = plugins; p != nullptr; p = p->next) {
    auto *plugin = TLX_PLUGIN(p->data);
    if (is_blacklisted(plugin)) {
      g_print("  %s\n", tlx_plugin_get_name(plugin));
      ++count;
    }
  }
  g_print("\n");
  g_print(_("%sTotal count%s: %s"), label(state), reset(state), reset(state));
  g_print(ngettext("%d blacklisted file", "%d blacklisted files", count), count);
  g_print("%s\n", reset(state));
}

void print_all_uri_handlers(CatalogState &state) {
  g_auto(PluginList) plugins = sorted_plugins(state);
  for (GList *p = plugins; p != nullptr; p = p->next) {
    auto *plugin = TLX_PLUGIN(p->data);
    g_auto(FeatureList) features = sorted_features(state, plugin);
    for (GList *f = features; f != nullptr; f = f->next) {
      // print_uri_handler_line casts its feature to an element factory and instantiates it, so
      // other kinds must be filtered out here.
      if (TLX_IS_ELEMENT_FACTORY(f->data)) {
        print_uri_handler_line(state, plugin, TLX_PLUGIN_FEATURE(f->data));
      }
    }
  }
}

// Returns 0 on success and -1 if the feature can't be loaded. That exit lies before
// set_line_prefix, so a failure leaves no prefix behind for later output.
int print_typefind_info(CatalogState &state, TlxPluginFeature *feature, bool print_names) {
  g_autoptr(TlxPluginFeature) loaded = tlx_plugin_feature_load(feature);
  if (loaded == nullptr) {
    g_print("%stypefind plugin couldn't be loaded%s\n", reset(state), reset(state));
    return -1;
  }
  auto *factory = TLX_TYPE_FIND_FACTORY(loaded);
  char rank_buffer[kRankNameSize];
  // The rank is shown as a name and as a signed number. A rank of 200 lies 56 below primary and 72
  // above secondary, so the line reads "primary - 56 (200)".
  guint rank = tlx_plugin_feature_get_rank(loaded);
  set_line_prefix(state, print_names, TLX_OBJECT_NAME(loaded));
  print_indented(state, "%sFactory Details%s:\n", heading(state), reset(state));
  print_indented(state, "  %s%-25s%s%s (%d)%s\n", label(state), "Rank", reset(state), get_rank_name(rank_buffer, rank),
                 static_cast<gint>(rank), reset(state));
  print_indented(state, "  %s%-25s%s%s%s\n", label(state), "Name", reset(state), TLX_OBJECT_NAME(loaded), reset(state));
  if (TlxCaps *caps = tlx_type_find_factory_get_caps(factory)) {
    g_autofree gchar *text = tlx_caps_to_string(caps);
    print_indented(state, "  %s%-25s%s%s%s\n", label(state), "Caps", reset(state), text, reset(state));
  }
  if (const gchar *const *extensions = tlx_type_find_factory_get_extensions(factory)) {
    print_indented(state, "  %s%-25s%s", label(state), "Extensions", reset(state));
    print_extensions(state, extensions);
    print_indented(state, "\n");
  }
  print_indented(state, "\n");
  // The plug-in reference is owned by this block and released at its end. A feature without a
  // plug-in just leaves that section out.
  if (g_autoptr(TlxPlugin) plugin = tlx_plugin_feature_get_plugin(loaded)) {
    print_plugin_info(state, plugin);
  }
  clear_line_prefix(state);
  return 0;
}

int print_tracer_info(CatalogState &state, TlxPluginFeature *feature, bool print_names) {
  g_autoptr(TlxPluginFeature) loaded = tlx_plugin_feature_load(feature);
  if (loaded == nullptr) {
    g_print("%stracer plugin couldn't be loaded%s\n", reset(state), reset(state));
    return -1;
  }
  // The type is 0 if the factory has none to give, and g_object_new can't build an abstract type.
  // Both cases leave tracer null and share the failure message below.
  GType type = tlx_tracer_factory_get_tracer_type(TLX_TRACER_FACTORY(loaded));
  g_autoptr(TlxObject) tracer =
      type != 0 && !G_TYPE_IS_ABSTRACT(type) ? static_cast<TlxObject *>(g_object_new(type, nullptr)) : nullptr;
  if (tracer == nullptr) {
    g_print("%scouldn't construct tracer for some reason%s\n", reset(state), reset(state));
    return -1;
  }
  tlx_object_ref_sink(tracer);
  // Set only now that both failing exits are past; clear_line_prefix at the end is its
  // counterpart.
  set_line_prefix(state, print_names, TLX_OBJECT_NAME(loaded));
  print_indented(state, "%sFactory Details%s:\n", heading(state), reset(state));
  print_indented(state, "  %s%-25s%s%s%s\n", label(state), "Name", reset(state), TLX_OBJECT_NAME(loaded), reset(state));
  print_indented(state, "\n");
  if (g_autoptr(TlxPlugin) plugin = tlx_plugin_feature_get_plugin(loaded)) {
    print_plugin_info(state, plugin);
  }
  int maxlevel = 0;
  print_hierarchy(state, type, 0, &maxlevel);
  print_interfaces(state, type);
  // The properties are read from the live object, so the values shown are those of a freshly built
  // tracer. Because the object is a tracer, its "params" property is left out of the list.
  print_object_properties_info(state, G_OBJECT(tracer), G_OBJECT_GET_CLASS(tracer), "Tracer Properties");
  print_indented(state,
                 "\n%sNOTE: those properties can be set using the `TLX_TRACERS` environment variable as follow:%s\n\n"
                 "    $ %sTLX_TRACERS%s=\"%s%s%s(%sproperty1-name%s=value1,%sproperty2-name%s=value2));....\"",
                 heading(state), reset(state), name_color(state), reset(state), heading(state), TLX_OBJECT_NAME(loaded),
                 reset(state), label(state), reset(state), label(state), reset(state));
  clear_line_prefix(state);
  return 0;
}

// One loop serves the three sorts of note. The table pairs the getter with its colour and word, so
// the order of the rows is the order of the output: infos, warnings, errors.
void print_plugin_status(CatalogState &state, TlxPlugin *plugin) {
  struct Kind {
    gchar **(*get)(TlxPlugin *);
    const char *color;
    const char *word;
  } kinds[] = {
      {tlx_plugin_get_status_infos, name_color(state), "Info"},
      {tlx_plugin_get_status_warnings, heading(state), "Warning"},
      {tlx_plugin_get_status_errors, error_color(state), "Error"},
  };
  push_indent(state);
  for (const Kind &kind : kinds) {
    g_auto(GStrv) notes = kind.get(plugin);
    // A getter may return null for a plug-in without notes of that sort, so the array is tested
    // before its first entry. g_auto frees the array and its strings after each round.
    for (gchar **note = notes; note != nullptr && *note != nullptr; ++note) {
      print_indented(state, "%s%s:%s %s\n\n", kind.color, kind.word, reset(state), *note);
    }
  }
  pop_indent(state);
}

// Each feature adds one to the total and one to exactly one kind, so the kinds sum to the total.
// The kinds are tested in turn, and whatever matches none of them is counted under "other
// objects".
void print_plugin_features(CatalogState &state, TlxPlugin *plugin) {
  int features = 0, elements = 0, typefinders = 0, providers = 0, tracers = 0, others = 0;
  g_auto(FeatureList) list = sorted_features(state, plugin);
  for (GList *l = list; l != nullptr; l = l->next) {
    ++features;
    auto *feature = TLX_PLUGIN_FEATURE(l->data);
    // Borrowed from the feature, which the list keeps alive until the function ends.
    const gchar *name = TLX_OBJECT_NAME(feature);
    if (TLX_IS_ELEMENT_FACTORY(feature)) {
      ++elements;
      print_indented(state, "  %s%s%s: %s%s%s\n", name_color(state), name, reset(state), reset(state),
                     tlx_element_factory_get_metadata(TLX_ELEMENT_FACTORY(feature), "long-name"), reset(state));
    } else if (TLX_IS_DEVICE_PROVIDER_FACTORY(feature)) {
      ++providers;
      print_indented(state, "  %s%s%s: %s%s%s\n", name_color(state), name, reset(state), reset(state),
                     tlx_device_provider_factory_get_metadata(TLX_DEVICE_PROVIDER_FACTORY(feature), "long-name"),
                     reset(state));
    } else if (TLX_IS_TYPE_FIND_FACTORY(feature)) {
      ++typefinders;
      const gchar *const *extensions = tlx_type_find_factory_get_extensions(TLX_TYPE_FIND_FACTORY(feature));
      if (extensions != nullptr) {
        g_print("  %s%s%s: ", name_color(state), name, reset(state));
        print_extensions(state, extensions);
        g_print("\n");
      } else {
        g_print("  %s%s%s: %sno extensions%s\n", name_color(state), name, reset(state), reset(state), reset(state));
      }
    } else {
      // Tracers and unknown kinds print the same line, with the GType name in brackets, and differ
      // only in the counter they raise.
      if (TLX_IS_TRACER_FACTORY(feature)) {
        ++tracers;
      } else {
        ++others;
      }
      print_indented(state, "  %s%s%s (%s%s%s)\n", name_color(state), name, reset(state), name_color(state),
                     G_OBJECT_TYPE_NAME(feature), reset(state));
    }
  }
  print_indented(state, "\n");
  print_indented(state, "  %s%d features%s:\n", heading(state), features, reset(state));
  // The formats take the same five arguments in the same order, which is what lets one call below
  // print any row; a new row must keep to that.
  struct Count {
    int count;
    const char *format;
  } counts[] = {
      {elements, "  %s+--%s %s%d elements%s\n"},       {typefinders, "  %s+--%s %s%d typefinders%s\n"},
      {providers, "  %s+--%s %s%d device providers%s\n"}, {tracers, "  %s+--%s %s%d tracers%s\n"},
      {others, "  %s+--%s %s%d other objects%s\n"},
  };
  for (const Count &c : counts) {
    // Kinds with no features are left out: 5 elements and 1 tracer give the total of 6 and two
    // branches.
    if (c.count > 0) {
      print_indented(state, c.format, tree(state), reset(state), label(state), c.count, reset(state));
    }
  }
  print_indented(state, "\n");
}

}  // namespace tlx::catalog
