#include "schema_cache.h"

#ifdef G_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gvdb/gvdb_builder.h"
#include "i18n.h"
#include "serialised_tuple.h"

namespace prefs {
namespace {

// The key's text for translation: the default as written without the white
// space around it, behind its context and the byte 0x04 when it has one.
std::string l10n_text(const KeyExtras &extras) {
  g_autofree gchar *trimmed = g_strstrip(g_strdup(extras.l10n_default.c_str()));
  if (!extras.l10n_context) return trimmed;
  return *extras.l10n_context + '\004' + trimmed;
}

char strinfo_tag(const KeyDecl &key) {
  if (key.is_flags) return 'f';
  if (key.is_enum) return 'e';
  return 'c';
}

VariantPtr desktop_dictionary(const KeyDecl &key) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  for (const auto &[desktop, value] : key.extras->desktop_defaults)
    g_variant_builder_add(&builder, "{sv}", desktop.c_str(), value_variant(value).get());
  return VariantPtr(g_variant_ref_sink(g_variant_builder_end(&builder)));
}

// A stored tuple and its type, as they grow member by member. One serves
// every key in turn, so that its writer's room is made once.
struct StoredTuple {
  std::string type;
  TupleWriter writer;

  void start() {
    type.clear();
    type.push_back('(');
  }
  void add(std::string_view member_type, std::string_view bytes) {
    type += member_type;
    writer.add(member_type, bytes);
  }
  // A pair (tag, value) with a value of value_type.
  void add_tagged(char tag, std::string_view value_type, std::string_view bytes) {
    type += "(y";
    type += value_type;
    type += ')';
    writer.add_tagged(tag, type_layout(value_type), bytes);
  }
};

// The stored tuple of a key or override: default, then optional pairs
// ('l', (category, text)), (tag, words), ('r', (min, max)) and
// ('d', {desktop: value}), its bytes written here directly.
void write_stored_tuple(const KeyDecl &key, StoredTuple &tuple) {
  tuple.start();
  tuple.add(key.default_value->type, key.default_value->bytes);
  if (key.l10n != 0) {
    // (category, text): a byte, then the string with its zero byte. A key
    // with l10n has its extras from its default's start on.
    std::string localised = key.l10n + l10n_text(*key.extras);
    tuple.add_tagged('l', "(ys)", std::string_view(localised.c_str(), localised.size() + 1));
  }
  if (!key.strinfo.empty()) {
    const auto *words = reinterpret_cast<const char *>(key.strinfo.data());
    tuple.add_tagged(strinfo_tag(key), "au", std::string_view(words, key.strinfo.size() * sizeof(guint32)));
  }
  if (key.range) {
    // (min, max) of one basic type: the two values side by side.
    const char bound = key.range->minimum.type[0];
    const char pair_type[] = {'(', bound, bound, ')', '\0'};
    tuple.add_tagged('r', pair_type, key.range->minimum.bytes + key.range->maximum.bytes);
  }
  if (key.extras && !key.extras->desktop_defaults.empty()) {
    VariantPtr desktops(desktop_dictionary(key));
    VariantPtr desktops_normal(g_variant_get_normal_form(desktops.get()));
    tuple.add_tagged('d', "a{sv}", serialised_bytes(desktops_normal.get()));
  }
  tuple.type += ')';
}

struct OutputState {
  const SchemaTable *schemas;
  GHashTable *root;
  GvdbItem *root_list;
  GHashTable *schema_table = nullptr;
  GvdbItem *schema_list = nullptr;
  bool l10n = false;
  StoredTuple tuple{};
};

void output_key_item(const std::string &name, KeyDecl &key, OutputState &state) {
  GvdbItem *item = gvdb_table_insert_item(state.schema_table, name.c_str());
  gvdb_item_set_parent(item, state.schema_list);
  if (key.is_child) {
    // A string's normal form is its bytes and a zero byte.
    const std::string &child = key.extras->child_schema;
    gvdb_item_set_serialised(item, "s", std::string_view(child.c_str(), child.size() + 1));
    if (state.schemas->count(child) == 0) {
      g_printerr(_("Warning: undefined reference to <schema id='%s'/>"), child.c_str());
      g_printerr("\n");
    }
    return;
  }
  StoredTuple &tuple = state.tuple;
  write_stored_tuple(key, tuple);
  // Room for what the writer appends: a zero byte and the type.
  gvdb_item_set_serialised(item, tuple.type, tuple.writer.finish(1 + tuple.type.size()));
  if (key.l10n != 0) state.l10n = true;
}

void output_schema_table(const std::string &id, SchemaDecl &schema, OutputState &state) {
  GvdbTablePtr table(gvdb_table_new(nullptr, nullptr));
  state.schema_table = table.get();
  state.schema_list = gvdb_table_insert_item(table.get(), "");
  state.l10n = false;

  GvdbItem *item = gvdb_table_insert_item(state.root, id.c_str());
  gvdb_item_set_parent(item, state.root_list);
  gvdb_item_set_hash_table(item, table.get());

  for (auto &[name, key] : schema.keys) output_key_item(name, key, state);

  if (schema.path) gvdb_table_insert_string(table.get(), ".path", schema.path->c_str());
  if (schema.extends_id) gvdb_table_insert_string(table.get(), ".extends", schema.extends_id->c_str());
  if (schema.list_of) gvdb_table_insert_string(table.get(), ".list-of", schema.list_of->c_str());
  if (state.l10n && schema.gettext_domain)
    gvdb_table_insert_string(table.get(), ".gettext-domain", schema.gettext_domain->c_str());
}

// Gives back the cached pages of the database about to be replaced. Its
// replacement is written to a new file, whose pages the kernel must supply
// while the old file's stay cached until the rename drops them; given back
// first, they can serve the new file, and the rename has fewer to drop. The
// old file is unchanged (its pages are clean: it was synced when written),
// and pages a reader has mapped stay.
void release_old_database_pages(const char *path) {
#if defined(G_OS_UNIX) && defined(POSIX_FADV_DONTNEED)
  // Not blocking: what stands there may be a pipe, which is replaced unread.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
#else
  (void)path;
#endif
}

}  // namespace

bool write_schema_cache(SchemaTable &schemas, const char *path, GvdbTablePtr *tables, GError **error) {
  GvdbTablePtr &root = *tables;
  root.reset(gvdb_table_new(nullptr, nullptr));
  OutputState state{&schemas, root.get(), gvdb_table_insert_item(root.get(), "")};
  for (auto &[id, schema] : schemas) {
    output_schema_table(id, *schema, state);
    // The table and the stored tuples hold what they need of the keys;
    // freed while they are fresh in the cache, their memory serves the
    // tables still to come.
    schema->keys.clear();
  }
  release_old_database_pages(path);
  return gvdb_table_write_contents(root.get(), path, FALSE, error);
}

}  // namespace prefs
