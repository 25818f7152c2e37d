#include "document.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/c14n.h>
#include <libxml/debugXML.h>
#include <libxml/valid.h>
#include <libxml/xinclude.h>
#include <libxml/xmlsave.h>
#include <libxml/xpathInternals.h>

#include <unistd.h>

#include <cstring>
#include <optional>

#include "reader.h"
#include "replacing_file.h"
#include "services.h"
#include "shell.h"

namespace xmlcheck {

namespace {

constexpr int kChunkSize = 4096;
constexpr int kMaxInsertableNames = 256;
// The deepest tree the steps after parsing take: the depth the library's
// newer series allows under XML_PARSE_HUGE, which the older one does not
// limit.
constexpr int kMaxTreeDepth = 2048;

bool is_standard_input(const char *file) { return strcmp(file, "-") == 0; }

// The file opened for binary reading, or none after "Can't open" and result 4.
FILE *open_input(RunState &state, const char *file) {
  FILE *in = is_standard_input(file) ? stdin : fopen(file, "rb");
  if (in == nullptr) {
    fprintf(state.error_stream, "Can't open %s\n", file);
    set_result(state, ExitStatus::kParseFailure);
  }
  return in;
}

void close_input(FILE *in) {
  if (in != stdin) fclose(in);
}

using ChunkParser = int (*)(xmlParserCtxtPtr ctxt, const char *chunk, int size, int terminate);

// Feeds the file to the push parser and takes the document out of the context.
xmlDocPtr push_file(RunState &state, const char *file, ChunkParser parse_chunk) {
  FILE *in = open_input(state, file);
  if (in == nullptr) return nullptr;
  xmlParserCtxtPtr ctxt = state.parser_context;
  char chunk[kChunkSize];
  for (;;) {
    int n = static_cast<int>(fread(chunk, 1, sizeof chunk, in));
    if (n <= 0) break;
    parse_chunk(ctxt, chunk, n, 0);
  }
  parse_chunk(ctxt, chunk, 0, 1);
  xmlDocPtr doc = ctxt->myDoc;
  ctxt->myDoc = nullptr;
  close_input(in);
  return doc;
}

int html_chunk(xmlParserCtxtPtr ctxt, const char *chunk, int size, int terminate) {
  return htmlParseChunk(ctxt, chunk, size, terminate);
}

int read_from_file(void *context, char *buffer, int length) {
  return static_cast<int>(fread(buffer, 1, static_cast<size_t>(length), static_cast<FILE *>(context)));
}

int close_file(void *context) {
  auto *in = static_cast<FILE *>(context);
  if (in != stdin) fclose(in);
  return 0;
}

}  // namespace

xmlDocPtr read_xml_input(RunState &state, const char *file) {
  if (state.push) {
    xmlDocPtr doc = push_file(state, file, xmlParseChunk);
    if (doc != nullptr && !state.parser_context->wellFormed) {
      xmlFreeDoc(doc);
      return nullptr;
    }
    return doc;
  }
  if (state.test_io) {
    FILE *in = open_input(state, file);
    if (in == nullptr) return nullptr;
    return xmlCtxtReadIO(state.parser_context, read_from_file, close_file, in, file, nullptr, state.parse_options);
  }
  int options = state.parse_options | XML_PARSE_UNZIP;
  if (is_standard_input(file)) return xmlCtxtReadFd(state.parser_context, 0, "-", nullptr, options);
  return xmlCtxtReadFile(state.parser_context, file, nullptr, options);
}

xmlDocPtr read_html_input(RunState &state, const char *file) {
  if (state.push) return push_file(state, file, html_chunk);
  if (is_standard_input(file)) return htmlCtxtReadFd(state.parser_context, 0, "-", nullptr, state.parse_options);
  return htmlCtxtReadFile(state.parser_context, file, nullptr, state.parse_options);
}

xmlDocPtr build_auto_document(RunState &state) {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr root = doc != nullptr ? xmlNewDocNode(doc, nullptr, BAD_CAST "info", nullptr) : nullptr;
  if (root == nullptr) {
    xmlFreeDoc(doc);
    set_result(state, ExitStatus::kOutOfMemory);
    return nullptr;
  }
  xmlNodeSetContent(root, BAD_CAST "abc");
  xmlDocSetRootElement(doc, root);
  return doc;
}

// ---- XPath ----

void print_x_path_result(RunState &state, xmlXPathObjectPtr object) {
  switch (object->type) {
    case XPATH_UNDEFINED:
      fprintf(state.error_stream, "XPath Object is uninitialized\n");
      set_result(state, ExitStatus::kXPathFailure);
      break;
    case XPATH_NODESET: {
      xmlNodeSetPtr nodes = object->nodesetval;
      if (nodes == nullptr || nodes->nodeNr <= 0) {
        set_result(state, ExitStatus::kEmptyXPathResult);
        if (!state.quiet) fprintf(state.error_stream, "XPath set is empty\n");
        break;
      }
      xmlOutputBufferPtr out = xmlOutputBufferCreateFile(stdout, nullptr);
      if (out == nullptr) {
        set_result(state, ExitStatus::kOutOfMemory);
        break;
      }
      for (int i = 0; i < nodes->nodeNr; ++i) {
        xmlNodeDumpOutput(out, nullptr, nodes->nodeTab[i], 0, 0, nullptr);
        xmlOutputBufferWrite(out, 1, "\n");
      }
      if (xmlOutputBufferClose(out) < 0) set_result(state, ExitStatus::kOutputFailure);
      break;
    }
    case XPATH_BOOLEAN:
      printf("%s\n", object->boolval ? "true" : "false");
      break;
    case XPATH_NUMBER:
      if (xmlXPathIsInf(object->floatval) == 1) {
        printf("Infinity\n");
      } else if (xmlXPathIsInf(object->floatval) == -1) {
        printf("-Infinity\n");
      } else if (xmlXPathIsNaN(object->floatval)) {
        printf("NaN\n");
      } else {
        printf("%0g\n", object->floatval);
      }
      break;
    case XPATH_STRING:
      printf("%s\n", reinterpret_cast<const char *>(object->stringval));
      break;
    default:
      fprintf(state.error_stream, "XPath object of unexpected type\n");
      set_result(state, ExitStatus::kXPathFailure);
      break;
  }
}

void report_verdict(RunState &state, const char *file, int verdict) {
  if (verdict == 0) {
    if (!state.quiet) fprintf(state.error_stream, "%s validates\n", file);
  } else if (verdict > 0) {
    fprintf(state.error_stream, "%s fails to validate\n", file);
    set_result(state, ExitStatus::kInvalid);
  } else {
    fprintf(state.error_stream, "%s validation generated an internal error\n", file);
    set_result(state, ExitStatus::kInvalid);
  }
}

void eval_x_path_query(RunState &state, xmlDocPtr doc, const char *expression) {
  xmlXPathContextPtr context = xmlXPathNewContext(doc);
  if (context == nullptr) {
    set_result(state, ExitStatus::kOutOfMemory);
    return;
  }
  xmlXPathCompExprPtr compiled = xmlXPathCtxtCompile(context, BAD_CAST expression);
  if (compiled == nullptr) {
    fprintf(state.error_stream, "XPath compilation failure\n");
    set_result(state, ExitStatus::kXPathFailure);
    xmlXPathFreeContext(context);
    return;
  }
  if (state.debug) {
    xmlXPathDebugDumpCompExpr(stdout, compiled, 0);
    printf("\n");
  }
  context->node = reinterpret_cast<xmlNodePtr>(doc);
  xmlXPathObjectPtr object = xmlXPathCompiledEval(compiled, context);
  if (object == nullptr) {
    fprintf(state.error_stream, "XPath evaluation failure\n");
    set_result(state, ExitStatus::kXPathFailure);
  } else {
    print_x_path_result(state, object);
    xmlXPathFreeObject(object);
  }
  xmlXPathFreeCompExpr(compiled);
  xmlXPathFreeContext(context);
}

namespace {

// ---- Steps of check_one_document ----

xmlDocPtr load_document(RunState &state, const char *file) {
  if (state.generate && file == nullptr) return build_auto_document(state);
  if (state.html) return read_html_input(state, file);
  unsigned long refused_before = xmlcompat::allocations_refused();
  xmlDocPtr doc = read_xml_input(state, file);
  if (doc == nullptr) {
    // A refused allocation does not always reach the context's error (an
    // input that could not be set up reads as an empty document).
    bool out_of_memory = state.parser_context->lastError.code == XML_ERR_NO_MEMORY ||
                       xmlcompat::allocations_refused() != refused_before;
    set_result(state, out_of_memory ? ExitStatus::kOutOfMemory : ExitStatus::kParseFailure);
  } else if ((state.parse_options & XML_PARSE_DTDVALID) && !state.parser_context->valid) {
    set_result(state, ExitStatus::kInvalid);
  }
  return doc;
}

// Whether no element of the document is nested more than kMaxTreeDepth
// elements deep (the root is at depth 1). An iterative walk: the tree may be
// far deeper than the stack allows. The content of entity references
// belongs to their declarations and is not walked.
bool within_tree_depth(xmlDocPtr doc) {
  int depth = 0;
  xmlNodePtr node = reinterpret_cast<xmlNodePtr>(doc);
  while (node != nullptr) {
    if (node->type == XML_ELEMENT_NODE && depth > kMaxTreeDepth) return false;
    if (node->children != nullptr && node->type != XML_ENTITY_REF_NODE) {
      ++depth;
      node = node->children;
      continue;
    }
    while (node != nullptr && node->next == nullptr) {
      node = node->parent;
      --depth;
      if (node == reinterpret_cast<xmlNodePtr>(doc)) return true;
    }
    if (node != nullptr) node = node->next;
  }
  return true;
}

// The DOCTYPE leaves the tree but stays the document's, so it is freed with it.
void drop_dtd(xmlDocPtr doc) {
  xmlDtdPtr dtd = xmlGetIntSubset(doc);
  if (dtd == nullptr) return;
  xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(dtd));
  doc->intSubset = dtd;
}

// False when the context could not be created (out of memory).
bool process_x_includes(RunState &state, xmlDocPtr doc) {
  start_step_timer(state);
  xmlXIncludeCtxtPtr context = xmlXIncludeNewContext(doc);
  if (context == nullptr) {
    set_result(state, ExitStatus::kOutOfMemory);
    return false;
  }
  xmlXIncludeSetResourceLoader(context, path_resource_loader, &state);
  xmlXIncludeSetFlags(context, state.parse_options);
  if (xmlXIncludeProcessNode(context, reinterpret_cast<xmlNodePtr>(doc)) < 0) {
    set_result(state, ExitStatus::kFailure);
  }
  xmlXIncludeFreeContext(context);
  report_step(state, "Xinclude processing");
  return true;
}

// The copy replaces the document; none when it could not be made.
xmlDocPtr replace_by_copy(RunState &state, xmlDocPtr doc) {
  if (state.timing) mark_start_time(state);
  xmlDocPtr copy = xmlCopyDoc(doc, 1);
  if (copy == nullptr) {
    set_result(state, ExitStatus::kOutOfMemory);
    xmlFreeDoc(doc);
    return nullptr;
  }
  if (state.timing) report_elapsed(state, "Copying");
  if (state.timing) mark_start_time(state);
  xmlFreeDoc(doc);
  if (state.timing) report_elapsed(state, "Freeing original");
  return copy;
}

void list_insertable_elements(RunState &state, xmlDocPtr doc) {
  xmlNodePtr node = doc->children;
  while (node != nullptr && !(node->type == XML_ELEMENT_NODE && node->children != nullptr)) node = node->next;
  if (node == nullptr) return;
  const xmlChar *names[kMaxInsertableNames];
  int count = xmlValidGetValidElements(node->last, nullptr, names, kMaxInsertableNames);
  FILE *out = state.error_stream;
  if (count < 0) {
    fprintf(out, "could not get valid list of elements\n");
  } else if (count == 0) {
    fprintf(out, "No element can be inserted under root\n");
  } else {
    fprintf(out, "%d element types can be inserted under root:\n", count);
    for (int i = 0; i < count; ++i) fprintf(out, "%s\n", reinterpret_cast<const char *>(names[i]));
  }
}

const char *output_name(const RunState &state) { return state.output_file != nullptr ? state.output_file : "-"; }

// Where one result goes: standard output, or the output file, which then
// shows the whole result or keeps what it held before (the result is written
// under a temporary name beside it and renamed on success). "-" and names
// the library reads as URLs are handed to the library as they are.
class ResultOutput {
 public:
  explicit ResultOutput(const RunState &state) : file_(state.output_file) {}

