// What the checker does to one document in tree mode: load it, then run the
// steps the options ask for (XInclude, shell or XPath, copy, insertion test
// or walker, serialisation, validation) and free it.
#pragma once

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include "run_state.h"

namespace xmlcheck {

// `file` is none only for the --auto document.
void check_one_document(RunState &state, const char *file);

// Read through the run's parser context in the mode the options select; none
// when there is no usable document (result 4 for a file that cannot be opened).
xmlDocPtr read_xml_input(RunState &state, const char *file);
xmlDocPtr read_html_input(RunState &state, const char *file);

xmlDocPtr build_auto_document(RunState &state);

// A schema validation's verdict: 0 valid (printed unless --quiet), positive
// invalid, negative an internal error (both result 3).
void report_verdict(RunState &state, const char *file, int verdict);

void eval_x_path_query(RunState &state, xmlDocPtr doc, const char *expression);
void print_x_path_result(RunState &state, xmlXPathObjectPtr object);

}  // namespace xmlcheck
