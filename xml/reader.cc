/*
 * Goes through a document node by node with libxml2's text reader, either straight from a file or
 * standard input (streamOneFile) or over a tree that is already parsed (walkWithReader). Both run
 * readAll, which hands nodes to traceReaderNode when there is a trace or a pattern to serve. A
 * pattern is judged twice, by direct matching and by a stream automaton held in the run state, and
 * disagreements go to the error stream. The automaton must be pushed and popped in step with the
 * elements, so it lives for one document at most. Failures reach the caller through the state's
 * result.
 */
#include "reader.h"

#include <libxml/pattern.h>
#include <libxml/xmlmemory.h>

#include <cstring>

#include "services.h"

namespace xmlcheck {

namespace {

constexpr int kMaxWalkerNamespaces = 10;

// Nulling the pointer switches the automaton check off for the rest of the document, since
// traceReaderNode tests it for each node. It also lets a second call do nothing.
void dropPatternStream(RunState &state) {
  if (state.patternStream != nullptr) xmlFreeStreamCtxt(state.patternStream);
  state.patternStream = nullptr;
}

// Prints depth, node type, name, empty flag and has-value flag, then the value if there is one. A
// non-empty title element directly under the root gives "1 1 title 0 0". The const strings belong
// to the reader and are not freed here.
void printNodeLine(xmlTextReaderPtr reader, int type, int empty) {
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
void checkPatternStream(RunState &state, xmlTextReaderPtr reader, xmlNodePtr node, int type, int empty,
                        int match, xmlChar *&path) {
  // The push returns 1 for a match, 0 for none and a negative number on failure, so it can be
  // compared directly with the result of xmlPatternMatch.
  if (type == XML_READER_TYPE_ELEMENT) {
    int pushed = xmlStreamPush(state.patternStream, xmlTextReaderConstLocalName(reader),
                               xmlTextReaderConstNamespaceUri(reader));
    if (pushed < 0) {
      fprintf(state.errorStream, "xmlStreamPush() failure\n");
      dropPatternStream(state);
      return;
    }
    if (pushed != match) {
      // The caller has already built the path if the node matched. Otherwise it is built here and,
      // through the reference, left for the caller to free.
      if (path == nullptr) path = xmlGetNodePath(node);
      fprintf(state.errorStream, "xmlPatternMatch and xmlStreamPush disagree\n");
      const xmlChar *shown = path != nullptr ? path : node != nullptr ? node->name : nullptr;
      fprintf(state.errorStream, "  pattern %s node %s\n", state.pattern,
              shown != nullptr ? reinterpret_cast<const char *>(shown) : "(null)");
    }
  }
  // An empty element brings no end event of its own, so its level is popped right after the push.
  // Without that the automaton would sit one level too deep for the siblings that follow.
  if (type == XML_READER_TYPE_END_ELEMENT || (type == XML_READER_TYPE_ELEMENT && empty)) {
    if (xmlStreamPop(state.patternStream) < 0) {
      fprintf(state.errorStream, "xmlStreamPop() failure\n");
      dropPatternStream(state);
    }
  }
}

// Reads every node, tracing each; the last read's result (0 at the end).
int readAll(RunState &state, xmlTextReaderPtr reader) {
  int rc;
  // The read gives 1 while there is a node, 0 at the end and -1 on an error, so the loop also
  // stops at the first error and callers test for non-zero.
  while ((rc = xmlTextReaderRead(reader)) == 1) {
    if (state.debug || state.compiledPattern != nullptr) traceReaderNode(state, reader);
  }
  return rc;
}

// Sets up one schema kind on the reader; a schema that does not compile is
// dropped for the rest of the run.
void setUpSchema(RunState &state, xmlTextReaderPtr reader, const char *&file, const char *kind,
                 int (*validate)(xmlTextReaderPtr, const char *)) {
  if (file == nullptr) return;
  startStepTimer(state);
  // The file name is a reference to the state's own field. Clearing it on failure keeps
  // reportReaderVerdicts from counting this schema and makes later files skip it at the test
  // above.
  if (validate(reader, file) < 0) {
    fprintf(state.errorStream, "%s schema %s failed to compile\n", kind, file);
    file = nullptr;
    setResult(state, ExitStatus::kSchemaFailure);
  }
  reportStep(state, "Compiling the schemas");
}

// Has to run before the first read, because libxml2 accepts a schema only on a reader that has not
// started.
void setUpReaderValidation(RunState &state, xmlTextReaderPtr reader) {
  setUpSchema(state, reader, state.relaxngFile, "Relax-NG", xmlTextReaderRelaxNGValidate);
  setUpSchema(state, reader, state.schemaFile, "XSD", xmlTextReaderSchemaValidate);
}

// Anything but 1 from the validity query counts as a failure, including an error code of -1. The
// DTD verdict is printed on failure alone, the schema verdict also on success unless quiet is set.
// The query needs the live reader, so this runs before the reader is freed.
void reportReaderVerdicts(RunState &state, xmlTextReaderPtr reader, const char *file) {
  if ((state.parseOptions & XML_PARSE_DTDVALID) && xmlTextReaderIsValid(reader) != 1) {
    fprintf(state.errorStream, "Document %s does not validate\n", file);
    setResult(state, ExitStatus::kInvalid);
  }
  if (state.schemaFile != nullptr || state.relaxngFile != nullptr) {
    if (xmlTextReaderIsValid(reader) != 1) {
      fprintf(state.errorStream, "%s fails to validate\n", file);
      setResult(state, ExitStatus::kInvalid);
    } else if (!state.quiet) {
      fprintf(state.errorStream, "%s validates\n", file);
    }
  }
}

}  // namespace

bool compilePattern(RunState &state, xmlDictPtr dict, const xmlChar **namespaces) {
  // The compiled pointer decides success. Without one, a negative code means that memory ran out,
  // and any other code that the pattern itself was not accepted.
  int rc = xmlPatternCompileSafe(BAD_CAST state.pattern, dict, 0, namespaces, &state.compiledPattern);
  if (state.compiledPattern != nullptr) return true;
  if (rc < 0) {
    setResult(state, ExitStatus::kOutOfMemory);
  } else {
    fprintf(state.errorStream, "Pattern %s failed to compile\n", state.pattern);
    setResult(state, ExitStatus::kPatternFailure);
  }
  return false;
}

void traceReaderNode(RunState &state, xmlTextReaderPtr reader) {
  int type = xmlTextReaderNodeType(reader);
  int empty = xmlTextReaderIsEmptyElement(reader);
  if (state.debug) printNodeLine(reader, type, empty);
  if (state.compiledPattern == nullptr) return;

  xmlNodePtr node = xmlTextReaderCurrentNode(reader);
  // The path string is built when first needed, by a match here or by a disagreement in
  // checkPatternStream, and is released once at the end of this function.
  xmlChar *path = nullptr;
  int match = -1;
  if (type == XML_READER_TYPE_ELEMENT) {
    match = xmlPatternMatch(state.compiledPattern, node);
    if (match == 1) {
      path = xmlGetNodePath(node);
      printf("Node %s matches pattern %s\n", path != nullptr ? reinterpret_cast<const char *>(path) : "(null)",
             state.pattern);
    }
  }
  if (state.patternStream != nullptr) checkPatternStream(state, reader, node, type, empty, match, path);
  if (path != nullptr) xmlFree(path);
}

void streamOneFile(RunState &state, const char *file) {
  // Clears what an earlier file left behind, so that the check after a failed open sees an error
  // from this open.
  xmlResetLastError();
  // Compared again after a failed open: an allocation refused by the memory limit then counts as
  // out of memory even if the last error does not say so.
  unsigned long refusedBefore = xmlcompat::allocationsRefused();
  int options = state.parseOptions | XML_PARSE_UNZIP;
  xmlTextReaderPtr reader = strcmp(file, "-") == 0 ? xmlReaderForFd(0, "-", nullptr, options)
                                                   : xmlReaderForFile(file, nullptr, options);
  if (reader == nullptr) {
    const xmlError *error = xmlGetLastError();
    if ((error != nullptr && error->code == XML_ERR_NO_MEMORY) || xmlcompat::allocationsRefused() != refusedBefore) {
      setResult(state, ExitStatus::kOutOfMemory);
    } else {
      fprintf(state.errorStream, "Unable to open %s\n", file);
      setResult(state, ExitStatus::kParseFailure);
    }
    return;
  }
  if (state.compiledPattern != nullptr) {
    state.patternStream = xmlPatternGetStreamCtxt(state.compiledPattern);
    // A null name with a null namespace stands for the document node, the level above the root
    // element, and must be pushed before any element. If that fails, the file is still read, with
    // direct matching alone.
    if (state.patternStream != nullptr && xmlStreamPush(state.patternStream, nullptr, nullptr) < 0) {
      fprintf(state.errorStream, "xmlStreamPush() failure\n");
      dropPatternStream(state);
    }
  }
  // Set once the reader exists, so it serves the loads that follow, such as DTDs and entities. The
  // state is passed because pathResourceLoader casts its context back to it.
  xmlTextReaderSetResourceLoader(reader, pathResourceLoader, &state);
  if (state.maxAmplification != 0) xmlTextReaderSetMaxAmplification(reader, state.maxAmplification);
  setUpReaderValidation(state, reader);

  startStepTimer(state);
  int rc = readAll(state, reader);
  bool validating = state.relaxngFile != nullptr || (state.parseOptions & XML_PARSE_DTDVALID);
  reportStep(state, validating ? "Parsing and validating" : "Parsing");
  reportReaderVerdicts(state, reader, file);
  xmlFreeTextReader(reader);
  // Recorded after the verdicts, so a parse failure (1) replaces an invalid status (3) for the
  // same file.
  if (rc != 0) {
    fprintf(state.errorStream, "%s : failed to parse\n", file);
    setResult(state, ExitStatus::kFailure);
  }
  dropPatternStream(state);
}

namespace {

// Compiles the walker's pattern with the root element's namespaces; false
// after setting the result when it cannot be used.
bool compileWalkerPattern(RunState &state, xmlDocPtr doc) {
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (root == nullptr) {
    fprintf(state.errorStream, "Document does not have a root element");
    setResult(state, ExitStatus::kFailure);
    return false;
  }
  // Two entries for each of up to 10 namespaces, plus a null pair that ends the list: with 10 in
  // use, entries 0 to 19 are filled and 20 and 21 stay null. Declarations beyond the tenth are
  // left out.
  const xmlChar *namespaces[kMaxWalkerNamespaces * 2 + 2] = {};
  int count = 0;
  for (xmlNsPtr ns = root->nsDef; ns != nullptr && count < kMaxWalkerNamespaces; ns = ns->next, ++count) {
    // The library expects the namespace URI first and its prefix second.
    namespaces[2 * count] = ns->href;
    namespaces[2 * count + 1] = ns->prefix;
  }
  if (!compilePattern(state, doc->dict, namespaces)) return false;
  state.patternStream = xmlPatternGetStreamCtxt(state.compiledPattern);
  if (state.patternStream == nullptr) {
    setResult(state, ExitStatus::kOutOfMemory);
    return false;
  }
  if (xmlStreamPush(state.patternStream, nullptr, nullptr) < 0) {
    fprintf(state.errorStream, "xmlStreamPush() failure\n");
    setResult(state, ExitStatus::kOutOfMemory);
    return false;
  }
  return true;
}

// Also serves the failure paths, where either pointer may still be null. The pattern was compiled
// with one document's root namespaces, so it is not kept for the next document.
void releaseWalkerPattern(RunState &state) {
  if (state.compiledPattern != nullptr) xmlFreePattern(state.compiledPattern);
  state.compiledPattern = nullptr;
  dropPatternStream(state);
}

}  // namespace

// A pattern that cannot be used ends the walk before a reader is created; compileWalkerPattern has
// set the result by then. Every way out goes through releaseWalkerPattern.
void walkWithReader(RunState &state, xmlDocPtr doc) {
  if (state.pattern != nullptr && !compileWalkerPattern(state, doc)) return releaseWalkerPattern(state);
  xmlTextReaderPtr reader = xmlReaderWalker(doc);
  if (reader == nullptr) {
    fprintf(state.errorStream, "Failed to create a reader from the document\n");
    setResult(state, ExitStatus::kFailure);
    return releaseWalkerPattern(state);
  }
  startStepTimer(state);
  int rc = readAll(state, reader);
  reportStep(state, "walking through the doc");
  xmlFreeTextReader(reader);
  if (rc != 0) {
    fprintf(state.errorStream, "failed to walk through the doc\n");
    setResult(state, ExitStatus::kFailure);
  }
  releaseWalkerPattern(state);
}

}  // namespace xmlcheck
