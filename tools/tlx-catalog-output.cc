// tlx-catalog's output pieces: colour roles, the indenting line printer,
// rank and flag names, caps and structure fields.
#include <glib.h>

#include <cstdarg>
#include <cstdlib>

#include "tlx-catalog.h"

namespace tlx::catalog {
namespace {

// Returns an empty string when colour is off, so the formats keep the same number of arguments
// either way. The strings are literals and must not be freed.
const char *colored(const CatalogState &state, const char *sequence) { return state.colored_output ? sequence : ""; }

struct RankName {
  gint value;
  const char *name;
};
// The named ranks that get_rank_name measures from. Their order matters for a rank halfway between
// two of them, where the earlier entry wins.
constexpr RankName kRanks[] = {{0, "none"}, {64, "marginal"}, {128, "secondary"}, {256, "primary"}};

// Returns a new string that the caller must free; the prefix passed in stays unchanged, so sibling
// fields can go on using it.
gchar *indented(const gchar *prefix, const char *more) {
  return g_strconcat(prefix, more, nullptr);
}

// A field or list element holding a structure (or none): its name line,
// then its own fields one level deeper.
void print_structure(CatalogState &state, const gchar *name, const TlxStructure *structure, const gchar *prefix) {
  // The line adds two blanks after the prefix itself, so callers pass the prefix of the enclosing
  // level.
  print_indented(state, "%s  %s%s: %s%s%s (TlxStructure)\n", prefix, value_color(state), name, heading(state),
                 structure != nullptr ? tlx_structure_get_name(structure) : "(null)", reset(state));
  if (structure != nullptr) {
    g_autofree gchar *deeper = indented(prefix, "    ");
    print_fields(state, structure, deeper);
  }
}

void print_unique_list(CatalogState &state, const gchar *name, const GValue *value, const gchar *prefix) {
  const GValue *first = tlx_value_list_get_value(value, 0);
  if (first == nullptr || !(TLX_VALUE_HOLDS_CAPS(first) || TLX_VALUE_HOLDS_STRUCTURE(first))) {
    return;
  }
  print_indented(state, "%s%s%s:%s (TlxUniqueList)\n", prefix, label(state), name, reset(state));
  // Caps elements get the deeper prefix because print_caps adds no blanks of its own. Structure
  // elements get the plain one because print_structure adds two, so both kinds start in the same
  // column.
  g_autofree gchar *inner = indented(prefix, "  ");
  for (guint i = 0; i < tlx_value_list_get_size(value); ++i) {
    const GValue *item = tlx_value_list_get_value(value, i);
    // Elements are printed by what they hold: reading a structure as caps
    // would be a wrong cast.
    if (TLX_VALUE_HOLDS_CAPS(item)) {
      print_caps(state, tlx_value_get_caps(item), inner, "");
    } else if (TLX_VALUE_HOLDS_STRUCTURE(item)) {
      print_structure(state, name, tlx_value_get_structure(item), prefix);
    }
  }
}

}  // namespace

const char *heading(const CatalogState &state) { return colored(state, "\033[33m"); }
const char *label(const CatalogState &state) { return colored(state, "\033[94m"); }
const char *value_color(const CatalogState &state) { return colored(state, "\033[36m"); }
const char *name_color(const CatalogState &state) { return colored(state, "\033[32m"); }
const char *tree(const CatalogState &state) { return colored(state, "\033[95m"); }
const char *error_color(const CatalogState &state) { return colored(state, "\033[31m"); }
const char *reset(const CatalogState &state) { return colored(state, "\033[0m"); }

// Writes the line prefix, two blanks per indent level, then the text. Both go in front once per
// call, not per line, so a text with inner line breaks is indented only at its start. Callers
// continue an open line with g_print.
void print_indented(CatalogState &state, const char *format, ...) {
  if (state.line_prefix != nullptr) {
    g_print("%s", state.line_prefix);
  }
  for (int i = 0; i < state.indent; ++i) {
    g_print("  ");
  }
  va_list args;
  va_start(args, format);
  g_autofree gchar *text = tlx_info_strdup_vprintf(format, args);
  va_end(args);
  if (text != nullptr) {
    // The text goes through "%s" because it may contain percent signs, which g_print would
    // otherwise read as conversions.
    g_print("%s", text);
  }
}

void push_indent_n(CatalogState &state, int n) { state.indent += n; }

// Popping with no level open aborts the program through GLib's assertion handler. A pop must use
// the same n as its push, as print_property does with 11.
void pop_indent_n(CatalogState &state, int n) {
  if (state.indent <= 0) {
    g_assertion_message_expr(G_LOG_DOMAIN, __FILE__, __LINE__, "pop_indent_n", "n > 0 || indent > 0");
  }
  state.indent -= n;
}

// The old prefix is freed first, so calling this twice doesn't leak. Without print_names the
// prefix stays null and print_indented leaves it out.
void set_line_prefix(CatalogState &state, bool print_names, const char *feature_name) {
  clear_line_prefix(state);
  if (print_names) {
    state.line_prefix = g_strdup_printf("%s%s%s: ", name_color(state), feature_name, reset(state));
  }
}

// Also resets the pointer to null, so repeated calls do no harm.
void clear_line_prefix(CatalogState &state) { g_clear_pointer(&state.line_prefix, g_free); }

// buffer must hold kRankNameSize bytes. An exact rank returns a literal and leaves the buffer
// untouched, so callers must use the returned pointer, not the buffer.
const char *get_rank_name(char *buffer, guint rank) {
  // Ranks compare as signed 32-bit numbers; distances are 64-bit so that
  // ranks near the ends of the range can't overflow.
  auto signed_rank = static_cast<gint64>(static_cast<gint32>(rank));
  std::size_t best = 0;
  gint64 best_distance = G_MAXINT64;
  for (std::size_t i = 0; i < G_N_ELEMENTS(kRanks); ++i) {
    if (signed_rank == kRanks[i].value) {
      return kRanks[i].name;
    }
    gint64 distance = std::llabs(signed_rank - kRanks[i].value);
    // Strictly smaller, so a tie stays with the earlier name: 192 is 64 away from both 128 and 256
    // and becomes "secondary + 64". A rank of 300 gives "primary + 44", and 0xFFFFFFFF, read as
    // -1, gives "none - 1".
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  g_snprintf(buffer, kRankNameSize, "%s %c %" G_GINT64_FORMAT, kRanks[best].name,
             signed_rank > kRanks[best].value ? '+' : '-', best_distance);
  return buffer;
}

// Returns a new string the caller frees. An exact entry wins, which also covers a named zero value
// or a named combination. Otherwise the value is taken apart from the last entry to the first:
// with a=1, b=2, ab=3 and c=4, the value 7 becomes "c+ab". The table must end with an entry whose
// value_name is null.
gchar *flags_to_string(const GFlagsValue *values, guint value) {
  int count = 0;
  for (const GFlagsValue *v = values; v->value_name != nullptr; ++v) {
    if (v->value == value) {
      return g_strdup(v->value_nick);
    }
    ++count;
  }
  GString *text = g_string_new(nullptr);
  guint remaining = value;
  for (int i = count - 1; i >= 0 && remaining != 0; --i) {
    const GFlagsValue &v = values[i];
    // An entry counts only if all its bits are still left, so the subtraction below clears exactly
    // those bits and can't borrow. Zero entries would match everything and are skipped.
    if (v.value == 0 || (v.value & ~remaining) != 0) {
      continue;
    }
    if (text->len > 0) {
      g_string_append_c(text, '+');
    }
    g_string_append(text, v.value_nick);
    remaining -= v.value;
  }
  // Reached for a value none of whose bits could be named. Unnamed bits beside named ones are
  // dropped without a trace.
  if (text->len == 0) {
    g_string_assign(text, "(none)");
  }
  return g_string_free(text, FALSE);
}

void print_caps(CatalogState &state, const TlxCaps *caps, const gchar *prefix, const gchar *label_text) {
  if (caps == nullptr) {
    g_return_if_fail_warning(G_LOG_DOMAIN, "print_caps", "caps != NULL");
    return;
  }
  if (tlx_caps_is_any(caps)) {
    print_indented(state, "%s%sANY%s\n", heading(state), prefix, reset(state));
    return;
  }
  if (tlx_caps_is_empty(caps)) {
    print_indented(state, "%s%sEMPTY%s\n", heading(state), prefix, reset(state));
    return;
  }
  for (guint i = 0; i < tlx_caps_get_size(caps); ++i) {
    const TlxStructure *structure = tlx_caps_get_structure(caps, i);
    TlxCapsFeatures *features = tlx_caps_get_features(caps, i);
    // Features are shown only when they say something: plain system memory is the default and is
    // left out of the line.
    if (features != nullptr && (tlx_caps_features_is_any(features) ||
                                !tlx_caps_features_is_equal(features, _tlx_caps_features_memory_system_memory))) {
      g_autofree gchar *features_text = tlx_caps_features_to_string(features);
      print_indented(state, "%s%s%s%s%s%s(%s%s%s)\n", prefix, value_color(state), label_text, heading(state),
                     tlx_structure_get_name(structure), reset(state), name_color(state), features_text, reset(state));
    } else {
      print_indented(state, "%s%s%s%s%s%s\n", prefix, value_color(state), label_text, heading(state),
                     tlx_structure_get_name(structure), reset(state));
    }
    print_fields(state, structure, prefix);
  }
}

namespace {

// What print_fields hands to each field through the structure's walk.
struct FieldPrinting {
  CatalogState *state;
  const gchar *prefix;
};

// Called once per field. Nested caps and structures lead back here through print_fields with a
// longer prefix, so the depth of the output follows the nesting of the value.
gboolean print_field(const TlxIdStr *field, const GValue *value, gpointer data) {
  CatalogState &state = *static_cast<FieldPrinting *>(data)->state;
  const gchar *prefix = static_cast<FieldPrinting *>(data)->prefix;
  const gchar *name = tlx_id_str_as_str(field);
  if (TLX_VALUE_HOLDS_LIST(value) && tlx_value_list_get_size(value) > 0) {
    print_unique_list(state, name, value, prefix);
  } else if (TLX_VALUE_HOLDS_CAPS(value)) {
    g_autofree gchar *inner = indented(prefix, "  ");
    const TlxCaps *caps = tlx_value_get_caps(value);
    if (caps != nullptr) {
      print_caps(state, caps, inner, name);
    }
  } else if (TLX_VALUE_HOLDS_STRUCTURE(value)) {
    print_structure(state, name, tlx_value_get_structure(value), prefix);
  } else {
    // Serializing may fail and return null, which is printed as "(null)". Strings are named
    // "string" instead of GLib's type name "gchararray".
    g_autofree gchar *text = tlx_value_serialize(value);
    const char *type_word = G_VALUE_HOLDS_STRING(value) ? "string" : G_VALUE_TYPE_NAME(value);
    print_indented(state, "%s  %s%15s%s: %s%s%s %s(%s)%s\n", prefix, value_color(state), name, reset(state),
                   label(state), text != nullptr ? text : "(null)", reset(state), name_color(state), type_word,
                   reset(state));
  }
  // TRUE keeps the walk going to the next field.
  return TRUE;
}

}  // namespace

void print_fields(CatalogState &state, const TlxStructure *structure, const gchar *prefix) {
  // Lives on this stack frame, so print_field may use it during the walk but must not keep it.
  FieldPrinting printing{&state, prefix};
  tlx_structure_foreach_id_str(structure, print_field, &printing);
}

// Compares bytes, so upper-case names sort before lower-case ones regardless of the locale. The
// const_cast only satisfies the cast macro; nothing is modified.
gint sort_plugins(gconstpointer a, gconstpointer b) {
  return strcmp(tlx_plugin_get_name(TLX_PLUGIN(const_cast<gpointer>(a))),
                tlx_plugin_get_name(TLX_PLUGIN(const_cast<gpointer>(b))));
}

gint sort_features(gconstpointer a, gconstpointer b) {
  return strcmp(TLX_OBJECT_NAME(a), TLX_OBJECT_NAME(b));
}

gint sort_static_pad_templates(gconstpointer a, gconstpointer b) {
  return strcmp(static_cast<const TlxStaticPadTemplate *>(a)->name_template,
                static_cast<const TlxStaticPadTemplate *>(b)->name_template);
}

}  // namespace tlx::catalog
