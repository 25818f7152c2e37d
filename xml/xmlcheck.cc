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
void use_binary_standard_streams() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
}

// An output file that a later read would take as input would be overwritten
// before it is read: refuse it before anything is written. The first file is
// read before the first write, unless it is read again.
bool output_is_later_input(const RunState &state, int argc, char **argv) {
  if (state.output_file == nullptr) return false;
  int files = 0;
  bool clash = false;
  for_each_file_argument(argc, argv, [&](const char *file) {
    bool later = files++ > 0 || state.repeat > 1;
    std::error_code error;
    clash = later && strcmp(file, "-") != 0 && std::filesystem::equivalent(file, state.output_file, error);
    return !clash;
  });
  return clash;
}

void load_sgml_catalogs(RunState &state) {
  const char *files = getenv("SGML_CATALOG_FILES");
  if (files == nullptr) {
    fprintf(state.error_stream, "Variable $SGML_CATALOG_FILES not set\n");
    return;
  }
  xmlLoadCatalogs(files);
}

void set_indent_from_environment() {
  // The library keeps a pointer to the text, which lives as long as the
  // environment does.
  if (const char *indent = getenv("XMLCHECK_INDENT")) xmlTreeIndentString = indent;
}

// The three schema kinds share their compile sequence; false ends the run.
// `prepare` readies the parser context (its resource loader) before parsing.
template <typename Parser, typename Schema, typename Prepare>
bool compile_schema(RunState &state, const char *file, const char *kind, Parser (*new_parser)(const char *),
                   Prepare prepare, Schema (*parse)(Parser), void (*free_parser)(Parser), Schema &schema) {
  if (state.timing) mark_start_time(state);
  Parser parser = new_parser(file);
  if (parser == nullptr) {
    set_result(state, ExitStatus::kOutOfMemory);
    return false;
  }
  prepare(parser);
  schema = parse(parser);
  free_parser(parser);
  if (schema == nullptr) {
    fprintf(state.error_stream, "%s schema %s failed to compile\n", kind, file);
    set_result(state, ExitStatus::kSchemaFailure);
    return false;
  }
  if (state.timing) report_elapsed(state, "Compiling the schemas");
  return true;
}

bool compile_schemas(RunState &state) {
  bool tree_mode = !state.sax && !state.stream;
  if (state.schematron_file != nullptr && tree_mode) {
    state.parse_options |= XML_PARSE_DTDLOAD;
    if (!compile_schema(
            state, state.schematron_file, "Schematron", xmlSchematronNewParserCtxt, [](xmlSchematronParserCtxtPtr) {},
            xmlSchematronParse, xmlSchematronFreeParserCtxt, state.schematron_schema)) {
      return false;
    }
  }
  if (state.relaxng_file != nullptr && tree_mode) {
    state.parse_options |= XML_PARSE_DTDLOAD;
    auto use_loader = [&state](xmlRelaxNGParserCtxtPtr parser) {
      xmlRelaxNGSetResourceLoader(parser, path_resource_loader, &state);
    };
    if (!compile_schema(state, state.relaxng_file, "Relax-NG", xmlRelaxNGNewParserCtxt, use_loader, xmlRelaxNGParse,
                       xmlRelaxNGFreeParserCtxt, state.relaxng_schema)) {
      return false;
    }
  }
  if (state.schema_file != nullptr && !state.stream) {
    auto use_loader = [&state](xmlSchemaParserCtxtPtr parser) {
      xmlSchemaSetResourceLoader(parser, path_resource_loader, &state);
    };
    if (!compile_schema(state, state.schema_file, "WXS", xmlSchemaNewParserCtxt, use_loader, xmlSchemaParse,
                       xmlSchemaFreeParserCtxt, state.xml_schema)) {
      return false;
    }
  }
  return true;
}

xmlParserCtxtPtr create_parser_context(RunState &state, const char *file) {
  xmlParserCtxtPtr ctxt;
  if (state.html) {
    ctxt = state.push ? htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, file, XML_CHAR_ENCODING_NONE)
                      : htmlNewParserCtxt();
    if (ctxt != nullptr) htmlCtxtUseOptions(ctxt, state.parse_options);
  } else {
    ctxt = state.push ? xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, file) : xmlNewParserCtxt();
    if (ctxt != nullptr) xmlCtxtUseOptions(ctxt, state.parse_options);
  }
  if (ctxt == nullptr) return nullptr;
  if (state.sax) install_sax_handler(state, ctxt);
  xmlCtxtSetResourceLoader(ctxt, path_resource_loader, &state);
  if (state.max_amplification != 0) xmlCtxtSetMaxAmplification(ctxt, state.max_amplification);
  if (state.html_out) {
    ctxt->_private = &state;
    xmlCtxtSetErrorHandler(ctxt, html_out_error_handler, ctxt);
  }
  return ctxt;
}