  // False, with errno set, when the output file cannot be written.
  bool open() {
    if (file_ == nullptr || is_library_stream_name(file_)) return true;
    replacing_.emplace(file_);
    return replacing_->open();
  }
  bool to_standard_output() const { return file_ == nullptr; }
  // For library calls that write by name.
  const char *name() const {
    if (file_ == nullptr) return "-";
    return replacing_ ? replacing_->write_path().c_str() : file_;
  }
  // The open descriptor to write to, or -1 for a name handed over as it is.
  int fd() const {
    if (file_ == nullptr) return 1;
    return replacing_ ? replacing_->fd() : -1;
  }
  // Whether the result is in place: a written output file replaces the
  // earlier one, an unwritten one is dropped.
  bool finish(bool written) {
    if (!replacing_) return written;
    if (!written) {
      replacing_->discard();
      return false;
    }
    return replacing_->commit();
  }

 private:
  const char *file_;  // none: standard output
  std::optional<ReplacingFile> replacing_;
};

// A stream on a descriptor of its own, so that closing the stream leaves fd
// open; none on failure.
FILE *stream_on_copy(int fd) {
  int copy = dup(fd);
  if (copy < 0) return nullptr;
  FILE *stream = fdopen(copy, "wb");
  if (stream == nullptr) close(copy);
  return stream;
}

// A stream on the result's output, or none after "failed to open" and
// result 6.
FILE *open_stream(RunState &state, ResultOutput &output) {
  if (output.to_standard_output()) return stdout;
  FILE *out = nullptr;
  if (output.open()) out = output.fd() >= 0 ? stream_on_copy(output.fd()) : fopen(output.name(), "wb");
  if (out == nullptr) {
    fprintf(state.error_stream, "failed to open %s\n", state.output_file);
    set_result(state, ExitStatus::kOutputFailure);
  }
  return out;
}

// Closes what open_stream gave; a failed write or close is an output failure.
void close_stream(RunState &state, ResultOutput &output, FILE *out, bool written) {
  bool failed = out == stdout ? fflush(out) != 0 || ferror(out) : (ferror(out) | fclose(out)) != 0;
  if (!output.finish(written && !failed)) set_result(state, ExitStatus::kOutputFailure);
}

void dump_debug_tree(RunState &state, xmlDocPtr doc) {
  ResultOutput output(state);
  FILE *out = open_stream(state, output);
  if (out == nullptr) return;
  xmlDebugDumpDocument(out, doc);
  close_stream(state, output, out, true);
}

bool write_all(int fd, const xmlChar *bytes, int length) {
  while (length > 0) {
    ssize_t n = write(fd, bytes, static_cast<size_t>(length));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    length -= static_cast<int>(n);
  }
  return true;
}

// Canonical output always goes to standard output.
void save_canonical(RunState &state, xmlDocPtr doc, int mode) {
  xmlChar *bytes = nullptr;
  int length = xmlC14NDocDumpMemory(doc, nullptr, mode, nullptr, 1, &bytes);
  if (length < 0) {
    fprintf(state.error_stream, "Failed to canonicalize\n");
    set_result(state, ExitStatus::kOutputFailure);
    return;
  }
  fflush(stdout);
  if (!write_all(1, bytes, length)) {
    fprintf(state.error_stream, "Can't write data\n");
    set_result(state, ExitStatus::kOutputFailure);
  }
  xmlFree(bytes);
}

// An I/O or output error raised since the last reset of the library's error.
bool output_error_raised() {
  const xmlError *error = xmlGetLastError();
  return error != nullptr && (error->domain == XML_FROM_IO || error->domain == XML_FROM_OUTPUT) &&
         error->code != XML_ERR_OK;
}

void save_with_context(RunState &state, xmlDocPtr doc) {
  int options = 0;
  if (state.format_style == 1) options = XML_SAVE_FORMAT;
  else if (state.format_style == 2) options = XML_SAVE_WSNONSIG;
  if (state.xml_out) options |= XML_SAVE_AS_XML;
  ResultOutput output(state);
  if (!output.open()) {
    set_result(state, ExitStatus::kOutputFailure);
    return;
  }
  fflush(stdout);
  xmlResetLastError();
  xmlSaveCtxtPtr save = output.fd() >= 0 ? xmlSaveToFd(output.fd(), state.encoding, options)
                                         : xmlSaveToFilename(output.name(), state.encoding, options);
  if (save == nullptr) {
    output.finish(false);
    set_result(state, ExitStatus::kOutputFailure);
    return;
  }
  // A write can fail unseen by the save call itself: its flush, its close and
  // the library's error record tell as well.
  bool failed = xmlSaveDoc(save, doc) < 0;
  failed = xmlSaveFlush(save) < 0 || failed;
  failed = xmlSaveClose(save) < 0 || failed;
  failed = output_error_raised() || failed;
  if (!output.finish(!failed)) {
    fprintf(state.error_stream, "failed save to %s\n", output_name(state));
    set_result(state, ExitStatus::kOutputFailure);
  }
}

// Whether a save by name that returned rc reached its output.
bool saved_by_name(int rc) { return rc >= 0 && !output_error_raised(); }

// Saves through a library call that writes by name (gzip output, HTML with
// an encoding or formatting) into the result's output.
template <typename Save>
void save_by_name(RunState &state, Save save) {
  ResultOutput output(state);
  fflush(stdout);
  xmlResetLastError();
  bool written = output.open() && saved_by_name(save(output.name()));
  if (!output.finish(written)) set_result(state, ExitStatus::kOutputFailure);
}

void save_compressed(RunState &state, xmlDocPtr doc, bool html) {
  if (state.output_file == nullptr) {
    fflush(stdout);
    xmlResetLastError();
    if (!saved_by_name(xmlcompat::save_compressed_to_standard_output(doc, html))) {
      set_result(state, ExitStatus::kOutputFailure);
    }
    return;
  }
  save_by_name(state, [&](const char *name) { return html ? htmlSaveFile(name, doc) : xmlSaveFile(name, doc); });
}

void save_xml(RunState &state, xmlDocPtr doc) {
  if (state.c14n) return save_canonical(state, doc, XML_C14N_1_0);
  if (state.c14n11) return save_canonical(state, doc, XML_C14N_1_1);
  if (state.exc_c14n) return save_canonical(state, doc, XML_C14N_EXCLUSIVE_1_0);
  if (state.compress) return save_compressed(state, doc, false);
  save_with_context(state, doc);
}

void save_html(RunState &state, xmlDocPtr doc) {
  if (state.compress) return save_compressed(state, doc, true);
  if (state.encoding != nullptr || state.format_style == 1) {
    int format = state.format_style == 1;
    return save_by_name(state, [&](const char *name) { return htmlSaveFileFormat(name, doc, state.encoding, format); });
  }
  fflush(stdout);
  xmlResetLastError();
  ResultOutput output(state);
  FILE *out = open_stream(state, output);
  if (out == nullptr) return;
  bool written = htmlDocDump(out, doc) >= 0;
  if (!written) set_result(state, ExitStatus::kOutputFailure);
  close_stream(state, output, out, written);
}

void write_result(RunState &state, xmlDocPtr doc) {
  if (state.compress) xmlSetDocCompressMode(doc, 9);
  if (state.debug) return dump_debug_tree(state, doc);
  start_step_timer(state);
  if (!state.html || state.xml_out) {
    save_xml(state, doc);
  } else {
    save_html(state, doc);
  }
  report_step(state, "Saving");
}

// False when processing must end (out of memory); the document is then freed.
bool validate_against_dtd(RunState &state, xmlDocPtr doc, const char *file) {
  const char *name = state.dtd_valid_url != nullptr ? state.dtd_valid_url : state.dtd_valid_fpi;
  start_step_timer(state);
  xmlDtdPtr dtd = state.dtd_valid_url != nullptr ? xmlParseDTD(nullptr, BAD_CAST state.dtd_valid_url)
                                               : xmlParseDTD(BAD_CAST state.dtd_valid_fpi, nullptr);
  report_step(state, "Parsing DTD");
  if (dtd == nullptr) {
    fprintf(state.error_stream, "Could not parse DTD %s\n", name);
    set_result(state, ExitStatus::kDtdNotLoaded);
    return true;
  }
  xmlValidCtxtPtr context = xmlNewValidCtxt();
  if (context == nullptr) {
    set_result(state, ExitStatus::kOutOfMemory);
    xmlFreeDtd(dtd);
    xmlFreeDoc(doc);
    return false;
  }
  start_step_timer(state);
  if (!xmlValidateDtd(context, doc, dtd)) {
    fprintf(state.error_stream, "Document %s does not validate against %s\n", file, name);
    set_result(state, ExitStatus::kInvalid);
  }
  report_step(state, "Validating against DTD");
  xmlFreeValidCtxt(context);
  xmlFreeDtd(dtd);
  return true;
}

bool validate_posteriori(RunState &state, xmlDocPtr doc, const char *file) {
  xmlValidCtxtPtr context = xmlNewValidCtxt();
  if (context == nullptr) {
    set_result(state, ExitStatus::kOutOfMemory);
    xmlFreeDoc(doc);
    return false;
  }
  start_step_timer(state);
  if (!xmlValidateDocument(context, doc)) {
    fprintf(state.error_stream, "Document %s does not validate\n", file);
    set_result(state, ExitStatus::kInvalid);
  }
  report_step(state, "Validating");
  xmlFreeValidCtxt(context);
  return true;
}


// One schema kind: its context calls as a table row. False when the
// validation context could not be made (the document is then freed).
template <typename Context>
bool validate_with_schema(RunState &state, xmlDocPtr doc, const char *file, Context context,
                        int (*validate)(Context, xmlDocPtr), void (*release)(Context)) {
  if (context == nullptr) {
    set_result(state, ExitStatus::kOutOfMemory);
    xmlFreeDoc(doc);
    return false;
  }
  report_verdict(state, file, validate(context, doc));
  release(context);
  report_step(state, "Validating");
  return true;
}

bool validate_with_schemas(RunState &state, xmlDocPtr doc, const char *file) {
  if (state.schematron_schema != nullptr) {
    start_step_timer(state);
    int flags = state.debug ? XML_SCHEMATRON_OUT_XML : XML_SCHEMATRON_OUT_TEXT;
    if (state.no_output) flags |= XML_SCHEMATRON_OUT_QUIET;
    if (!validate_with_schema(state, doc, file, xmlSchematronNewValidCtxt(state.schematron_schema, flags),
                            xmlSchematronValidateDoc, xmlSchematronFreeValidCtxt)) {
      return false;
    }
  }
  if (state.relaxng_schema != nullptr) {
    start_step_timer(state);
    if (!validate_with_schema(state, doc, file, xmlRelaxNGNewValidCtxt(state.relaxng_schema), xmlRelaxNGValidateDoc,
                            xmlRelaxNGFreeValidCtxt)) {
      return false;
    }
  }
  if (state.xml_schema != nullptr) {
    start_step_timer(state);
    if (!validate_with_schema(state, doc, file, xmlSchemaNewValidCtxt(state.xml_schema), xmlSchemaValidateDoc,
                            xmlSchemaFreeValidCtxt)) {
      return false;
    }
  }
  return true;
}

void free_document(RunState &state, xmlDocPtr doc) {
  start_step_timer(state);
  xmlFreeDoc(doc);
  report_step(state, "Freeing");
}

}  // namespace

