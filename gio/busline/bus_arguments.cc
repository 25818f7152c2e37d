/*
 * Turns command-line words into one GVariant tuple, with or without a list of expected types. Each
 * word is first read as GVariant text and, if that fails, once more as a quoted string, so plain
 * words need no quotes of their own. The first word that fails both ways ends the work: the result
 * then carries an error text and no tuple. Surplus words only add a warning.
 */
#include "bus_arguments.h"

#include <glib/gi18n.h>

#include "bus_options.h"

namespace busline {

GVariant *parse_arg_quoted(const GVariantType *type, const char *text, GError **error) {
  // Backslashes are escaped too: without that a Windows path such as
  // C:\new would lose its backslashes to escape sequences.
  GString *quoted = g_string_new("\"");
  for (const char *p = text; *p != '\0'; ++p) {
    if (*p == '"' || *p == '\\') g_string_append_c(quoted, '\\');
    g_string_append_c(quoted, *p);
  }
  g_string_append_c(quoted, '"');
  g_autofree gchar *owned = g_string_free(quoted, FALSE);
  return g_variant_parse(type, owned, nullptr, nullptr, error);
}

namespace {

// Parses one word; on failure returns nullptr with the parse error's context
// text (the one of the first, unquoted attempt) in context.
GVariant *parse_word(const GVariantType *type, const char *word, std::string &context) {
  g_autoptr(GError) error = nullptr;
  GVariant *value = g_variant_parse(type, word, nullptr, nullptr, &error);
  if (value != nullptr) return value;
  g_autofree gchar *text = g_variant_parse_error_print_context(error, word);
  context = text;
  g_autoptr(GError) quoted_error = nullptr;
  // With type s the word 42 fails at first and then passes as "42". If this attempt fails too, its
  // error is dropped, as it would quote text the user did not type.
  return parse_arg_quoted(type, word, &quoted_error);
}

}  // namespace

Parameters build_parameters(const ArgVector &args, const std::vector<std::string> *types) {
  Parameters result;
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_TUPLE);
  bool dashes_skipped = false;
  size_t number = 0;  // parameters taken so far
  for (int i = 1; i < args.count(); ++i) {
    const char *word = args[i];
    if (!dashes_skipped && g_strcmp0(word, "--") == 0) {
      dashes_skipped = true;
      continue;
    }
    const GVariantType *type = nullptr;
    if (types != nullptr) {
      // Words beyond the list are parsed without a type. With two types and four words, the third
      // sets the warning and the fourth meets neither branch, so it is set once.
      if (number < types->size()) {
        type = G_VARIANT_TYPE((*types)[number].c_str());
      } else if (number == types->size()) {
        g_autofree gchar *text = g_strdup_printf(
            "Warning: Introspection data indicates %d parameters but more was passed\n",
            static_cast<int>(types->size()));
        result.warning = text;
      }
    }
    std::string context;
    g_autoptr(GVariant) value = parse_word(type, word, context);  // parsed values are not floating
    if (value == nullptr) {
      g_autofree gchar *text =
          type != nullptr
              ? g_strdup_printf(_("Error parsing parameter %d of type “%s”: %s\n"),
                                static_cast<int>(number + 1), (*types)[number].c_str(),
                                context.c_str())
              : g_strdup_printf(_("Error parsing parameter %d: %s\n"),
                                static_cast<int>(number + 1), context.c_str());
      result.error = text;
      // The builder still holds the values added so far and would leak them, as
      // g_variant_builder_end is not reached.
      g_variant_builder_clear(&builder);
      return result;
    }
    g_variant_builder_add_value(&builder, value);
    ++number;
  }
  result.tuple.reset(g_variant_ref_sink(g_variant_builder_end(&builder)));
  return result;
}

}  // namespace busline
