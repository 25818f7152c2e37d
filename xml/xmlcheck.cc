#include "xmlcheck.h"

#include <libxml/HTMLparser.h>
#include <libxml/catalog.h>
#include <libxml/globals.h>
#include <libxml/xmlmemory.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "document.h"
#include "options.h"
#include "reader.h"
#include "run_state.h"
#include "sax_trace.h"
#include "services.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace xmlcheck {

namespace {

// No newline translation on the standard streams (a no-op on POSIX).
void useBinaryStandardStreams() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
}

// An output file that a later read would take as input would be overwritten
// before it is read: refuse it before anything is written. The first file is
// read before the first write, unless it is read again.
bool outputIsLaterInput(const RunState &state, int argc, char **argv) {
  if (state.outputFile == nullptr) return false;
  int files = 0;
  bool clash = false;
  forEachFileArgument(argc, argv, [&](const char *file) {
    bool later = files++ > 0 || state.repeat > 1;
    std::error_code error;
    clash = later && strcmp(file, "-") != 0 && std::filesystem::equivalent(file, state.outputFile, error);
    return !clash;
  });
  return clash;
}

void loadSgmlCatalogs(RunState &state) {
  const char *files = getenv("SGML_CATALOG_FILES");
  if (files == nullptr) {
    fprintf(state.errorStream, "Variable $SGML_CATALOG_FILES not set\n");
    return;
  }
  xmlLoadCatalogs(files);
}

void setIndentFromEnvironment() {
  // The library keeps a pointer to the text, which lives as long as the
  // environment does.
  if (const char *indent = getenv("XMLCHECK_INDENT")) xmlTreeIndentString = indent;
}

// The three schema kinds share their compile sequence; false ends the run.
// `prepare` readies the parser context (its resource loader) before parsing.
template <typename Parser, typename Schema, typename Prepare>
bool compileSchema(RunState &state, const char *file, const char *kind, Parser (*newParser)(const char *),
                   Prepare prepare, Schema (*parse)(Parser), void (*freeParser)(Parser), Schema &schema) {
  if (state.timing) markStartTime(state);
  Parser parser = newParser(file);
  if (parser == nullptr) {
    setResult(state, ExitStatus::kOutOfMemory);
    return false;
  }
  prepare(parser);
  schema = parse(parser);
  freeParser(parser);
  if (schema == nullptr) {
    fprintf(state.errorStream, "%s schema %s failed to compile\n", kind, file);
    setResult(state, ExitStatus::kSchemaFailure);
    return false;
  }
  if (state.timing) reportElapsed(state, "Compiling the schemas");
  return true;
}

bool compileSchemas(RunState &state) {
  bool treeMode = !state.sax && !state.stream;
  if (state.schematronFile != nullptr && treeMode) {
    state.parseOptions |= XML_PARSE_DTDLOAD;
    if (!compileSchema(
            state, state.schematronFile, "Schematron", xmlSchematronNewParserCtxt, [](xmlSchematronParserCtxtPtr) {},
            xmlSchematronParse, xmlSchematronFreeParserCtxt, state.schematronSchema)) {
      return false;
    }
  }
  if (state.relaxngFile != nullptr && treeMode) {
    state.parseOptions |= XML_PARSE_DTDLOAD;
    auto useLoader = [&state](xmlRelaxNGParserCtxtPtr parser) {
      xmlRelaxNGSetResourceLoader(parser, pathResourceLoader, &state);
    };
    if (!compileSchema(state, state.relaxngFile, "Relax-NG", xmlRelaxNGNewParserCtxt, useLoader, xmlRelaxNGParse,
                       xmlRelaxNGFreeParserCtxt, state.relaxngSchema)) {
      return false;
    }
  }
  if (state.schemaFile != nullptr && !state.stream) {
    auto useLoader = [&state](xmlSchemaParserCtxtPtr parser) {
      xmlSchemaSetResourceLoader(parser, pathResourceLoader, &state);
    };
    if (!compileSchema(state, state.schemaFile, "WXS", xmlSchemaNewParserCtxt, useLoader, xmlSchemaParse,
                       xmlSchemaFreeParserCtxt, state.xmlSchema)) {
      return false;
    }
  }
  return true;
}

xmlParserCtxtPtr createParserContext(RunState &state, const char *file) {
  xmlParserCtxtPtr ctxt;
  if (state.html) {
    ctxt = state.push ? htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, file, XML_CHAR_ENCODING_NONE)
                      : htmlNewParserCtxt();
    if (ctxt != nullptr) htmlCtxtUseOptions(ctxt, state.parseOptions);
  } else {
    ctxt = state.push ? xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, file) : xmlNewParserCtxt();
    if (ctxt != nullptr) xmlCtxtUseOptions(ctxt, state.parseOptions);
  }
  if (ctxt == nullptr) return nullptr;
  if (state.sax) installSaxHandler(state, ctxt);
  xmlCtxtSetResourceLoader(ctxt, pathResourceLoader, &state);
  if (state.maxAmplification != 0) xmlCtxtSetMaxAmplification(ctxt, state.maxAmplification);
  if (state.htmlOut) {
    ctxt->_private = &state;
    xmlCtxtSetErrorHandler(ctxt, htmlOutErrorHandler, ctxt);
  }
  return ctxt;
}

