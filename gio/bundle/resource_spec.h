// Reading a resource XML file: the XML that lists the files of a
// bundle under their resource paths. Each file is located, run through the
// preprocessors it asks for, optionally compressed, and the whole becomes a
// GVDB table whose file is the bundle.
//
// Bundle content (one GVDB table):
//
//   KEY                          TYPE  VALUE
//   each resource path           'v'   (uuay): size, flags, content
//   each directory above one,    'L'   the items directly inside it
//   with its trailing "/", up
//   to and including "/"
//
// size is the file's length after preprocessing; flags bit 0 marks a
// compressed entry. Content is the file's bytes and one NUL byte, or, when
// compressed, the zlib stream (level 9) of the bytes without the NUL.
// Example: an uncompressed 10-byte file is (10, 0, its 10 bytes + NUL).
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#include "gvdb/gvdb_builder.h"

namespace bundle {

constexpr guint32 kFlagCompressed = 1;

// One entry, stored in the files table under its resource path.
struct ResourceFile {
  gchar *filename;  // where the source was found; as written when not found (dependency mode)
  GBytes *content;  // the bytes to store; nullptr in dependency mode
  guint32 size;     // the source's length after preprocessing, before compression
  guint32 flags;    // kFlagCompressed
};

// A files table: resource path to ResourceFile, both owned by the table.
GHashTable *new_files_table();

// The programs of the preprocessing steps; empty when absent.
struct Preprocessors {
  std::string xml_stripper;
  std::string json_stripper;
  std::string image_converter;
  // A missing stripper is reported once per run.
  bool xml_warned = false;
  bool json_warned = false;
};

// Each from its environment variable (XMLCHECK, JSON_PRETTY,
// GDK_PIXBUF_PIXDATA), else from the search path.
Preprocessors find_preprocessors();

struct SpecOptions {
  bool collect_data = true;               // false: only locate the files
  std::vector<std::string> source_dirs;   // searched in order; empty: the current directory
};

// Parses the resource XML file at path into files and builds the bundle's
// table. Prints the error and returns nullptr on failure.
GvdbTablePtr parse_resource_spec(const char *path, const SpecOptions &options,
                                 Preprocessors &preprocessors, GHashTable *files);

}  // namespace bundle
