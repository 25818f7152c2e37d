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

bool isStandardInput(const char *file) { return strcmp(file, "-") == 0; }

// The file opened for binary reading, or none after "Can't open" and result 4.
FILE *openInput(RunState &state, const char *file) {
  FILE *in = isStandardInput(file) ? stdin : fopen(file, "rb");
  if (in == nullptr) {
    fprintf(state.errorStream, "Can't open %s\n", file);
    setResult(state, ExitStatus::kParseFailure);
  }
  return in;
}

void closeInput(FILE *in) {
  if (in != stdin) fclose(in);
}

using ChunkParser = int (*)(xmlParserCtxtPtr ctxt, const char *chunk, int size, int terminate);

// Feeds the file to the push parser and takes the document out of the context.
xmlDocPtr pushFile(RunState &state, const char *file, ChunkParser parseChunk) {
  FILE *in = openInput(state, file);
  if (in == nullptr) return nullptr;
  xmlParserCtxtPtr ctxt = state.parserContext;
  char chunk[kChunkSize];
  for (;;) {
    int n = static_cast<int>(fread(chunk, 1, sizeof chunk, in));
    if (n <= 0) break;
    parseChunk(ctxt, chunk, n, 0);
  }
  parseChunk(ctxt, chunk, 0, 1);
  xmlDocPtr doc = ctxt->myDoc;
  ctxt->myDoc = nullptr;
  closeInput(in);
  return doc;
}

int htmlChunk(xmlParserCtxtPtr ctxt, const char *chunk, int size, int terminate) {
  return htmlParseChunk(ctxt, chunk, size, terminate);
}

int readFromFile(void *context, char *buffer, int length) {
  return static_cast<int>(fread(buffer, 1, static_cast<size_t>(length), static_cast<FILE *>(context)));
}

int closeFile(void *context) {
  auto *in = static_cast<FILE *>(context);
  if (in != stdin) fclose(in);
  return 0;
}

}  // namespace

xmlDocPtr readXmlInput(RunState &state, const char *file) {
  if (state.push) {
    xmlDocPtr doc = pushFile(state, file, xmlParseChunk);
    if (doc != nullptr && !state.parserContext->wellFormed) {
      xmlFreeDoc(doc);
      return nullptr;
    }
    return doc;
  }
  if (state.testIo) {
    FILE *in = openInput(state, file);
    if (in == nullptr) return nullptr;
    return xmlCtxtReadIO(state.parserContext, readFromFile, closeFile, in, file, nullptr, state.parseOptions);
  }
  int options = state.parseOptions | XML_PARSE_UNZIP;
  if (isStandardInput(file)) return xmlCtxtReadFd(state.parserContext, 0, "-", nullptr, options);
  return xmlCtxtReadFile(state.parserContext, file, nullptr, options);
}

xmlDocPtr readHtmlInput(RunState &state, const char *file) {
  if (state.push) return pushFile(state, file, htmlChunk);
  if (isStandardInput(file)) return htmlCtxtReadFd(state.parserContext, 0, "-", nullptr, state.parseOptions);
  return htmlCtxtReadFile(state.parserContext, file, nullptr, state.parseOptions);
}

xmlDocPtr buildAutoDocument(RunState &state) {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr root = doc != nullptr ? xmlNewDocNode(doc, nullptr, BAD_CAST "info", nullptr) : nullptr;
  if (root == nullptr) {
    xmlFreeDoc(doc);
    setResult(state, ExitStatus::kOutOfMemory);
    return nullptr;
  }
  xmlNodeSetContent(root, BAD_CAST "abc");
  xmlDocSetRootElement(doc, root);
  return doc;
}

// ---- XPath ----

