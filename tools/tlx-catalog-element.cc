// tlx-catalog's element page: factory and plug-in details, type hierarchy,
// interfaces, flags, pad templates, clocking, URI handling, pads, and after
// the properties and signals the children and presets.
#include <glib.h>
#include <glib/gi18n-lib.h>

#include <cstring>

#include "owners.h"
#include "tlx-catalog.h"

namespace tlx::catalog {
namespace {

// Documentation settings of the build: the source modules documented at
// the documentation site, the origin suffix of plug-ins documented there,
// and the site's base address.
constexpr const char *kDocumentedSources[] = {TLX_CATALOG_DOC_SOURCES};
// Compared with the end of a plug-in's origin in is_documented. An empty string turns that
// comparison off, leaving the source module list as the only test.
constexpr const char *kDocumentedOriginSuffix = TLX_CATALOG_DOC_ORIGIN_SUFFIX;
// Written without a closing slash, because the formats that use it put "/" between the base and
// the plug-in name.
constexpr const char *kDocumentationBase = TLX_CATALOG_DOC_BASE;

// Pairs one bit of an object's flag word with the label printed for it. Entries are tested
// independently, so an element can show several labels or none.
struct ElementFlag {
  guint32 bit;
  const char *name;
};
// Output follows table order, not the order in which flags were set. A flag word of 0x60 holds
// 0x20 and 0x40, so it prints SINK and then SOURCE. Bits outside the table are ignored without a
// message.
constexpr ElementFlag kElementFlags[] = {
    {0x10, "LOCKED_STATE"},  {0x20, "SINK"},           {0x40, "SOURCE"},
    {0x80, "PROVIDE_CLOCK"}, {0x100, "REQUIRE_CLOCK"}, {0x200, "REQUIRE_INDEXABLE"},
};
// These two masks repeat the REQUIRE_CLOCK and PROVIDE_CLOCK bits of the table above, so that
// print_clocking_info can test them by name. A change to either place has to be made in both, or
// the flag list and the clocking section will disagree.
constexpr guint32 kRequireClock = 0x100;
constexpr guint32 kProvideClock = 0x80;

// A plug-in counts as documented if its source module equals a listed one exactly, or failing that
// if its origin ends in the configured suffix. Both print_plugin_info and
// print_factory_details_info rely on this answer, and both need a non-null plug-in to ask.
bool is_documented(TlxPlugin *plugin) {
  const gchar *source = tlx_plugin_get_source(plugin);
  for (const char *documented : kDocumentedSources) {
    // g_strcmp0 accepts null, so a plug-in without a source module simply matches nothing here and
    // falls through to the origin test.
    if (g_strcmp0(source, documented) == 0) {
      return true;
    }
  }
  const gchar *origin = tlx_plugin_get_origin(plugin);
  // The test for an empty suffix is needed because every string ends in the empty string. Without
  // it, each plug-in that has an origin would count as documented.
  return origin != nullptr && kDocumentedOriginSuffix[0] != '\0' && g_str_has_suffix(origin, kDocumentedOriginSuffix);
}

void print_documentation_line(CatalogState &state, TlxElementFactory *factory, TlxPlugin *plugin) {
  g_auto(FeatureList) features = tlx_registry_get_feature_list_by_plugin(tlx_registry_get(), tlx_plugin_get_name(plugin));
  const char *format = g_list_length(features) == 1 ? "%s%-25s%s%s%s/%s/#%s-page%s\n" : "%s%-25s%s%s%s/%s/%s.html%s\n";
  print_indented(state, format, label(state), "Documentation", reset(state), reset(state), kDocumentationBase,
                 tlx_plugin_get_name(plugin), TLX_OBJECT_NAME(factory), reset(state));
}

void print_factory_details_info(CatalogState &state, TlxElementFactory *factory, TlxPlugin *plugin) {
  char rank_buffer[kRankNameSize];
  guint rank = tlx_plugin_feature_get_rank(TLX_PLUGIN_FEATURE(factory));
  print_indented(state, "%sFactory Details:%s\n", heading(state), reset(state));
  push_indent(state);
  print_indented(state, "%s%-25s%s%s (%d)%s\n", label(state), "Rank", reset(state), get_rank_name(rank_buffer, rank),
                 static_cast<gint>(rank), reset(state));
  bool has_doc_uri = false;
  g_auto(GStrv) keys = tlx_element_factory_get_metadata_keys(factory);
  for (gchar **key = keys; key != nullptr && *key != nullptr; ++key) {
    const gchar *value = tlx_element_factory_get_metadata(factory, *key);
    if (strcmp(*key, "doc-uri") == 0) {
      has_doc_uri = true;
    }
    g_autofree gchar *key_text = g_strdup(*key);
    key_text[0] = g_ascii_toupper(key_text[0]);
    print_indented(state, "%s%-25s%s%s%s\n", label(state), key_text, reset(state), value, reset(state));
  }
  if (!has_doc_uri && plugin != nullptr && !tlx_element_factory_get_skip_documentation(factory) &&
      is_documented(plugin)) {
    print_documentation_line(state, factory, plugin);
  }
  pop_indent(state);
  print_indented(state, "\n");
}

void print_element_flag_info(CatalogState &state, TlxElement *element) {
  print_indented(state, _("%sElement Flags%s:\n"), heading(state), reset(state));
  push_indent(state);
  for (const ElementFlag &flag : kElementFlags) {
    if ((TLX_OBJECT_FLAGS(element) & flag.bit) != 0) {
      print_indented(state, "- %s%s%s\n", name_color(state), flag.name, reset(state));
    }
  }
  pop_indent(state);
  print_indented(state, "\n");
}

void print_pad_template_type(CatalogState &state, TlxElement *element, const TlxStaticPadTemplate *templ) {
  TlxPadTemplate *class_templ =
      tlx_element_class_get_pad_template(TLX_ELEMENT_GET_CLASS(element), templ->name_template);
  if (class_templ == nullptr || class_templ->pad_type == G_TYPE_NONE || class_templ->pad_type == TLX_TYPE_PAD) {
    return;
  }
  g_autoptr(GTypeClass) pad_class = static_cast<GTypeClass *>(g_type_class_ref(class_templ->pad_type));
  print_indented(state, "%sType%s: %s%s%s\n", label(state), reset(state), name_color(state),
                 g_type_name(class_templ->pad_type), reset(state));
  print_object_properties_info(state, nullptr, G_OBJECT_CLASS(pad_class), "Pad Properties");
}

void print_one_pad_template(CatalogState &state, TlxElement *element, TlxStaticPadTemplate *templ) {
  const char *kind = templ->direction == TLX_PAD_SRC    ? "%sSRC template%s: %s'%s'%s\n"
                     : templ->direction == TLX_PAD_SINK ? "%sSINK template%s: %s'%s'%s\n"
                                                        : "%sUNKNOWN template%s: %s'%s'%s\n";
  print_indented(state, kind, label(state), reset(state), reset(state), templ->name_template, reset(state));
  push_indent(state);
  const char *presence = templ->presence == TLX_PAD_ALWAYS      ? "%sAvailability%s: %sAlways%s\n"
                         : templ->presence == TLX_PAD_SOMETIMES ? "%sAvailability%s: %sSometimes%s\n"
                         : templ->presence == TLX_PAD_REQUEST   ? "%sAvailability%s: %sOn request%s\n"
                                                                : "%sAvailability%s: %sUNKNOWN%s\n";
  print_indented(state, presence, label(state), reset(state), reset(state), reset(state));
  if (templ->static_caps.string != nullptr) {
    g_autoptr(TlxCaps) caps = tlx_static_caps_get(&templ->static_caps);
    print_indented(state, "%sCapabilities%s:\n", label(state), reset(state));
    push_indent(state);
    print_caps(state, caps, "", "");
    pop_indent(state);
  }
  print_pad_template_type(state, element, templ);
  pop_indent(state);
}

void print_pad_templates_info(CatalogState &state, TlxElement *element, TlxElementFactory *factory) {
  print_indented(state, "%sPad Templates%s:\n", heading(state), reset(state));
  push_indent(state);
  if (tlx_element_factory_get_num_pad_templates(factory) == 0) {
    print_indented(state, "%snone%s\n", reset(state), reset(state));
    pop_indent(state);
    return;
  }
  g_autoptr(GList) templates = g_list_sort(
      g_list_copy(const_cast<GList *>(tlx_element_factory_get_static_pad_templates(factory))), sort_static_pad_templates);
  for (GList *l = templates; l != nullptr; l = l->next) {
    print_one_pad_template(state, element, static_cast<TlxStaticPadTemplate *>(l->data));
    if (l->next != nullptr) {
      print_indented(state, "\n");
    }
  }
  pop_indent(state);
}

void print_clocking_info(CatalogState &state, TlxElement *element) {
  guint32 flags = TLX_OBJECT_FLAGS(element);
  bool requires_clock = (flags & kRequireClock) != 0;
  bool provides_clock = (flags & kProvideClock) != 0;
  if (!requires_clock && !provides_clock) {
    print_indented(state, "\n");
    print_indented(state, "%sElement has no clocking capabilities.%s\n", reset(state), reset(state));
    return;
  }
  print_indented(state, "\n");
  print_indented(state, "%sClocking Interaction%s:\n", label(state), reset(state));
  push_indent(state);
  if (requires_clock) {
    print_indented(state, "%selement requires a clock%s\n", reset(state), reset(state));
  }
  if (provides_clock) {
    print_indented(state, "%selement provides a clock%s\n", reset(state), reset(state));
  }
  pop_indent(state);
}

void print_uri_handler_info(CatalogState &state, TlxElement *element) {
  if (!TLX_IS_URI_HANDLER(element)) {
    print_indented(state, "%sElement has no URI handling capabilities.%s\n", reset(state), reset(state));
    return;
  }
  TlxURIType uri_type = tlx_uri_handler_get_uri_type(TLX_URI_HANDLER(element));
  const char *direction = uri_type == TLX_URI_SRC ? "source" : uri_type == TLX_URI_SINK ? "sink" : "unknown";
  const gchar *const *protocols = tlx_uri_handler_get_protocols(TLX_URI_HANDLER(element));
  print_indented(state, "\n");
  print_indented(state, "%sURI handling capabilities:%s\n", heading(state), reset(state));
  push_indent(state);
  print_indented(state, "%sElement can act as %s.%s\n", reset(state), direction, reset(state));
  if (protocols != nullptr && protocols[0] != nullptr) {
    print_indented(state, "%sSupported URI protocols%s:\n", reset(state), reset(state));
    push_indent(state);
    for (const gchar *const *p = protocols; *p != nullptr; ++p) {
      print_indented(state, "%s%s%s\n", value_color(state), *p, reset(state));
    }
    pop_indent(state);
  } else {
    print_indented(state, "%sNo supported URI protocols%s\n", reset(state), reset(state));
  }
  pop_indent(state);
}

void print_pad_info(CatalogState &state, TlxElement *element) {
  print_indented(state, "\n");
  print_indented(state, "%sPads:%s\n", heading(state), reset(state));
  push_indent(state);
  if (element->numpads == 0) {
    print_indented(state, "%snone%s\n", reset(state), reset(state));
  }
  for (GList *l = element->pads; l != nullptr; l = l->next) {
    auto *pad = static_cast<TlxPad *>(l->data);
    TlxPadDirection direction = tlx_pad_get_direction(pad);
    const char *kind = direction == TLX_PAD_SRC    ? "%sSRC%s: %s'%s'%s\n"
                       : direction == TLX_PAD_SINK ? "%sSINK%s: %s'%s'%s\n"
                                                   : "%sUNKNOWN%s: %s'%s'%s\n";
    g_autofree gchar *name = tlx_object_get_name(TLX_OBJECT(pad));
    print_indented(state, kind, label(state), reset(state), reset(state), name, reset(state));
    if (pad->padtemplate != nullptr) {
      push_indent(state);
      print_indented(state, "%sPad Template%s: %s'%s'%s\n", label(state), reset(state), reset(state),
                     pad->padtemplate->name_template, reset(state));
      pop_indent(state);
    }
  }
  pop_indent(state);
}

void print_children_info(CatalogState &state, TlxElement *element) {
  if (!TLX_IS_BIN(element) || TLX_BIN(element)->children == nullptr) {
    return;
  }
  print_indented(state, "\n");
  print_indented(state, "%sChildren%s:\n", heading(state), reset(state));
  for (GList *l = TLX_BIN(element)->children; l != nullptr; l = l->next) {
    print_indented(state, "  %s%s%s\n", name_color(state), TLX_OBJECT_NAME(l->data), reset(state));
  }
}

void print_preset_list(CatalogState &state, TlxElement *element) {
  if (!TLX_IS_PRESET(element)) {
    return;
  }
  g_auto(GStrv) names = tlx_preset_get_preset_names(TLX_PRESET(element));
  if (names == nullptr || names[0] == nullptr) {
    return;
  }
  print_indented(state, "\n");
  print_indented(state, "%sPresets%s:\n", heading(state), reset(state));
  for (gchar **name = names; *name != nullptr; ++name) {
    // A preset name comes from the element's files: an argument, never a format.
    print_indented(state, "  \"%s\"", *name);
    g_autofree gchar *comment = nullptr;
    if (tlx_preset_get_meta(TLX_PRESET(element), *name, "comment", &comment) && comment != nullptr) {
      g_print(": %s", comment);
    }
    g_print("\n");
  }
}

}  // namespace

void print_plugin_info(CatalogState &state, TlxPlugin *plugin) {
  const char *detail = "%s%-25s%s%s%s%s\n";
  const gchar *filename = tlx_plugin_get_filename(plugin);
  print_indented(state, "%sPlugin Details%s:\n", heading(state), reset(state));
  push_indent(state);
  print_indented(state, detail, label(state), "Name", reset(state), reset(state), tlx_plugin_get_name(plugin),
                 reset(state));
  print_indented(state, detail, label(state), "Description", reset(state), reset(state),
                 tlx_plugin_get_description(plugin), reset(state));
  print_indented(state, detail, label(state), "Filename", reset(state), reset(state),
                 filename != nullptr ? filename : "(null)", reset(state));
  print_indented(state, detail, label(state), "Version", reset(state), reset(state), tlx_plugin_get_version(plugin),
                 reset(state));
  print_indented(state, detail, label(state), "License", reset(state), reset(state), tlx_plugin_get_license(plugin),
                 reset(state));
  print_indented(state, detail, label(state), "Source module", reset(state), reset(state),
                 tlx_plugin_get_source(plugin), reset(state));
  if (is_documented(plugin)) {
    print_indented(state, "%s%-25s%s%s%s/%s/%s\n", label(state), "Documentation", reset(state), reset(state),
                   kDocumentationBase, tlx_plugin_get_name(plugin), reset(state));
  }
  const gchar *release = tlx_plugin_get_release_date_string(plugin);
  if (release != nullptr) {
    g_autofree gchar *date = g_strdup(release);
    const char *suffix = "";
    if (gchar *t = strchr(date, 'T')) {
      *t = ' ';
      if (gchar *z = strchr(t, 'Z')) {
        *z = ' ';
      }
      suffix = "(UTC)";
    }
    print_indented(state, "%s%-25s%s%s%s%s%s\n", label(state), "Source release date", reset(state), reset(state), date,
                   suffix, reset(state));
  }
  print_indented(state, detail, label(state), "Binary package", reset(state), reset(state),
                 tlx_plugin_get_package(plugin), reset(state));
  print_indented(state, detail, label(state), "Origin URL", reset(state), reset(state), tlx_plugin_get_origin(plugin),
                 reset(state));
  pop_indent(state);
  print_indented(state, "\n");
}

void print_hierarchy(CatalogState &state, GType type, int level, int *maxlevel) {
  GType parent = g_type_parent(type);
  *maxlevel = *maxlevel + 1;
  level++;
  if (parent != 0) {
    print_hierarchy(state, parent, level, maxlevel);
  }
  int depth = *maxlevel - level;  // distance from the root
  if (state.line_prefix != nullptr) {
    g_print("%s%s%s", name_color(state), state.line_prefix, reset(state));
  }
  for (int i = 1; i < depth; ++i) {
    g_print("      ");
  }
  if (depth > 0) {
    g_print(" %s+----%s", tree(state), reset(state));
  }
  g_print("%s%s%s\n", name_color(state), g_type_name(type), reset(state));
  if (level == 1) {
    print_indented(state, "\n");
  }
}

void print_interfaces(CatalogState &state, GType type) {
  guint count = 0;
  g_autofree GType *interfaces = g_type_interfaces(type, &count);
  if (count == 0) {
    return;
  }
  print_indented(state, _("%sImplemented Interfaces%s:\n"), heading(state), reset(state));
  push_indent(state);
  for (guint i = 0; i < count; ++i) {
    print_indented(state, "%s%s%s\n", name_color(state), g_type_name(interfaces[i]), reset(state));
  }
  pop_indent(state);
  print_indented(state, "\n");
}

int print_element_info(CatalogState &state, TlxPluginFeature *feature, bool print_names) {
  g_autoptr(TlxPluginFeature) loaded = tlx_plugin_feature_load(feature);
  if (loaded == nullptr) {
    g_print("%selement plugin couldn't be loaded%s\n", reset(state), reset(state));
    return -1;
  }
  auto *factory = TLX_ELEMENT_FACTORY(loaded);
  g_autoptr(TlxElement) element = tlx_element_factory_create(factory, nullptr);
  if (element == nullptr) {
    g_print("%scouldn't construct element for some reason%s\n", reset(state), reset(state));
    return -1;
  }
  tlx_object_ref_sink(element);
  set_line_prefix(state, print_names, TLX_OBJECT_NAME(loaded));
  g_autoptr(TlxPlugin) plugin = tlx_plugin_feature_get_plugin(loaded);
  print_factory_details_info(state, factory, plugin);
  if (plugin != nullptr) {
    print_plugin_info(state, plugin);
  }
  int maxlevel = 0;
  print_hierarchy(state, G_OBJECT_TYPE(element), 0, &maxlevel);
  print_interfaces(state, G_OBJECT_TYPE(element));
  print_element_flag_info(state, element);
  print_pad_templates_info(state, element, factory);
  print_clocking_info(state, element);
  print_uri_handler_info(state, element);
  print_pad_info(state, element);
  g_print("\n");
  print_object_properties_info(state, G_OBJECT(element), G_OBJECT_GET_CLASS(element), "Element Properties");
  print_signal_info(state, element);
  print_children_info(state, element);
  print_preset_list(state, element);
  clear_line_prefix(state);
  return 0;
}

}  // namespace tlx::catalog
