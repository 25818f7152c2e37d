// The state of one checker run: the options read from the command line, the
// compiled schemas and pattern shared by all files, and the exit code being
// built.
#pragma once

#include <libxml/parser.h>
#include <libxml/pattern.h>
#include <libxml/relaxng.h>
#include <libxml/schematron.h>
#include <libxml/xmlschemas.h>

#include <cstdint>
#include <cstdio>

#include "xml_compat.h"

namespace xmlcheck {

// The exit codes; a later failure overwrites an earlier one.
enum class ExitStatus : int {
  kSuccess = 0,
  kFailure = 1,             // unclassified, also bad command lines
  kDtdNotLoaded = 2,        // the DTD of --dtdvalid/--dtdvalidfpi did not parse
  kInvalid = 3,             // a validation failed
  kParseFailure = 4,        // a document did not parse or could not be opened
  kSchemaFailure = 5,       // a schema did not compile
  kOutputFailure = 6,       // a result could not be written
  kPatternFailure = 7,      // --pattern did not compile
  kOutOfMemory = 9,         // an allocation failed or was refused
  kXPathFailure = 10,       // --xpath did not compile, evaluate or give a usable result
  kEmptyXPathResult = 11,   // --xpath gave an empty node set
};

// The default parse options: compact text nodes and line numbers beyond 65535.
inline constexpr int kDefaultParseOptions = XML_PARSE_COMPACT | XML_PARSE_BIG_LINES;

inline constexpr int kMaxPaths = 64;
inline constexpr int kHtmlBufferSize = 50000;

// Seconds and microseconds of a clock reading.
struct TimerValue {
  int64_t seconds = 0;
  int microseconds = 0;
};

struct RunState {
  FILE *errorStream = nullptr;          // every message, usage, version and timing line
  xmlParserCtxtPtr parserContext = nullptr;  // the context of the file in tree and SAX mode
  xmlResourceLoader loader = nullptr;   // an outside loader, or none
  bool versionShown = false;
  int maxMemory = 0;                    // --maxmem limit in bytes, 0 = none
  bool noWrap = false;
  bool sax = false;
  bool shell = false;
  bool debugEntities = false;
  bool debug = false;
  bool copy = false;
  bool noOutput = false;                 // --noout, --walker, also set by --xpath
  const char *outputFile = nullptr;     // none = standard output
  int formatStyle = 0;                  // 0 none, 1 --format, 2 whitespace inside tags
  const char *encoding = nullptr;
  bool compress = false;
  bool postValidate = false;
  const char *dtdValidUrl = nullptr;
  const char *dtdValidFpi = nullptr;
  bool insert = false;
  const char *relaxngFile = nullptr;
  xmlRelaxNGPtr relaxngSchema = nullptr;
  const char *schemaFile = nullptr;
  xmlSchemaPtr xmlSchema = nullptr;
  const char *schematronFile = nullptr;
  xmlSchematronPtr schematronSchema = nullptr;
  int repeat = 1;
  bool html = false;
  bool xmlOut = false;
  bool htmlOut = false;
  bool push = false;
  bool testIo = false;
  bool xinclude = false;
  int result = 0;                       // an ExitStatus value
  bool quiet = false;
  bool timing = false;
  bool generate = false;
  bool dropDtd = false;
  bool c14n = false;
  bool c14n11 = false;
  bool excC14n = false;
  bool stream = false;
  bool walker = false;
  const char *pattern = nullptr;
  xmlPatternPtr compiledPattern = nullptr;
  xmlStreamCtxtPtr patternStream = nullptr;
  const char *xpathQuery = nullptr;
  bool catalogs = false;
  bool noCatalogs = false;
  int parseOptions = kDefaultParseOptions;
  unsigned maxAmplification = 0;        // 0 = the library's default
  xmlChar *paths[kMaxPaths + 1] = {};   // --path directories
  int pathCount = 0;
  xmlFreeFunc pathsFree = nullptr;      // the deallocator in force when the paths were copied
  bool loadTrace = false;
  char *htmlBuffer = nullptr;           // kHtmlBufferSize bytes, always zero-terminated
  int htmlBufferLength = 0;
  bool reportingHtmlError = false;      // an --htmlout report is being written
  TimerValue timerStart;
  TimerValue timerEnd;
};

inline void setResult(RunState &state, ExitStatus status) { state.result = static_cast<int>(status); }

}  // namespace xmlcheck
