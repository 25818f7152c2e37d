// What the parts of tlx-catalog share: the process state, the colour roles,
// the line printer and the value printers, and the pages and lists.
#pragma once

#include <glib-object.h>
#include <tlx/bin.h>
#include <tlx/tlx.h>

namespace tlx::catalog {

// The state of one run, made by the driver and handed to every printer.
struct CatalogState {
  bool colored_output = true;    // colour escapes are printed
  bool sort_by_name = true;      // plug-in and feature lists are sorted by name
  gchar *line_prefix = nullptr;  // printed before every line of the line printer, or NULL
  int indent = 0;                // indent level of the line printer (two blanks each)

  CatalogState() = default;
  CatalogState(const CatalogState &) = delete;
  CatalogState &operator=(const CatalogState &) = delete;
  ~CatalogState() { g_free(line_prefix); }
};

// Colour roles: an escape sequence, or "" when colour is off.
const char *heading(const CatalogState &state);
const char *label(const CatalogState &state);
const char *value_color(const CatalogState &state);
const char *name_color(const CatalogState &state);
const char *tree(const CatalogState &state);
const char *error_color(const CatalogState &state);
const char *reset(const CatalogState &state);

// The line printer: line prefix, indentation, then the text.
void print_indented(CatalogState &state, const char *format, ...) G_GNUC_PRINTF(2, 3);
void push_indent_n(CatalogState &state, int n);
void pop_indent_n(CatalogState &state, int n);
inline void push_indent(CatalogState &state) { push_indent_n(state, 1); }
inline void pop_indent(CatalogState &state) { pop_indent_n(state, 1); }

// Sets line_prefix for a page: the coloured feature name when print_names,
// none otherwise; clear_line_prefix frees it.
void set_line_prefix(CatalogState &state, bool print_names, const char *feature_name);
void clear_line_prefix(CatalogState &state);

// "primary", "primary + 1", ...; buffer holds at least kRankNameSize characters.
constexpr gsize kRankNameSize = 32;
const char *get_rank_name(char *buffer, guint rank);
gchar *flags_to_string(const GFlagsValue *values, guint value);
void print_caps(CatalogState &state, const TlxCaps *caps, const gchar *prefix, const gchar *label_text);
// The fields of a structure, each on a line after prefix.
void print_fields(CatalogState &state, const TlxStructure *structure, const gchar *prefix);

// Sort comparators.
gint sort_plugins(gconstpointer a, gconstpointer b);
gint sort_features(gconstpointer a, gconstpointer b);
gint sort_static_pad_templates(gconstpointer a, gconstpointer b);

// Pages and sections.
int print_element_info(CatalogState &state, TlxPluginFeature *feature, bool print_names);
void print_plugin_info(CatalogState &state, TlxPlugin *plugin);
void print_hierarchy(CatalogState &state, GType type, int level, int *maxlevel);
void print_interfaces(CatalogState &state, GType type);
void print_object_properties_info(CatalogState &state, GObject *object, GObjectClass *klass, const char *title);
void print_signal_info(CatalogState &state, TlxElement *element);
int print_typefind_info(CatalogState &state, TlxPluginFeature *feature, bool print_names);
int print_tracer_info(CatalogState &state, TlxPluginFeature *feature, bool print_names);
void print_element_list(CatalogState &state, bool print_all, const char *types);
void print_blacklist(CatalogState &state);
void print_all_uri_handlers(CatalogState &state);
void print_plugin_status(CatalogState &state, TlxPlugin *plugin);
void print_plugin_features(CatalogState &state, TlxPlugin *plugin);
void print_plugin_automatic_install_info(TlxPlugin *plugin);

}  // namespace tlx::catalog
