/*
 * Reads documents node by node with libxml2's text reader, either from a file as it is parsed or
 * over a tree already in memory. Both ways run through read_all, which passes nodes to
 * trace_reader_node when debugging or a pattern asks for it. The compiled pattern and its stream
 * automaton live in the RunState; the automaton is made afresh for each document and dropped at
 * its end or on its first error. Streaming expects the pattern to be compiled beforehand, while
 * the walker compiles and frees its own.
 */
#include "reader.h"

#include <libxml/pattern.h>
#include <libxml/xmlmemory.h>

#include <cstring>

#include "services.h"

namespace xmlcheck {

namespace {

// Bounds the prefix table that the walker builds on the stack; declarations on the root beyond the
// tenth are not offered to the pattern.
constexpr int kMaxWalkerNamespaces = 10;

void drop_pattern_stream(RunState &state) {
  if (state.pattern_stream != nullptr) xmlFreeStreamCtxt(state.pattern_stream);
  // A none pointer is how the rest of the code knows that stream checking is off, and it makes a
  // second call do nothing.
  state.pattern_stream = nullptr;
}

// Prints depth, node type, name, empty flag and has-value flag, then the value if there is one. A
// root element <a/> gives "0 1 a 1 0". The name and value strings belong to the reader and are not
// freed here.
void print_node_line(xmlTextReaderPtr reader, int type, int empty) {
  const xmlChar *name = xmlTextReaderConstName(reader);
  printf("%d %d %s %d %d", xmlTextReaderDepth(reader), type,
         name != nullptr ? reinterpret_cast<const char *>(name) : "--", empty, xmlTextReaderHasValue(reader));
  const xmlChar *value = xmlTextReaderConstValue(reader);
  if (value != nullptr) {
    printf(" %s\n", reinterpret_cast<const char *>(value));
  } else {
    printf("\n");
  }
}

// Follows the node through the pattern's stream automaton and reports where
// it disagrees with direct matching (`match`, -1 for non-elements).
void check_pattern_stream(RunState &state, xmlTextReaderPtr reader, xmlNodePtr node, int type, int empty,
                        int match, xmlChar *&path) {
  if (type == XML_READER_TYPE_ELEMENT) {
    // Returns 1 for a match, 0 for none and a negative number on error, so it can be compared
    // directly with xmlPatternMatch's answer.
    int pushed = xmlStreamPush(state.pattern_stream, xmlTextReaderConstLocalName(reader),
                               xmlTextReaderConstNamespaceUri(reader));
    if (pushed < 0) {
      fprintf(state.error_stream, "xmlStreamPush() failure\n");
      // After a failed push the automaton's depth no longer follows the document, so checking ends
      // for this document while direct matching goes on.
      drop_pattern_stream(state);
      return;
    }
    if (pushed != match) {
      // The path may already exist from the match message. It is handed back through the
      // reference, and trace_reader_node frees it.
      if (path == nullptr) path = xmlGetNodePath(node);
      fprintf(state.error_stream, "xmlPatternMatch and xmlStreamPush disagree\n");
      const xmlChar *shown = path != nullptr ? path : node != nullptr ? node->name : nullptr;
      fprintf(state.error_stream, "  pattern %s node %s\n", state.pattern,
              shown != nullptr ? reinterpret_cast<const char *>(shown) : "(null)");
    }
  }
  // The reader sends no end event for an empty element, so its level is popped at once. For
  // <a><b/></a> the order is push a, push b, pop b, pop a.
  if (type == XML_READER_TYPE_END_ELEMENT || (type == XML_READER_TYPE_ELEMENT && empty)) {
    if (xmlStreamPop(state.pattern_stream) < 0) {
      fprintf(state.error_stream, "xmlStreamPop() failure\n");
      drop_pattern_stream(state);
    }
  }
}

// Reads every node, tracing each; the last read's result (0 at the end).
int read_all(RunState &state, xmlTextReaderPtr reader) {
  int rc;
  while ((rc = xmlTextReaderRead(reader)) == 1) {
    // Checked for each node because both settings may be off, and then reading serves only parsing
    // and validation.
    if (state.debug || state.compiled_pattern != nullptr) trace_reader_node(state, reader);
  }
  return rc;
}

// Sets up one schema kind on the reader; a schema that does not compile is
// dropped for the rest of the run.
void set_up_schema(RunState &state, xmlTextReaderPtr reader, const char *&file, const char *kind,
                 int (*validate)(xmlTextReaderPtr, const char *)) {
  // `file` refers to the field in the state itself, so clearing it below also turns off the
  // verdict for this schema and its set-up for later files.
  if (file == nullptr) return;
  start_step_timer(state);
  // Has to come before the first read, as the reader accepts a schema only until then.
  if (validate(reader, file) < 0) {
    fprintf(state.error_stream, "%s schema %s failed to compile\n", kind, file);
    file = nullptr;
    set_result(state, ExitStatus::kSchemaFailure);
  }
  report_step(state, "Compiling the schemas");
}

void set_up_reader_validation(RunState &state, xmlTextReaderPtr reader) {
  set_up_schema(state, reader, state.relaxng_file, "Relax-NG", xmlTextReaderRelaxNGValidate);
  set_up_schema(state, reader, state.schema_file, "XSD", xmlTextReaderSchemaValidate);
}

// Meant to run after the last read, when the reader has seen the whole document. DTD and schema
// validity are reported separately, so one file can get two messages.
void report_reader_verdicts(RunState &state, xmlTextReaderPtr reader, const char *file) {
  if ((state.parse_options & XML_PARSE_DTDVALID) && xmlTextReaderIsValid(reader) != 1) {
    fprintf(state.error_stream, "Document %s does not validate\n", file);
    set_result(state, ExitStatus::kInvalid);
  }
  if (state.schema_file != nullptr || state.relaxng_file != nullptr) {
    // The reader answers 1 for valid, 0 for invalid and -1 on error; anything but 1 counts as a
    // failure.
    if (xmlTextReaderIsValid(reader) != 1) {
      fprintf(state.error_stream, "%s fails to validate\n", file);
      set_result(state, ExitStatus::kInvalid);
    } else if (!state.quiet) {
      fprintf(state.error_stream, "%s validates\n", file);
    }
  }
}

}  // namespace

// On success the pattern stays in the state and the caller's side must free it. `namespaces` holds
// pairs of URI and prefix ended by a none entry, or is none itself.
bool compile_pattern(RunState &state, xmlDictPtr dict, const xmlChar **namespaces) {
  int rc = xmlPatternCompileSafe(BAD_CAST state.pattern, dict, 0, namespaces, &state.compiled_pattern);
  if (state.compiled_pattern != nullptr) return true;
  // A negative code means that memory ran out; a positive one means that the pattern text itself
  // is bad.
  if (rc < 0) {
    set_result(state, ExitStatus::kOutOfMemory);
  } else {
    fprintf(state.error_stream, "Pattern %s failed to compile\n", state.pattern);
    set_result(state, ExitStatus::kPatternFailure);
  }
  return false;
}

void trace_reader_node(RunState &state, xmlTextReaderPtr reader) {
  int type = xmlTextReaderNodeType(reader);
  int empty = xmlTextReaderIsEmptyElement(reader);
  if (state.debug) print_node_line(reader, type, empty);
  if (state.compiled_pattern == nullptr) return;

  xmlNodePtr node = xmlTextReaderCurrentNode(reader);
  xmlChar *path = nullptr;
  // Stays -1 for nodes that are not elements, which are never matched.
  int match = -1;
  if (type == XML_READER_TYPE_ELEMENT) {
    match = xmlPatternMatch(state.compiled_pattern, node);
    if (match == 1) {
      path = xmlGetNodePath(node);
      printf("Node %s matches pattern %s\n", path != nullptr ? reinterpret_cast<const char *>(path) : "(null)",
             state.pattern);
    }
  }
  // May drop the stream or fill in path, so path is freed only after it.
  if (state.pattern_stream != nullptr) check_pattern_stream(state, reader, node, type, empty, match, path);
  if (path != nullptr) xmlFree(path);
}

void stream_one_file(RunState &state, const char *file) {
  // Clears errors left by an earlier file, which could otherwise be taken for the reason this one
  // failed to open.
  xmlResetLastError();
  // Compared again below: a higher count means that an allocation was refused while opening, even
  // if the library recorded no memory error.
  unsigned long refused_before = xmlcompat::allocations_refused();
  int options = state.parse_options | XML_PARSE_UNZIP;
  xmlTextReaderPtr reader = strcmp(file, "-") == 0 ? xmlReaderForFd(0, "-", nullptr, options)
                                                   : xmlReaderForFile(file, nullptr, options);
  if (reader == nullptr) {
    const xmlError *error = xmlGetLastError();
    if ((error != nullptr && error->code == XML_ERR_NO_MEMORY) || xmlcompat::allocations_refused() != refused_before) {
      set_result(state, ExitStatus::kOutOfMemory);
    } else {
      fprintf(state.error_stream, "Unable to open %s\n", file);
      set_result(state, ExitStatus::kParseFailure);
    }
    return;
  }
  // No stream for a pattern is not an error here; nodes are then matched directly only.
  if (state.compiled_pattern != nullptr) {
    state.pattern_stream = xmlPatternGetStreamCtxt(state.compiled_pattern);
    // Pushing two none names stands for the document node, and must come before any element is
    // pushed.
    if (state.pattern_stream != nullptr && xmlStreamPush(state.pattern_stream, nullptr, nullptr) < 0) {
      fprintf(state.error_stream, "xmlStreamPush() failure\n");
      drop_pattern_stream(state);
    }
  }
  // Installed before reading starts so that external entities and DTDs go through it. The reader
  // keeps the address of the state, which must outlive it.
  xmlTextReaderSetResourceLoader(reader, path_resource_loader, &state);
  if (state.max_amplification != 0) xmlTextReaderSetMaxAmplification(reader, state.max_amplification);
  set_up_reader_validation(state, reader);

  start_step_timer(state);
  int rc = read_all(state, reader);
  bool validating = state.relaxng_file != nullptr || (state.parse_options & XML_PARSE_DTDVALID);
  report_step(state, validating ? "Parsing and validating" : "Parsing");
  report_reader_verdicts(state, reader, file);
  xmlFreeTextReader(reader);
  // Zero is a clean end of input; a negative result means that parsing broke off, and this is
  // reported besides any verdict above.
  if (rc != 0) {
    fprintf(state.error_stream, "%s : failed to parse\n", file);
    set_result(state, ExitStatus::kFailure);
  }
  drop_pattern_stream(state);
}

namespace {

// Compiles the walker's pattern with the root element's namespaces; false
// after setting the result when it cannot be used.
bool compile_walker_pattern(RunState &state, xmlDocPtr doc) {
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (root == nullptr) {
    fprintf(state.error_stream, "Document does not have a root element");
    set_result(state, ExitStatus::kFailure);
    return false;
  }
  // Starts all none, with one pair more than the loop can fill, so the list is always ended. A
  // root with xmlns:x="u" gives "u", "x" and then none.
  const xmlChar *namespaces[kMaxWalkerNamespaces * 2 + 2] = {};
  int count = 0;
  for (xmlNsPtr ns = root->nsDef; ns != nullptr && count < kMaxWalkerNamespaces; ns = ns->next, ++count) {
    namespaces[2 * count] = ns->href;
    namespaces[2 * count + 1] = ns->prefix;
  }
  if (!compile_pattern(state, doc->dict, namespaces)) return false;
  state.pattern_stream = xmlPatternGetStreamCtxt(state.compiled_pattern);
  if (state.pattern_stream == nullptr) {
    set_result(state, ExitStatus::kOutOfMemory);
    return false;
  }
  if (xmlStreamPush(state.pattern_stream, nullptr, nullptr) < 0) {
    fprintf(state.error_stream, "xmlStreamPush() failure\n");
    set_result(state, ExitStatus::kOutOfMemory);
    return false;
  }
  return true;
}

// Copes with any half-built state, so every exit of walk_with_reader can use it.
void release_walker_pattern(RunState &state) {
  if (state.compiled_pattern != nullptr) xmlFreePattern(state.compiled_pattern);
  state.compiled_pattern = nullptr;
  drop_pattern_stream(state);
}

}  // namespace

void walk_with_reader(RunState &state, xmlDocPtr doc) {
  if (state.pattern != nullptr && !compile_walker_pattern(state, doc)) return release_walker_pattern(state);
  // The reader only borrows the tree: freeing the reader leaves the document to the caller.
  xmlTextReaderPtr reader = xmlReaderWalker(doc);
  if (reader == nullptr) {
    fprintf(state.error_stream, "Failed to create a reader from the document\n");
    set_result(state, ExitStatus::kFailure);
    return release_walker_pattern(state);
  }
  start_step_timer(state);
  int rc = read_all(state, reader);
  report_step(state, "walking through the doc");
  xmlFreeTextReader(reader);
  if (rc != 0) {
    fprintf(state.error_stream, "failed to walk through the doc\n");
    set_result(state, ExitStatus::kFailure);
  }
  release_walker_pattern(state);
}

}  // namespace xmlcheck