void check_one_document(RunState &state, const char *file) {
  start_step_timer(state);
  xmlDocPtr doc = load_document(state, file);
  const char *name = file != nullptr ? file : "(null)";  // the --auto document has no file
  if (doc == nullptr) {
    if (state.result == 0) set_result(state, ExitStatus::kFailure);
    return;
  }
  report_step(state, "Parsing");
  if (state.drop_dtd) drop_dtd(doc);
  if (state.xinclude && !process_x_includes(state, doc)) return free_document(state, doc);
  // Without XML_PARSE_HUGE the parser itself keeps documents 256 levels
  // deep; with it (and after inclusions) the tree could be deeper than the
  // library's copy, canonical and debug writers can recurse.
  if (((state.parse_options & XML_PARSE_HUGE) != 0 || state.xinclude) && !within_tree_depth(doc)) {
    fprintf(state.error_stream, "Document %s is nested deeper than %d levels\n", name, kMaxTreeDepth);
    set_result(state, ExitStatus::kParseFailure);
    return free_document(state, doc);
  }
  if (state.shell) {
    xmlXPathOrderDocElems(doc);
    run_navigator_shell(doc, file, stdout, &state);
    return free_document(state, doc);
  }
  if (state.xpath_query != nullptr) {
    xmlXPathOrderDocElems(doc);
    eval_x_path_query(state, doc, state.xpath_query);
  }
  if (state.copy) {
    doc = replace_by_copy(state, doc);
    if (doc == nullptr) return;
  }
  if (state.insert && !state.html) {
    list_insertable_elements(state, doc);
  } else if (state.walker) {
    walk_with_reader(state, doc);
  }
  if (!state.no_output) write_result(state, doc);
  if (state.dtd_valid_url != nullptr || state.dtd_valid_fpi != nullptr) {
    if (!validate_against_dtd(state, doc, name)) return;
  } else if (state.post_validate) {
    if (!validate_posteriori(state, doc, name)) return;
  }
  if (!validate_with_schemas(state, doc, name)) return;
  if (state.debug_entities && !state.html) xmlDebugDumpEntities(state.error_stream, doc);
  free_document(state, doc);
}

}  // namespace xmlcheck
