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
constexpr const char *kDocumentedOriginSuffix = TLX_CATALOG_DOC_ORIGIN_SUFFIX;
constexpr const char *kDocumentationBase = TLX_CATALOG_DOC_BASE;

struct ElementFlag {
  guint32 bit;
  const char *name;
};
constexpr ElementFlag kElementFlags[] = {
    {0x10, "LOCKED_STATE"},  {0x20, "SINK"},           {0x40, "SOURCE"},
    {0x80, "PROVIDE_CLOCK"}, {0x100, "REQUIRE_CLOCK"}, {0x200, "REQUIRE_INDEXABLE"},
};
constexpr guint32 kRequireClock = 0x100;
constexpr guint32 kProvideClock = 0x80;

bool is_documented(TlxPlugin *plugin) {
  const gchar *source = tlx_plugin_get_source(plugin);
  for (const char *documented : kDocumentedSources) {
    if (g_strcmp0(source, documented) == 0) {
      return true;
    }
  }
  const gchar *origin = tlx_plugin_get_origin(plugin);
  return origin != nullptr && kDocumentedOriginSuffix[0] != '\0' && g_str_has_suffix(origin, kDocumentedOriginSuffix);
}

void print_documentation_line(TlxElementFactory *factory, TlxPlugin *plugin) {
  g_auto(FeatureList) features = tlx_registry_get_feature_list_by_plugin(tlx_registry_get(), tlx_plugin_get_name(plugin));
  const char *format = g_list_length(features) == 1 ? "%s%-25s%s%s%s/%s/#%s-page%s\n" : "%s%-25s%s%s%s/%s/%s.html%s\n";
  print_indented(format, label(), "Documentation", reset(), reset(), kDocumentationBase, tlx_plugin_get_name(plugin),
                 TLX_OBJECT_NAME(factory), reset());
}

void print_factory_details_info(TlxElementFactory *factory, TlxPlugin *plugin) {
  char rank_buffer[kRankNameSize];
  guint rank = tlx_plugin_feature_get_rank(TLX_PLUGIN_FEATURE(factory));
  print_indented("%sFactory Details:%s\n", heading(), reset());
  push_indent();
  print_indented("%s%-25s%s%s (%d)%s\n", label(), "Rank", reset(), get_rank_name(rank_buffer, rank),
                 static_cast<gint>(rank), reset());
  bool has_doc_uri = false;
  g_auto(GStrv) keys = tlx_element_factory_get_metadata_keys(factory);
  for (gchar **key = keys; key != nullptr && *key != nullptr; ++key) {
    const gchar *value = tlx_element_factory_get_metadata(factory, *key);
    if (strcmp(*key, "doc-uri") == 0) {
      has_doc_uri = true;
    }
    g_autofree gchar *key_text = g_strdup(*key);
    key_text[0] = g_ascii_toupper(key_text[0]);
    print_indented("%s%-25s%s%s%s\n", label(), key_text, reset(), value, reset());
  }
  if (!has_doc_uri && plugin != nullptr && !tlx_element_factory_get_skip_documentation(factory) &&
      is_documented(plugin)) {
    print_documentation_line(factory, plugin);
  }
  pop_indent();
  print_indented("\n");
}

void print_element_flag_info(TlxElement *element) {
  print_indented(_("%sElement Flags%s:\n"), heading(), reset());
  push_indent();
  for (const ElementFlag &flag : kElementFlags) {
    if ((TLX_OBJECT_FLAGS(element) & flag.bit) != 0) {
      print_indented("- %s%s%s\n", name_color(), flag.name, reset());
    }
  }
  pop_indent();
  print_indented("\n");
}

void print_pad_template_type(TlxElement *element, const TlxStaticPadTemplate *templ) {
  TlxPadTemplate *class_templ =
      tlx_element_class_get_pad_template(TLX_ELEMENT_GET_CLASS(element), templ->name_template);
  if (class_templ == nullptr || class_templ->pad_type == G_TYPE_NONE || class_templ->pad_type == TLX_TYPE_PAD) {
    return;
  }
  g_autoptr(GTypeClass) pad_class = static_cast<GTypeClass *>(g_type_class_ref(class_templ->pad_type));
  print_indented("%sType%s: %s%s%s\n", label(), reset(), name_color(), g_type_name(class_templ->pad_type), reset());
  print_object_properties_info(nullptr, G_OBJECT_CLASS(pad_class), "Pad Properties");
}

void print_one_pad_template(TlxElement *element, TlxStaticPadTemplate *templ) {
  const char *kind = templ->direction == TLX_PAD_SRC    ? "%sSRC template%s: %s'%s'%s\n"
                     : templ->direction == TLX_PAD_SINK ? "%sSINK template%s: %s'%s'%s\n"
                                                        : "%sUNKNOWN template%s: %s'%s'%s\n";
  print_indented(kind, label(), reset(), reset(), templ->name_template, reset());
  push_indent();
  const char *presence = templ->presence == TLX_PAD_ALWAYS      ? "%sAvailability%s: %sAlways%s\n"
                         : templ->presence == TLX_PAD_SOMETIMES ? "%sAvailability%s: %sSometimes%s\n"
                         : templ->presence == TLX_PAD_REQUEST   ? "%sAvailability%s: %sOn request%s\n"
                                                                : "%sAvailability%s: %sUNKNOWN%s\n";
  print_indented(presence, label(), reset(), reset(), reset());
  if (templ->static_caps.string != nullptr) {
    g_autoptr(TlxCaps) caps = tlx_static_caps_get(&templ->static_caps);
    print_indented("%sCapabilities%s:\n", label(), reset());
    push_indent();
    print_caps(caps, "", "");
    pop_indent();
  }
  print_pad_template_type(element, templ);
  pop_indent();
}