// False when no parser context could be made: the run ends.
bool process_file(RunState &state, const char *file) {
  if (state.timing && state.repeat > 1) mark_start_time(state);
  if (state.stream) {
    for (int i = 0; i < state.repeat; ++i) stream_one_file(state, file);
  } else {
    xmlParserCtxtPtr ctxt = create_parser_context(state, file);
    if (ctxt == nullptr) {
      set_result(state, ExitStatus::kOutOfMemory);
      return false;
    }
    state.parser_context = ctxt;
    for (int i = 0; i < state.repeat; ++i) {
      if (state.push && i > 0) xmlCtxtResetPush(ctxt, nullptr, 0, nullptr, nullptr);
      if (state.sax) {
        run_sax_pass(state, file);
      } else {
        check_one_document(state, file);
      }
    }
    if (state.html_out) xmlCtxtSetErrorHandler(ctxt, nullptr, nullptr);
    state.parser_context = nullptr;
    xmlFreeParserCtxt(ctxt);
  }
  if (state.timing && state.repeat > 1) report_elapsed(state, "%d iterations", state.repeat);
  return true;
}

// Returns how many files were processed, or -1 when the run must end.
int process_files(RunState &state, int argc, char **argv) {
  int files = 0;
  bool ended = false;
  for_each_file_argument(argc, argv, [&](const char *file) {
    ended = !process_file(state, file);
    if (!ended) ++files;
    return !ended;
  });
  return ended ? -1 : files;
}

// Steps 4 to 12: library set-up and everything compiled once for all files.
bool set_up_run(RunState &state, const char *program_name) {
  if (state.max_memory != 0) install_memory_limit(state.max_memory);
  // The version this program was compiled against: it always matches the
  // library it runs with, so no mismatch warning is printed.
  xmlCheckVersion(LIBXML_VERSION);
  // --nocatalogs only keeps the SGML catalogs of --catalogs from loading;
  // the default XML catalog stays in force.
  if (state.catalogs && !state.no_catalogs) load_sgml_catalogs(state);
  set_indent_from_environment();
  if (state.html_out) {
    state.html_buffer = static_cast<char *>(xmlMalloc(kHtmlBufferSize));
    if (state.html_buffer == nullptr) {
      set_result(state, ExitStatus::kOutOfMemory);
      return false;
    }
    state.html_buffer[0] = 0;
    if (!state.no_wrap) print_html_head(state, program_name);
  }
  if (!compile_schemas(state)) return false;
  // The walker compiles its pattern per document, with that document's namespaces.
  return state.pattern == nullptr || state.walker || compile_pattern(state, nullptr, nullptr);
}

void clean_up(RunState &state) {
  if (state.html_buffer != nullptr) xmlFree(state.html_buffer);
  if (state.schematron_schema != nullptr) xmlSchematronFree(state.schematron_schema);
  if (state.relaxng_schema != nullptr) xmlRelaxNGFree(state.relaxng_schema);
  if (state.xml_schema != nullptr) xmlSchemaFree(state.xml_schema);
  if (state.compiled_pattern != nullptr) xmlFreePattern(state.compiled_pattern);
  xmlcompat::forget_resource_loader();
  free_resource_paths(state);
  xmlCleanupParser();
  if (state.max_memory != 0 && memory_limit_reached()) {
    // A refusal that no step saw (the library dropped the failed piece and
    // went on) still cost the run part of its result.
    if (state.result == 0) set_result(state, ExitStatus::kOutOfMemory);
    fprintf(state.error_stream, "Maximum memory exceeded (%d bytes)\n", state.max_memory);
  } else if (state.result == static_cast<int>(ExitStatus::kOutOfMemory)) {
    fprintf(state.error_stream, "Out-of-memory error reported\n");
  }
}

// Results printed through the C library (XPath values, trace and node
// lines) must have reached standard output, or the run did not deliver
// them. The shell's dialogue leaves the exit code alone.
void check_standard_output(RunState &state) {
  if (fflush(stdout) == 0 && !ferror(stdout)) return;
  if (state.shell) return;
  fprintf(state.error_stream, "Can't write data\n");
  set_result(state, ExitStatus::kOutputFailure);
}

void run_checks(RunState &state, int argc, char **argv) {
  if (output_is_later_input(state, argc, argv)) {
    fprintf(state.error_stream, "output file %s is also an input file\n", state.output_file);
    set_result(state, ExitStatus::kFailure);
    return;
  }
  if (!set_up_run(state, argv[0])) return;
  int files = process_files(state, argc, argv);
  if (files < 0) return;
  if (state.generate) check_one_document(state, nullptr);
  if (state.html_out && !state.no_wrap) print_html_trailer(state);
  if (files == 0 && !state.generate && !state.version_shown) {
    print_usage(state.error_stream, argv[0]);
    set_result(state, ExitStatus::kFailure);
  }
  check_standard_output(state);
}

}  // namespace

int xmlcheck_run(int argc, char **argv, FILE *error_stream, xmlResourceLoader loader) {
  use_binary_standard_streams();
  RunState state;
  state.error_stream = error_stream;
  state.loader = loader;
  if (int rc = xmlcheck_read_options(state, argc, argv); rc != 0) {
    state.result = rc;
  } else {
    run_checks(state, argc, argv);
  }
  clean_up(state);
  fflush(stdout);
  return state.result;
}

}  // namespace xmlcheck