void printXPathResult(RunState &state, xmlXPathObjectPtr object) {
  switch (object->type) {
    case XPATH_UNDEFINED:
      fprintf(state.errorStream, "XPath Object is uninitialized\n");
      setResult(state, ExitStatus::kXPathFailure);
      break;
    case XPATH_NODESET: {
      xmlNodeSetPtr nodes = object->nodesetval;
      if (nodes == nullptr || nodes->nodeNr <= 0) {
        setResult(state, ExitStatus::kEmptyXPathResult);
        if (!state.quiet) fprintf(state.errorStream, "XPath set is empty\n");
        break;
      }
      xmlOutputBufferPtr out = xmlOutputBufferCreateFile(stdout, nullptr);
      if (out == nullptr) {
        setResult(state, ExitStatus::kOutOfMemory);
        break;
      }
      for (int i = 0; i < nodes->nodeNr; ++i) {
        xmlNodeDumpOutput(out, nullptr, nodes->nodeTab[i], 0, 0, nullptr);
        xmlOutputBufferWrite(out, 1, "\n");
      }
      if (xmlOutputBufferClose(out) < 0) setResult(state, ExitStatus::kOutputFailure);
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
      fprintf(state.errorStream, "XPath object of unexpected type\n");
      setResult(state, ExitStatus::kXPathFailure);
      break;
  }
}

void reportVerdict(RunState &state, const char *file, int verdict) {
  if (verdict == 0) {
    if (!state.quiet) fprintf(state.errorStream, "%s validates\n", file);
  } else if (verdict > 0) {
    fprintf(state.errorStream, "%s fails to validate\n", file);
    setResult(state, ExitStatus::kInvalid);
  } else {
    fprintf(state.errorStream, "%s validation generated an internal error\n", file);
    setResult(state, ExitStatus::kInvalid);
  }
}

void evalXPathQuery(RunState &state, xmlDocPtr doc, const char *expression) {
  xmlXPathContextPtr context = xmlXPathNewContext(doc);
  if (context == nullptr) {
    setResult(state, ExitStatus::kOutOfMemory);
    return;
  }
  xmlXPathCompExprPtr compiled = xmlXPathCtxtCompile(context, BAD_CAST expression);
  if (compiled == nullptr) {
    fprintf(state.errorStream, "XPath compilation failure\n");
    setResult(state, ExitStatus::kXPathFailure);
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
    fprintf(state.errorStream, "XPath evaluation failure\n");
    setResult(state, ExitStatus::kXPathFailure);
  } else {
    printXPathResult(state, object);
    xmlXPathFreeObject(object);
  }
  xmlXPathFreeCompExpr(compiled);
  xmlXPathFreeContext(context);
}

namespace {

// ---- Steps of checkOneDocument ----

xmlDocPtr loadDocument(RunState &state, const char *file) {
  if (state.generate && file == nullptr) return buildAutoDocument(state);
  if (state.html) return readHtmlInput(state, file);
  unsigned long refusedBefore = xmlcompat::allocationsRefused();
  xmlDocPtr doc = readXmlInput(state, file);
  if (doc == nullptr) {
    // A refused allocation does not always reach the context's error (an
    // input that could not be set up reads as an empty document).
    bool outOfMemory = state.parserContext->lastError.code == XML_ERR_NO_MEMORY ||
                       xmlcompat::allocationsRefused() != refusedBefore;
    setResult(state, outOfMemory ? ExitStatus::kOutOfMemory : ExitStatus::kParseFailure);
  } else if ((state.parseOptions & XML_PARSE_DTDVALID) && !state.parserContext->valid) {
    setResult(state, ExitStatus::kInvalid);
  }
  return doc;
}

// Whether no element of the document is nested more than kMaxTreeDepth
// elements deep (the root is at depth 1). An iterative walk: the tree may be
// far deeper than the stack allows. The content of entity references
// belongs to their declarations and is not walked.
bool withinTreeDepth(xmlDocPtr doc) {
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
void dropDtd(xmlDocPtr doc) {
  xmlDtdPtr dtd = xmlGetIntSubset(doc);
  if (dtd == nullptr) return;
  xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(dtd));
  doc->intSubset = dtd;
}

// False when the context could not be created (out of memory).
bool processXIncludes(RunState &state, xmlDocPtr doc) {
  startStepTimer(state);
  xmlXIncludeCtxtPtr context = xmlXIncludeNewContext(doc);
  if (context == nullptr) {
    setResult(state, ExitStatus::kOutOfMemory);
    return false;
  }
  xmlXIncludeSetResourceLoader(context, pathResourceLoader, &state);
  xmlXIncludeSetFlags(context, state.parseOptions);
  if (xmlXIncludeProcessNode(context, reinterpret_cast<xmlNodePtr>(doc)) < 0) {
    setResult(state, ExitStatus::kFailure);
  }
  xmlXIncludeFreeContext(context);
  reportStep(state, "Xinclude processing");
  return true;
}

// The copy replaces the document; none when it could not be made.
xmlDocPtr replaceByCopy(RunState &state, xmlDocPtr doc) {
  if (state.timing) markStartTime(state);
  xmlDocPtr copy = xmlCopyDoc(doc, 1);
  if (copy == nullptr) {
    setResult(state, ExitStatus::kOutOfMemory);
    xmlFreeDoc(doc);
    return nullptr;
  }
  if (state.timing) reportElapsed(state, "Copying");
  if (state.timing) markStartTime(state);
  xmlFreeDoc(doc);
  if (state.timing) reportElapsed(state, "Freeing original");
  return copy;
}

void listInsertableElements(RunState &state, xmlDocPtr doc) {
  xmlNodePtr node = doc->children;
  while (node != nullptr && !(node->type == XML_ELEMENT_NODE && node->children != nullptr)) node = node->next;
  if (node == nullptr) return;
  const xmlChar *names[kMaxInsertableNames];
  int count = xmlValidGetValidElements(node->last, nullptr, names, kMaxInsertableNames);
  FILE *out = state.errorStream;
  if (count < 0) {
    fprintf(out, "could not get valid list of elements\n");
  } else if (count == 0) {
    fprintf(out, "No element can be inserted under root\n");
  } else {
    fprintf(out, "%d element types can be inserted under root:\n", count);
    for (int i = 0; i < count; ++i) fprintf(out, "%s\n", reinterpret_cast<const char *>(names[i]));
  }
}

const char *outputName(const RunState &state) { return state.outputFile != nullptr ? state.outputFile : "-"; }

// Where one result goes: standard output, or the output file, which then
// shows the whole result or keeps what it held before (the result is written
// under a temporary name beside it and renamed on success). "-" and names
// the library reads as URLs are handed to the library as they are.
class ResultOutput {
 public:
  explicit ResultOutput(const RunState &state) : file_(state.outputFile) {}

  // False, with errno set, when the output file cannot be written.
  bool open() {
    if (file_ == nullptr || isLibraryStreamName(file_)) return true;
    replacing_.emplace(file_);
    return replacing_->open();
  }
  bool toStandardOutput() const { return file_ == nullptr; }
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
FILE *streamOnCopy(int fd) {
  int copy = dup(fd);
  if (copy < 0) return nullptr;
  FILE *stream = fdopen(copy, "wb");
  if (stream == nullptr) close(copy);
  return stream;
}

// A stream on the result's output, or none after "failed to open" and
// result 6.
FILE *openStream(RunState &state, ResultOutput &output) {
  if (output.toStandardOutput()) return stdout;
  FILE *out = nullptr;
  if (output.open()) out = output.fd() >= 0 ? streamOnCopy(output.fd()) : fopen(output.name(), "wb");
  if (out == nullptr) {
    fprintf(state.errorStream, "failed to open %s\n", state.outputFile);
    setResult(state, ExitStatus::kOutputFailure);
  }
  return out;
}

// Closes what openStream gave; a failed write or close is an output failure.
void closeStream(RunState &state, ResultOutput &output, FILE *out, bool written) {
  bool failed = out == stdout ? fflush(out) != 0 || ferror(out) : (ferror(out) | fclose(out)) != 0;
  if (!output.finish(written && !failed)) setResult(state, ExitStatus::kOutputFailure);
}

void dumpDebugTree(RunState &state, xmlDocPtr doc) {
  ResultOutput output(state);
  FILE *out = openStream(state, output);
  if (out == nullptr) return;
  xmlDebugDumpDocument(out, doc);
  closeStream(state, output, out, true);
}

bool writeAll(int fd, const xmlChar *bytes, int length) {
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
void saveCanonical(RunState &state, xmlDocPtr doc, int mode) {
  xmlChar *bytes = nullptr;
  int length = xmlC14NDocDumpMemory(doc, nullptr, mode, nullptr, 1, &bytes);
  if (length < 0) {
    fprintf(state.errorStream, "Failed to canonicalize\n");
    setResult(state, ExitStatus::kOutputFailure);
    return;
  }
  fflush(stdout);
  if (!writeAll(1, bytes, length)) {
    fprintf(state.errorStream, "Can't write data\n");
    setResult(state, ExitStatus::kOutputFailure);
  }
  xmlFree(bytes);
}

// An I/O or output error raised since the last reset of the library's error.
bool outputErrorRaised() {
  const xmlError *error = xmlGetLastError();
  return error != nullptr && (error->domain == XML_FROM_IO || error->domain == XML_FROM_OUTPUT) &&
         error->code != XML_ERR_OK;
}

void saveWithContext(RunState &state, xmlDocPtr doc) {
  int options = 0;
  if (state.formatStyle == 1) options = XML_SAVE_FORMAT;
  else if (state.formatStyle == 2) options = XML_SAVE_WSNONSIG;
  if (state.xmlOut) options |= XML_SAVE_AS_XML;
  ResultOutput output(state);
  if (!output.open()) {
    setResult(state, ExitStatus::kOutputFailure);
    return;
  }
  fflush(stdout);
  xmlResetLastError();
  xmlSaveCtxtPtr save = output.fd() >= 0 ? xmlSaveToFd(output.fd(), state.encoding, options)
                                         : xmlSaveToFilename(output.name(), state.encoding, options);
  if (save == nullptr) {
    output.finish(false);
    setResult(state, ExitStatus::kOutputFailure);
    return;
  }
  // A write can fail unseen by the save call itself: its flush, its close and
  // the library's error record tell as well.
  bool failed = xmlSaveDoc(save, doc) < 0;
  failed = xmlSaveFlush(save) < 0 || failed;
  failed = xmlSaveClose(save) < 0 || failed;
  failed = outputErrorRaised() || failed;
  if (!output.finish(!failed)) {
    fprintf(state.errorStream, "failed save to %s\n", outputName(state));
    setResult(state, ExitStatus::kOutputFailure);
  }
}

// Whether a save by name that returned rc reached its output.
bool savedByName(int rc) { return rc >= 0 && !outputErrorRaised(); }

// Saves through a library call that writes by name (gzip output, HTML with
// an encoding or formatting) into the result's output.
template <typename Save>
void saveByName(RunState &state, Save save) {
  ResultOutput output(state);
  fflush(stdout);
  xmlResetLastError();
  bool written = output.open() && savedByName(save(output.name()));
  if (!output.finish(written)) setResult(state, ExitStatus::kOutputFailure);
}

void saveCompressed(RunState &state, xmlDocPtr doc, bool html) {
  if (state.outputFile == nullptr) {
    fflush(stdout);
    xmlResetLastError();
    if (!savedByName(xmlcompat::saveCompressedToStandardOutput(doc, html))) {
      setResult(state, ExitStatus::kOutputFailure);
    }
    return;
  }
  saveByName(state, [&](const char *name) { return html ? htmlSaveFile(name, doc) : xmlSaveFile(name, doc); });
}

void saveXml(RunState &state, xmlDocPtr doc) {
  if (state.c14n) return saveCanonical(state, doc, XML_C14N_1_0);
  if (state.c14n11) return saveCanonical(state, doc, XML_C14N_1_1);
  if (state.excC14n) return saveCanonical(state, doc, XML_C14N_EXCLUSIVE_1_0);
  if (state.compress) return saveCompressed(state, doc, false);
  saveWithContext(state, doc);
}

void saveHtml(RunState &state, xmlDocPtr doc) {
  if (state.compress) return saveCompressed(state, doc, true);
  if (state.encoding != nullptr || state.formatStyle == 1) {
    int format = state.formatStyle == 1;
    return saveByName(state, [&](const char *name) { return htmlSaveFileFormat(name, doc, state.encoding, format); });
  }
  fflush(stdout);
  xmlResetLastError();
  ResultOutput output(state);
  FILE *out = openStream(state, output);
  if (out == nullptr) return;
  bool written = htmlDocDump(out, doc) >= 0;
  if (!written) setResult(state, ExitStatus::kOutputFailure);
  closeStream(state, output, out, written);
}

void writeResult(RunState &state, xmlDocPtr doc) {
  if (state.compress) xmlSetDocCompressMode(doc, 9);
  if (state.debug) return dumpDebugTree(state, doc);
  startStepTimer(state);
  if (!state.html || state.xmlOut) {
    saveXml(state, doc);
  } else {
    saveHtml(state, doc);
  }
  reportStep(state, "Saving");
}

// False when processing must end (out of memory); the document is then freed.
bool validateAgainstDtd(RunState &state, xmlDocPtr doc, const char *file) {
  const char *name = state.dtdValidUrl != nullptr ? state.dtdValidUrl : state.dtdValidFpi;
  startStepTimer(state);
  xmlDtdPtr dtd = state.dtdValidUrl != nullptr ? xmlParseDTD(nullptr, BAD_CAST state.dtdValidUrl)
                                               : xmlParseDTD(BAD_CAST state.dtdValidFpi, nullptr);
  reportStep(state, "Parsing DTD");
  if (dtd == nullptr) {
    fprintf(state.errorStream, "Could not parse DTD %s\n", name);
    setResult(state, ExitStatus::kDtdNotLoaded);
    return true;
  }
  xmlValidCtxtPtr context = xmlNewValidCtxt();
  if (context == nullptr) {
    setResult(state, ExitStatus::kOutOfMemory);
    xmlFreeDtd(dtd);
    xmlFreeDoc(doc);
    return false;
  }
  startStepTimer(state);
  if (!xmlValidateDtd(context, doc, dtd)) {
    fprintf(state.errorStream, "Document %s does not validate against %s\n", file, name);
    setResult(state, ExitStatus::kInvalid);
  }
  reportStep(state, "Validating against DTD");
  xmlFreeValidCtxt(context);
  xmlFreeDtd(dtd);
  return true;
}

bool validatePosteriori(RunState &state, xmlDocPtr doc, const char *file) {
  xmlValidCtxtPtr context = xmlNewValidCtxt();
  if (context == nullptr) {
    setResult(state, ExitStatus::kOutOfMemory);
    xmlFreeDoc(doc);
    return false;
  }
  startStepTimer(state);
  if (!xmlValidateDocument(context, doc)) {
    fprintf(state.errorStream, "Document %s does not validate\n", file);
    setResult(state, ExitStatus::kInvalid);
  }
  reportStep(state, "Validating");
  xmlFreeValidCtxt(context);
  return true;
}


// One schema kind: its context calls as a table row. False when the
// validation context could not be made (the document is then freed).
template <typename Context>
bool validateWithSchema(RunState &state, xmlDocPtr doc, const char *file, Context context,
                        int (*validate)(Context, xmlDocPtr), void (*release)(Context)) {
  if (context == nullptr) {
    setResult(state, ExitStatus::kOutOfMemory);
    xmlFreeDoc(doc);
    return false;
  }
  reportVerdict(state, file, validate(context, doc));
  release(context);
  reportStep(state, "Validating");
  return true;
}

bool validateWithSchemas(RunState &state, xmlDocPtr doc, const char *file) {
  if (state.schematronSchema != nullptr) {
    startStepTimer(state);
    int flags = state.debug ? XML_SCHEMATRON_OUT_XML : XML_SCHEMATRON_OUT_TEXT;
    if (state.noOutput) flags |= XML_SCHEMATRON_OUT_QUIET;
    if (!validateWithSchema(state, doc, file, xmlSchematronNewValidCtxt(state.schematronSchema, flags),
                            xmlSchematronValidateDoc, xmlSchematronFreeValidCtxt)) {
      return false;
    }
  }
  if (state.relaxngSchema != nullptr) {
    startStepTimer(state);
    if (!validateWithSchema(state, doc, file, xmlRelaxNGNewValidCtxt(state.relaxngSchema), xmlRelaxNGValidateDoc,
                            xmlRelaxNGFreeValidCtxt)) {
      return false;
    }
  }
  if (state.xmlSchema != nullptr) {
    startStepTimer(state);
    if (!validateWithSchema(state, doc, file, xmlSchemaNewValidCtxt(state.xmlSchema), xmlSchemaValidateDoc,
                            xmlSchemaFreeValidCtxt)) {
      return false;
    }
  }
  return true;
}

void freeDocument(RunState &state, xmlDocPtr doc) {
  startStepTimer(state);
  xmlFreeDoc(doc);
  reportStep(state, "Freeing");
}

}  // namespace

void checkOneDocument(RunState &state, const char *file) {
  startStepTimer(state);
  xmlDocPtr doc = loadDocument(state, file);
  const char *name = file != nullptr ? file : "(null)";  // the --auto document has no file
  if (doc == nullptr) {
    if (state.result == 0) setResult(state, ExitStatus::kFailure);
    return;
  }
  reportStep(state, "Parsing");
  if (state.dropDtd) dropDtd(doc);
  if (state.xinclude && !processXIncludes(state, doc)) return freeDocument(state, doc);
  // Without XML_PARSE_HUGE the parser itself keeps documents 256 levels
  // deep; with it (and after inclusions) the tree could be deeper than the
  // library's copy, canonical and debug writers can recurse.
  if (((state.parseOptions & XML_PARSE_HUGE) != 0 || state.xinclude) && !withinTreeDepth(doc)) {
    fprintf(state.errorStream, "Document %s is nested deeper than %d levels\n", name, kMaxTreeDepth);
    setResult(state, ExitStatus::kParseFailure);
    return freeDocument(state, doc);
  }
  if (state.shell) {
    xmlXPathOrderDocElems(doc);
    runNavigatorShell(doc, file, stdout, &state);
    return freeDocument(state, doc);
  }
  if (state.xpathQuery != nullptr) {
    xmlXPathOrderDocElems(doc);
    evalXPathQuery(state, doc, state.xpathQuery);
  }
  if (state.copy) {
    doc = replaceByCopy(state, doc);
    if (doc == nullptr) return;
  }
  if (state.insert && !state.html) {
    listInsertableElements(state, doc);
  } else if (state.walker) {
    walkWithReader(state, doc);
  }
  if (!state.noOutput) writeResult(state, doc);
  if (state.dtdValidUrl != nullptr || state.dtdValidFpi != nullptr) {
    if (!validateAgainstDtd(state, doc, name)) return;
  } else if (state.postValidate) {
    if (!validatePosteriori(state, doc, name)) return;
  }
  if (!validateWithSchemas(state, doc, name)) return;
  if (state.debugEntities && !state.html) xmlDebugDumpEntities(state.errorStream, doc);
  freeDocument(state, doc);
}

}  // namespace xmlcheck
