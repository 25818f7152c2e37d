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
  FILE *error_stream = nullptr;          // every message, usage, version and timing line
  xmlParserCtxtPtr parser_context = nullptr;  // the context of the file in tree and SAX mode
  xmlResourceLoader loader = nullptr;   // an outside loader, or none
  bool version_shown = false;
  int max_memory = 0;                    // --maxmem limit in bytes, 0 = none
  bool no_wrap = false;
  bool sax = false;
  bool shell = false;
  bool debug_entities = false;
  bool debug = false;
  bool copy = false;
  bool no_output = false;                 // --noout, --walker, also set by --xpath
  const char *output_file = nullptr;     // none = standard output
  int format_style = 0;                  // 0 none, 1 --format, 2 whitespace inside tags
  const char *encoding = nullptr;
  bool compress = false;
  bool post_validate = false;
  const char *dtd_valid_url = nullptr;
  const char *dtd_valid_fpi = nullptr;
  bool insert = false;
  const char *relaxng_file = nullptr;
  xmlRelaxNGPtr relaxng_schema = nullptr;
  const char *schema_file = nullptr;
  xmlSchemaPtr xml_schema = nullptr;
  const char *schematron_file = nullptr;
  xmlSchematronPtr schematron_schema = nullptr;
  int repeat = 1;
  bool html = false;
  bool xml_out = false;
  bool html_out = false;
  bool push = false;
  bool test_io = false;
  bool xinclude = false;
  int result = 0;                       // an ExitStatus value
  bool quiet = false;
  bool timing = false;
  bool generate = false;
  bool drop_dtd = false;
  bool c14n = false;
  bool c14n11 = false;
  bool exc_c14n = false;
  bool stream = false;
  bool walker = false;
  const char *pattern = nullptr;
  xmlPatternPtr compiled_pattern = nullptr;
  xmlStreamCtxtPtr pattern_stream = nullptr;
  const char *xpath_query = nullptr;
  bool catalogs = false;
  bool no_catalogs = false;
  int parse_options = kDefaultParseOptions;
  unsigned max_amplification = 0;        // 0 = the library's default
  xmlChar *paths[kMaxPaths + 1] = {};   // --path directories
  int path_count = 0;
  xmlFreeFunc paths_free = nullptr;      // the deallocator in force when the paths were copied
  bool load_trace = false;
  char *html_buffer = nullptr;           // kHtmlBufferSize bytes, always zero-terminated
  int html_buffer_length = 0;
  bool reporting_html_error = false;      // an --htmlout report is being written
  TimerValue timer_start;
  TimerValue timer_end;
};

inline void set_result(RunState &state, ExitStatus status) { state.result = static_cast<int>(status); }

}  // namespace xmlcheck
