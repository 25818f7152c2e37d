// What the checker does to one document in tree mode: load it, then run the
// steps the options ask for (XInclude, shell or XPath, copy, insertion test
// or walker, serialisation, validation) and free it.
#pragma once

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include "run_state.h"

namespace xmlcheck {

// `file` is none only for the --auto document.
void checkOneDocument(RunState &state, const char *file);

// Read through the run's parser context in the mode the options select; none
// when there is no usable document (result 4 for a file that cannot be opened).
xmlDocPtr readXmlInput(RunState &state, const char *file);
xmlDocPtr readHtmlInput(RunState &state, const char *file);

xmlDocPtr buildAutoDocument(RunState &state);

// A schema validation's verdict: 0 valid (printed unless --quiet), positive
// invalid, negative an internal error (both result 3).
void reportVerdict(RunState &state, const char *file, int verdict);

void evalXPathQuery(RunState &state, xmlDocPtr doc, const char *expression);
void printXPathResult(RunState &state, xmlXPathObjectPtr object);

}  // namespace xmlcheck
