/*
 * Turns the recorded schemas into nested GVDB tables and writes them to one file.
 * write_schema_cache makes the root, and output_schema_table adds a table per schema and fills it
 * through output_key_item, which stores either a child's schema id or the tuple from
 * key_decl_serialise. OutputState carries the current table down these calls and carries back
 * whether a key wanted translation. Keys and overrides need their default value parsed before they
 * get here.
 */
#include "schema_cache.h"

#include "gvdb/gvdb_builder.h"
#include "i18n.h"

namespace prefs {
namespace {

// The key's text for translation: the default as written without the white
// space around it, behind its context and the byte 0x04 when it has one.
std::string l10n_text(const KeyDecl &key) {
  // g_strstrip edits its argument, so it gets a copy. Context "menu" and default " 'Open' " give
  // "menu", the byte 0x04 and "'Open'", with the quotes kept because this is the unparsed text.
  g_autofree gchar *trimmed = g_strstrip(g_strdup(key.unparsed_default.c_str()));
  if (!key.l10n_context) return trimmed;
  return *key.l10n_context + '\004' + trimmed;
}

char strinfo_tag(const KeyDecl &key) {
  if (key.is_flags) return 'f';
  if (key.is_enum) return 'e';
  return 'c';
}

GVariant *desktop_dictionary(const KeyDecl &key) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  for (const auto &[desktop, value] : key.desktop_defaults)
    g_variant_builder_add(&builder, "{sv}", desktop.c_str(), value.get());
  return g_variant_builder_end(&builder);
}

// The stored tuple of a key or override, built once.
GVariant *key_decl_serialise(KeyDecl &key) {
  // The tuple stays with the key, so a change made to the key after the first call does not reach
  // the database.
  if (key.serialised) return key.serialised.get();
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_TUPLE);
  g_variant_builder_add_value(&builder, key.default_value.get());
  if (key.l10n != 0) {
    std::string text = l10n_text(key);
    g_variant_builder_add(&builder, "(y(y&s))", 'l', key.l10n, text.c_str());
  }
  if (!key.strinfo.empty()) {
    GVariant *words =
        g_variant_new_fixed_array(G_VARIANT_TYPE_UINT32, key.strinfo.data(), key.strinfo.size(), sizeof(guint32));
    g_variant_builder_add(&builder, "(y@au)", strinfo_tag(key), words);
  }
  // key_decl_set_range and schema_decl_add_override set both ends together, so testing the minimum
  // covers the maximum.
  if (key.minimum) g_variant_builder_add(&builder, "(y(**))", 'r', key.minimum.get(), key.maximum.get());
  if (!key.desktop_defaults.empty()) g_variant_builder_add(&builder, "(y@a{sv})", 'd', desktop_dictionary(key));
  // The builder returns a floating reference; sinking it makes the key the owner.
  key.serialised.reset(g_variant_ref_sink(g_variant_builder_end(&builder)));
  return key.serialised.get();
}

struct OutputState {
  const SchemaTable *schemas;
  GHashTable *root;
  GvdbItem *root_list;
  GHashTable *schema_table = nullptr;
  GvdbItem *schema_list = nullptr;
  bool l10n = false;
};

void output_key_item(const std::string &name, KeyDecl &key, OutputState &state) {
  GvdbItem *item = gvdb_table_insert_item(state.schema_table, name.c_str());
  gvdb_item_set_parent(item, state.schema_list);
  // A child has no default value, so it must return before the serialising step.
  if (key.is_child) {
    gvdb_item_set_value(item, g_variant_new_string(key.child_schema.c_str()));
    if (state.schemas->count(key.child_schema) == 0) {
      g_printerr(_("Warning: undefined reference to <schema id='%s'/>"), key.child_schema.c_str());
      g_printerr("\n");
    }
    return;
  }
  gvdb_item_set_value(item, key_decl_serialise(key));
  if (key.l10n != 0) state.l10n = true;
}

void output_schema_table(const std::string &id, SchemaDecl &schema, OutputState &state) {
  GvdbTablePtr table(gvdb_table_new(nullptr, nullptr));
  state.schema_table = table.get();
  state.schema_list = gvdb_table_insert_item(table.get(), "");
  // Reset for each schema, or one translated key would make later schemas store their gettext
  // domain too.
  state.l10n = false;

  GvdbItem *item = gvdb_table_insert_item(state.root, id.c_str());
  gvdb_item_set_parent(item, state.root_list);
  gvdb_item_set_hash_table(item, table.get());

  for (auto &[name, key] : schema.keys) output_key_item(name, *key, state);

  // These names cannot clash with keys, because check_key_name refuses a leading dot.
  if (schema.path) gvdb_table_insert_string(table.get(), ".path", schema.path->c_str());
  if (schema.extends_id) gvdb_table_insert_string(table.get(), ".extends", schema.extends_id->c_str());
  if (schema.list_of) gvdb_table_insert_string(table.get(), ".list-of", schema.list_of->c_str());
  if (state.l10n && schema.gettext_domain)
    gvdb_table_insert_string(table.get(), ".gettext-domain", schema.gettext_domain->c_str());
}

}  // namespace

bool write_schema_cache(SchemaTable &schemas, const char *path, GError **error) {
  GvdbTablePtr root(gvdb_table_new(nullptr, nullptr));
  OutputState state{&schemas, root.get(), gvdb_table_insert_item(root.get(), "")};
  for (auto &[id, schema] : schemas) output_schema_table(id, *schema, state);
  return gvdb_table_write_contents(root.get(), path, FALSE, error);
}

}  // namespace prefs
