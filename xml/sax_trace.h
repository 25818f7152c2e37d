// The --sax run: parsing with SAX handlers that print one trace line per
// event instead of building a tree.
#pragma once

#include <libxml/parser.h>

#include "run_state.h"

namespace xmlcheck {

// Puts the handler record the options select into the context (silent under
// --noout, SAX1 under --sax1, else SAX2), with the run state as user data.
void install_sax_handler(RunState &state, xmlParserCtxtPtr ctxt);

// One repetition of the SAX run over one file.
void run_sax_pass(RunState &state, const char *file);

}  // namespace xmlcheck
