// Going through a document without the tree steps: the streaming reader of
// --stream over a file, the walker of --walker over a parsed tree, and the
// per-node trace and pattern check they share.
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include "run_state.h"

namespace xmlcheck {

// Compiles the run's --pattern into `compiled_pattern`; false after setting
// result 9 (out of memory) or 7 (with "failed to compile").
bool compile_pattern(RunState &state, xmlDictPtr dict, const xmlChar **namespaces);

void stream_one_file(RunState &state, const char *file);
void trace_reader_node(RunState &state, xmlTextReaderPtr reader);
void walk_with_reader(RunState &state, xmlDocPtr doc);

}  // namespace xmlcheck
