// Building a GVDB table tree in memory and writing it as one GVDB file.
//
// A GVDB file is a read-only hash-table database that a reader maps into
// memory and searches without parsing. All integers of the header, tables and
// items are little-endian; values are serialised variants.
//
// The bytes are laid out as gvdb_layout.h describes; the writer makes N = M
// and writes no bloom words, so a table is (2 + 7·M)·4 bytes.
//
// The table is a GHashTable from key to GvdbItem, reference-counted with
// g_hash_table_ref/unref; the table owns its items. Precondition failures of
// the operations below print a GLib critical warning naming the operation and
// change nothing. The log domain of those warnings is fixed when the library
// is built (GVDB_LOG_DOMAIN).
#pragma once

#include <glib.h>

#include <memory>
#include <string>
#include <string_view>

struct GvdbItem;

// Errors of gvdb_table_write_contents that are the writer's own (a file that
// cannot be written reports GLib's file error instead).
#define GVDB_ERROR (gvdb_error_quark())
GQuark gvdb_error_quark(void);
enum GvdbError {
  GVDB_ERROR_KEY_TOO_LONG,  // a stored key of 65536 bytes or more
  GVDB_ERROR_TOO_LARGE,     // the file would reach 4 GiB
};

// A new empty table; the caller holds one reference. With a parent, also
// inserts an item under key into the parent and attaches the new table to it.
GHashTable *gvdb_table_new(GHashTable *parent, const gchar *key);

// Creates an empty item for key (a copy is kept) and returns it; the table
// owns it. A key already in the table is not replaced: the warning names the
// duplicate and the existing item is returned.
GvdbItem *gvdb_table_insert_item(GHashTable *table, const gchar *key);

// Inserts an item for key holding a string variant with a copy of text.
void gvdb_table_insert_string(GHashTable *table, const gchar *key, const gchar *text);

// The item keeps the value (a floating reference is sunk) and has it
// serialised at once, so that writing copies one block per value.
void gvdb_item_set_value(GvdbItem *item, GVariant *value);

// Gives the item a value of the complete type string `type` as its serialised
// bytes, which must be the value's normal form; both are copied. Writing
// copies them as they are: a value serialised by its maker costs no variant.
void gvdb_item_set_serialised(GvdbItem *item, std::string_view type, std::string_view bytes);
// The same with the bytes handed over: the item keeps their buffer, which
// spares a copy (and a new buffer, when it has room for 1 + type.size()
// more bytes).
void gvdb_item_set_serialised(GvdbItem *item, std::string_view type, std::string &&bytes);

// The item keeps a reference to table.
void gvdb_item_set_hash_table(GvdbItem *item, GHashTable *table);

// Adds item to parent's child list, which is written in ascending strcmp
// order of the keys. The parent's key must be a prefix of the item's key.
void gvdb_item_set_parent(GvdbItem *item, GvdbItem *parent);

// Lays out the whole file in memory and replaces filename with it in one
// write. Returns FALSE with error set when the layout or the write fails.
gboolean gvdb_table_write_contents(GHashTable *table, const gchar *filename, gboolean byteswap,
                                   GError **error);

// The same image as gvdb_table_write_contents writes, as bytes (newly
// referenced), or NULL with error set.
GBytes *gvdb_table_get_contents(GHashTable *table, gboolean byteswap, GError **error);

// The 32-bit djb hash of key, each byte taken as a signed 8-bit number.
guint32 djb_hash(const gchar *key);

// An owner for one table reference.
struct GvdbTableUnref {
  void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
using GvdbTablePtr = std::unique_ptr<GHashTable, GvdbTableUnref>;