void print_pad_templates_info(TlxElement *element, TlxElementFactory *factory) {
  print_indented("%sPad Templates%s:\n", heading(), reset());
  push_indent();
  if (tlx_element_factory_get_num_pad_templates(factory) == 0) {
    print_indented("%snone%s\n", reset(), reset());
    pop_indent();
    return;
  }
  g_autoptr(GList) templates = g_list_sort(
      g_list_copy(const_cast<GList *>(tlx_element_factory_get_static_pad_templates(factory))), sort_static_pad_templates);
  for (GList *l = templates; l != nullptr; l = l->next) {
    print_one_pad_template(element, static_cast<TlxStaticPadTemplate *>(l->data));
    if (l->next != nullptr) {
      print_indented("\n");
    }
  }
  pop_indent();
}

void print_clocking_info(TlxElement *element) {
  guint32 flags = TLX_OBJECT_FLAGS(element);
  bool requires_clock = (flags & kRequireClock) != 0;
  bool provides_clock = (flags & kProvideClock) != 0;
  if (!requires_clock && !provides_clock) {
    print_indented("\n");
    print_indented("%sElement has no clocking capabilities.%s\n", reset(), reset());
    return;
  }
  print_indented("\n");
  print_indented("%sClocking Interaction%s:\n", label(), reset());
  push_indent();
  if (requires_clock) {
    print_indented("%selement requires a clock%s\n", reset(), reset());
  }
  if (provides_clock) {
    print_indented("%selement provides a clock%s\n", reset(), reset());
  }
  pop_indent();
}

void print_uri_handler_info(TlxElement *element) {
  if (!TLX_IS_URI_HANDLER(element)) {
    print_indented("%sElement has no URI handling capabilities.%s\n", reset(), reset());
    return;
  }
  TlxURIType uri_type = tlx_uri_handler_get_uri_type(TLX_URI_HANDLER(element));
  const char *direction = uri_type == TLX_URI_SRC ? "source" : uri_type == TLX_URI_SINK ? "sink" : "unknown";
  const gchar *const *protocols = tlx_uri_handler_get_protocols(TLX_URI_HANDLER(element));
  print_indented("\n");
  print_indented("%sURI handling capabilities:%s\n", heading(), reset());
  push_indent();
  print_indented("%sElement can act as %s.%s\n", reset(), direction, reset());
  if (protocols != nullptr && protocols[0] != nullptr) {
    print_indented("%sSupported URI protocols%s:\n", reset(), reset());
    push_indent();
    for (const gchar *const *p = protocols; *p != nullptr; ++p) {
      print_indented("%s%s%s\n", value_color(), *p, reset());
    }
    pop_indent();
  } else {
    print_indented("%sNo supported URI protocols%s\n", reset(), reset());
  }
  pop_indent();
}

void print_pad_info(TlxElement *element) {
  print_indented("\n");
  print_indented("%sPads:%s\n", heading(), reset());
  push_indent();
  if (element->numpads == 0) {
    print_indented("%snone%s\n", reset(), reset());
  }
  for (GList *l = element->pads; l != nullptr; l = l->next) {
    auto *pad = static_cast<TlxPad *>(l->data);
    TlxPadDirection direction = tlx_pad_get_direction(pad);
    const char *kind = direction == TLX_PAD_SRC    ? "%sSRC%s: %s'%s'%s\n"
                       : direction == TLX_PAD_SINK ? "%sSINK%s: %s'%s'%s\n"
                                                   : "%sUNKNOWN%s: %s'%s'%s\n";
    g_autofree gchar *name = tlx_object_get_name(TLX_OBJECT(pad));
    print_indented(kind, label(), reset(), reset(), name, reset());
    if (pad->padtemplate != nullptr) {
      push_indent();
      print_indented("%sPad Template%s: %s'%s'%s\n", label(), reset(), reset(), pad->padtemplate->name_template,
                     reset());
      pop_indent();
    }
  }
  pop_indent();
}

void print_children_info(TlxElement *element) {
  if (!TLX_IS_BIN(element) || TLX_BIN(element)->children == nullptr) {
    return;
  }
  print_indented("\n");
  print_indented("%sChildren%s:\n", heading(), reset());
  for (GList *l = TLX_BIN(element)->children; l != nullptr; l = l->next) {
    print_indented("  %s%s%s\n", name_color(), TLX_OBJECT_NAME(l->data), reset());
  }
}

