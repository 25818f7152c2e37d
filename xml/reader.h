// Going through a document without the tree steps: the streaming reader of
// --stream over a file, the walker of --walker over a parsed tree, and the
// per-node trace and pattern check they share.
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include "run_state.h"

namespace xmlcheck {

// Compiles the run's --pattern into `compiledPattern`; false after setting
// result 9 (out of memory) or 7 (with "failed to compile").
bool compilePattern(RunState &state, xmlDictPtr dict, const xmlChar **namespaces);

void streamOneFile(RunState &state, const char *file);
void traceReaderNode(RunState &state, xmlTextReaderPtr reader);
void walkWithReader(RunState &state, xmlDocPtr doc);

}  // namespace xmlcheck
