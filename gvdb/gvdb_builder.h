// Building a GVDB table tree in memory and writing it as one GVDB file.
//
// A GVDB file is a read-only hash-table database that a reader maps into
// memory and searches without parsing. All integers of the header, tables and
// items are little-endian; values are serialised variants.
//
// Header, 24 bytes at offset 0:
//
//   OFFSET  SIZE  DESCRIPTION
//      0      8   signature "GVariant" ("raVGtnai" when values are byte-swapped)
//      8      4   version, 0
//     12      4   options, 0
//     16      4   root start: file offset of the root hash-table chunk
//     20      4   root end (exclusive)
//
// Chunks follow the header in the order they were created. Each starts at a
// multiple of its alignment (hash table 4, value 8, child list 4, key 1);
// the bytes between chunks are zero and fewer than 8.
//
// Hash-table chunk with N buckets and M items (the writer makes N = M and
// writes no bloom words, so a table is (2 + 7·M)·4 bytes):
//
//   OFFSET  SIZE  DESCRIPTION
//      0      4   bloom header: 0x28000000 (shift 5, no bloom words)
//      4      4   N, the number of buckets
//      8     4·N  index of the first item of each bucket
//   8+4·N   24·M  the items
//
// Item, 24 bytes:
//
//   OFFSET  SIZE  DESCRIPTION
//      0      4   djb hash of the item's full key
//      4      4   index of the parent item in the same table, 0xFFFFFFFF for none
//      8      4   key start (the key chunk holds the bytes after the parent's key)
//     12      2   key size in bytes
//     14      1   type: 'v' value, 'L' child list, 'H' nested table, 0 nothing
//     15      1   0
//     16      4   value start
//     20      4   value end
//
// Worked example: one item with key "a" holding the string "x" is the 68-byte
// file: header (root 24..60); table 00 00 00 28, 01 00 00 00, bucket 0, item
// (hash 0x0002B606, parent 0xFFFFFFFF, key 60, size 1, 'v', value 64..68);
// key byte 61; three zero bytes; value 78 00 00 73 (the variant "v" holding
// the string "x").
//
// The table is a GHashTable from key to GvdbItem, reference-counted with
// g_hash_table_ref/unref; the table owns its items. Precondition failures of
// the operations below print a GLib critical warning naming the operation and
// change nothing. The log domain of those warnings is fixed when the library
// is built (GVDB_LOG_DOMAIN).
#pragma once

#include <glib.h>

#include <memory>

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
