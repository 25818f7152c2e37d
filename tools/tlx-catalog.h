// What the parts of tlx-catalog share: the process state, the colour roles,
// the line printer and the value printers, and the pages and lists.
#pragma once

#include <glib-object.h>
#include <tlx/bin.h>
#include <tlx/tlx.h>

namespace tlx::catalog {

// The state of one run.
struct CatalogState {
  bool colored_output = true;    // colour escapes are printed
  bool sort_by_name = true;      // plug-in and feature lists are sorted by name
  bool print_version = false;    // --version was given
  gchar *line_prefix = nullptr;  // printed before every line of the line printer, or NULL
  int indent = 0;                // indent level of the line printer (two blanks each)
};

CatalogState &state();

// Colour roles: an escape sequence, or "" when colour is off.
const char *heading();
const char *label();
const char *value_color();
const char *name_color();
const char *tree();
const char *error_color();
const char *reset();

// The line printer: line prefix, indentation, then the text.
void print_indented(const char *format, ...) G_GNUC_PRINTF(1, 2);
void push_indent_n(int n);
void pop_indent_n(int n);
inline void push_indent() { push_indent_n(1); }
inline void pop_indent() { pop_indent_n(1); }

// Sets line_prefix for a page: the coloured feature name when print_names,
// none otherwise; clear_line_prefix frees it.
void set_line_prefix(bool print_names, const char *feature_name);
void clear_line_prefix();

// "primary", "primary + 1", ...; buffer holds at least kRankNameSize characters.
constexpr gsize kRankNameSize = 32;
const char *get_rank_name(char *buffer, guint rank);
gchar *flags_to_string(const GFlagsValue *values, guint value);
void print_caps(const TlxCaps *caps, const gchar *prefix, const gchar *label_text);
gboolean print_field(const TlxIdStr *field, const GValue *value, gpointer prefix);

// Sort comparators.
gint sort_plugins(gconstpointer a, gconstpointer b);
gint sort_features(gconstpointer a, gconstpointer b);
gint sort_static_pad_templates(gconstpointer a, gconstpointer b);

// Pages and sections.
int print_element_info(TlxPluginFeature *feature, bool print_names);
void print_plugin_info(TlxPlugin *plugin);
void print_hierarchy(GType type, int level, int *maxlevel);
void print_interfaces(GType type);
void print_object_properties_info(GObject *object, GObjectClass *klass, const char *title);
void print_signal_info(TlxElement *element);
int print_typefind_info(TlxPluginFeature *feature, bool print_names);
int print_tracer_info(TlxPluginFeature *feature, bool print_names);
void print_element_list(bool print_all, const char *types);
void print_blacklist();
void print_all_uri_handlers();
void print_plugin_status(TlxPlugin *plugin);
void print_plugin_features(TlxPlugin *plugin);
void print_plugin_automatic_install_info(TlxPlugin *plugin);

}  // namespace tlx::catalog