void print_preset_list(TlxElement *element) {
  if (!TLX_IS_PRESET(element)) {
    return;
  }
  g_auto(GStrv) names = tlx_preset_get_preset_names(TLX_PRESET(element));
  if (names == nullptr || names[0] == nullptr) {
    return;
  }
  print_indented("\n");
  print_indented("%sPresets%s:\n", heading(), reset());
  for (gchar **name = names; *name != nullptr; ++name) {
    // A preset name comes from the element's files: an argument, never a format.
    print_indented("  \"%s\"", *name);
    g_autofree gchar *comment = nullptr;
    if (tlx_preset_get_meta(TLX_PRESET(element), *name, "comment", &comment) && comment != nullptr) {
      g_print(": %s", comment);
    }
    g_print("\n");
  }
}

}  // namespace

void print_plugin_info(TlxPlugin *plugin) {
  const char *detail = "%s%-25s%s%s%s%s\n";
  const gchar *filename = tlx_plugin_get_filename(plugin);
  print_indented("%sPlugin Details%s:\n", heading(), reset());
  push_indent();
  print_indented(detail, label(), "Name", reset(), reset(), tlx_plugin_get_name(plugin), reset());
  print_indented(detail, label(), "Description", reset(), reset(), tlx_plugin_get_description(plugin), reset());
  print_indented(detail, label(), "Filename", reset(), reset(), filename != nullptr ? filename : "(null)", reset());
  print_indented(detail, label(), "Version", reset(), reset(), tlx_plugin_get_version(plugin), reset());
  print_indented(detail, label(), "License", reset(), reset(), tlx_plugin_get_license(plugin), reset());
  print_indented(detail, label(), "Source module", reset(), reset(), tlx_plugin_get_source(plugin), reset());
  if (is_documented(plugin)) {
    print_indented("%s%-25s%s%s%s/%s/%s\n", label(), "Documentation", reset(), reset(), kDocumentationBase,
                   tlx_plugin_get_name(plugin), reset());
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
    print_indented("%s%-25s%s%s%s%s%s\n", label(), "Source release date", reset(), reset(), date, suffix, reset());
  }
  print_indented(detail, label(), "Binary package", reset(), reset(), tlx_plugin_get_package(plugin), reset());
  print_indented(detail, label(), "Origin URL", reset(), reset(), tlx_plugin_get_origin(plugin), reset());
  pop_indent();
  print_indented("\n");
}

void print_hierarchy(GType type, int level, int *maxlevel) {
  GType parent = g_type_parent(type);
  *maxlevel = *maxlevel + 1;
  level++;
  if (parent != 0) {
    print_hierarchy(parent, level, maxlevel);
  }
  int depth = *maxlevel - level;  // distance from the root
  if (state().line_prefix != nullptr) {
    g_print("%s%s%s", name_color(), state().line_prefix, reset());
  }
  for (int i = 1; i < depth; ++i) {
    g_print("      ");
  }
  if (depth > 0) {
    g_print(" %s+----%s", tree(), reset());
  }
  g_print("%s%s%s\n", name_color(), g_type_name(type), reset());
  if (level == 1) {
    print_indented("\n");
  }
}

void print_interfaces(GType type) {
  guint count = 0;
  g_autofree GType *interfaces = g_type_interfaces(type, &count);
  if (count == 0) {
    return;
  }
  print_indented(_("%sImplemented Interfaces%s:\n"), heading(), reset());
  push_indent();
  for (guint i = 0; i < count; ++i) {
    print_indented("%s%s%s\n", name_color(), g_type_name(interfaces[i]), reset());
  }
  pop_indent();
  print_indented("\n");
}

int print_element_info(TlxPluginFeature *feature, bool print_names) {
  g_autoptr(TlxPluginFeature) loaded = tlx_plugin_feature_load(feature);
  if (loaded == nullptr) {
    g_print("%selement plugin couldn't be loaded%s\n", reset(), reset());
    return -1;
  }
  auto *factory = TLX_ELEMENT_FACTORY(loaded);
  g_autoptr(TlxElement) element = tlx_element_factory_create(factory, nullptr);
  if (element == nullptr) {
    g_print("%scouldn't construct element for some reason%s\n", reset(), reset());
    return -1;
  }
  tlx_object_ref_sink(element);
  set_line_prefix(print_names, TLX_OBJECT_NAME(loaded));
  g_autoptr(TlxPlugin) plugin = tlx_plugin_feature_get_plugin(loaded);
  print_factory_details_info(factory, plugin);
  if (plugin != nullptr) {
    print_plugin_info(plugin);
  }
  int maxlevel = 0;
  print_hierarchy(G_OBJECT_TYPE(element), 0, &maxlevel);
  print_interfaces(G_OBJECT_TYPE(element));
  print_element_flag_info(element);
  print_pad_templates_info(element, factory);
  print_clocking_info(element);
  print_uri_handler_info(element);
  print_pad_info(element);
  g_print("\n");
  print_object_properties_info(G_OBJECT(element), G_OBJECT_GET_CLASS(element), "Element Properties");
  print_signal_info(element);
  print_children_info(element);
  print_preset_list(element);
  clear_line_prefix();
  return 0;
}

}  // namespace tlx::catalog