// False when no parser context could be made: the run ends.
bool processFile(RunState &state, const char *file) {
  if (state.timing && state.repeat > 1) markStartTime(state);
  if (state.stream) {
    for (int i = 0; i < state.repeat; ++i) streamOneFile(state, file);
  } else {
    xmlParserCtxtPtr ctxt = createParserContext(state, file);
    if (ctxt == nullptr) {
      setResult(state, ExitStatus::kOutOfMemory);
      return false;
    }
    state.parserContext = ctxt;
    for (int i = 0; i < state.repeat; ++i) {
      if (state.push && i > 0) xmlCtxtResetPush(ctxt, nullptr, 0, nullptr, nullptr);
      if (state.sax) {
        runSaxPass(state, file);
      } else {
        checkOneDocument(state, file);
      }
    }
    if (state.htmlOut) xmlCtxtSetErrorHandler(ctxt, nullptr, nullptr);
    state.parserContext = nullptr;
    xmlFreeParserCtxt(ctxt);
  }
  if (state.timing && state.repeat > 1) reportElapsed(state, "%d iterations", state.repeat);
  return true;
}

// Returns how many files were processed, or -1 when the run must end.
int processFiles(RunState &state, int argc, char **argv) {
  int files = 0;
  bool ended = false;
  forEachFileArgument(argc, argv, [&](const char *file) {
    ended = !processFile(state, file);
    if (!ended) ++files;
    return !ended;
  });
  return ended ? -1 : files;
}

// Steps 4 to 12: library set-up and everything compiled once for all files.
bool setUpRun(RunState &state, const char *programName) {
  if (state.maxMemory != 0) installMemoryLimit(state.maxMemory);
  // The version this program was compiled against: it always matches the
  // library it runs with, so no mismatch warning is printed.
  xmlCheckVersion(LIBXML_VERSION);
  // --nocatalogs only keeps the SGML catalogs of --catalogs from loading;
  // the default XML catalog stays in force.
  if (state.catalogs && !state.noCatalogs) loadSgmlCatalogs(state);
  setIndentFromEnvironment();
  if (state.htmlOut) {
    state.htmlBuffer = static_cast<char *>(xmlMalloc(kHtmlBufferSize));
    if (state.htmlBuffer == nullptr) {
      setResult(state, ExitStatus::kOutOfMemory);
      return false;
    }
    state.htmlBuffer[0] = 0;
    if (!state.noWrap) printHtmlHead(state, programName);
  }
  if (!compileSchemas(state)) return false;
  // The walker compiles its pattern per document, with that document's namespaces.
  return state.pattern == nullptr || state.walker || compilePattern(state, nullptr, nullptr);
}

void cleanUp(RunState &state) {
  if (state.htmlBuffer != nullptr) xmlFree(state.htmlBuffer);
  if (state.schematronSchema != nullptr) xmlSchematronFree(state.schematronSchema);
  if (state.relaxngSchema != nullptr) xmlRelaxNGFree(state.relaxngSchema);
  if (state.xmlSchema != nullptr) xmlSchemaFree(state.xmlSchema);
  if (state.compiledPattern != nullptr) xmlFreePattern(state.compiledPattern);
  xmlcompat::forgetResourceLoader();
  freeResourcePaths(state);
  xmlCleanupParser();
  if (state.maxMemory != 0 && memoryLimitReached()) {
    // A refusal that no step saw (the library dropped the failed piece and
    // went on) still cost the run part of its result.
    if (state.result == 0) setResult(state, ExitStatus::kOutOfMemory);
    fprintf(state.errorStream, "Maximum memory exceeded (%d bytes)\n", state.maxMemory);
  } else if (state.result == static_cast<int>(ExitStatus::kOutOfMemory)) {
    fprintf(state.errorStream, "Out-of-memory error reported\n");
  }
}

// Results printed through the C library (XPath values, trace and node
// lines) must have reached standard output, or the run did not deliver
// them. The shell's dialogue leaves the exit code alone.
void checkStandardOutput(RunState &state) {
  if (fflush(stdout) == 0 && !ferror(stdout)) return;
  if (state.shell) return;
  fprintf(state.errorStream, "Can't write data\n");
  setResult(state, ExitStatus::kOutputFailure);
}

void runChecks(RunState &state, int argc, char **argv) {
  if (outputIsLaterInput(state, argc, argv)) {
    fprintf(state.errorStream, "output file %s is also an input file\n", state.outputFile);
    setResult(state, ExitStatus::kFailure);
    return;
  }
  if (!setUpRun(state, argv[0])) return;
  int files = processFiles(state, argc, argv);
  if (files < 0) return;
  if (state.generate) checkOneDocument(state, nullptr);
  if (state.htmlOut && !state.noWrap) printHtmlTrailer(state);
  if (files == 0 && !state.generate && !state.versionShown) {
    printUsage(state.errorStream, argv[0]);
    setResult(state, ExitStatus::kFailure);
  }
  checkStandardOutput(state);
}

}  // namespace

int xmlcheckRun(int argc, char **argv, FILE *errorStream, xmlResourceLoader loader) {
  useBinaryStandardStreams();
  RunState state;
  state.errorStream = errorStream;
  state.loader = loader;
  if (int rc = xmlcheckReadOptions(state, argc, argv); rc != 0) {
    state.result = rc;
  } else {
    runChecks(state, argc, argv);
  }
  cleanUp(state);
  fflush(stdout);
  return state.result;
}

}  // namespace xmlcheck
