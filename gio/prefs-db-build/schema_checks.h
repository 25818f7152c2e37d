// Recording schemas, keys, children, overrides and enumerated types, with
// every rule a declaration must satisfy. Each operation returns false (or
// null) with a markup error set when a rule is broken.
#pragma once

#include <glib.h>

#include <string>
#include <string_view>

#include "schema_model.h"

namespace prefs {

// Text of an optional attribute: null for none.
using OptionalText = const char *;

SchemaDecl *start_schema_decl(SchemaTable &schemas, const char *id, OptionalText path, OptionalText gettext_domain,
                              OptionalText extends_id, OptionalText list_of, GError **error);
bool is_subclass(const SchemaTable &schemas, const std::string &id, const std::string &ancestor);
bool check_key_name(std::string_view name, bool allow_any_name, GError **error);

KeyDecl *schema_decl_add_key(SchemaDecl &schema, const EnumTable &enums, const EnumTable &flags, const char *name,
                             OptionalText type, OptionalText enum_id, OptionalText flags_id, bool allow_any_name,
                             GError **error);
bool schema_decl_add_child(SchemaDecl &schema, const char *name, const char *child_schema, bool allow_any_name,
                           GError **error);
KeyDecl *schema_decl_add_override(SchemaDecl &schema, const char *name, OptionalText l10n, OptionalText context,
                                  GError **error);

// The key an override of name finds in schema's ancestors, or null.
const KeyDecl *find_inherited_key(const SchemaDecl &schema, const std::string &name);

bool key_decl_start_default(KeyDecl &key, OptionalText l10n, OptionalText context, GError **error);
bool key_decl_end_default(KeyDecl &key, std::string text, GError **error);
bool key_decl_set_range(KeyDecl &key, OptionalText min, OptionalText max, GError **error);
bool key_decl_check_range(const KeyDecl &key, GError **error);

bool key_decl_start_choices(KeyDecl &key, GError **error);
bool key_decl_add_choice(KeyDecl &key, const char *value, GError **error);
bool key_decl_start_aliases(KeyDecl &key, GError **error);
bool key_decl_add_alias(KeyDecl &key, const char *value, const char *target, GError **error);

EnumDecl *start_enum_decl(EnumTable &table, const char *id, bool is_flags, GError **error);
bool enum_decl_add_value(EnumDecl &decl, const char *nick, const char *value_text, GError **error);

}  // namespace prefs
