/*
 * Turns argv into settings in the RunState and prints the usage and feature texts. One table
 * drives it: each row holds an option's name, whether it eats the next argument, the parse-option
 * bits it sets and clears, an optional action and its usage text. xmlcheck_read_options walks argv
 * once, looks up each option in that table and applies the row, so later options can override
 * earlier ones. Integer limits go through a 32-bit reader and a range check, and a bad one ends
 * the pass with a failure code. The file pass must skip the same value arguments, so
 * option_takes_value asks the same table.
 */
#include "options.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "services.h"

#ifndef XMLCHECK_DEFAULT_CATALOG
// The build may define this beforehand. It has to be a string literal, because the --catalogs
// usage text joins it to its neighbouring literals at compile time.
#define XMLCHECK_DEFAULT_CATALOG "file:///etc/xml/catalog"
#endif
#ifndef XMLCHECK_LIBRARY_HOME
// Also replaceable by the build; print_usage shows it as its last line.
#define XMLCHECK_LIBRARY_HOME "https://gitlab.gnome.org/GNOME/libxml2"
#endif

namespace xmlcheck {

namespace {

// What an option does beyond its parse-option bits; `value` is the next
// argument for value options (none in the last position).
using OptionAction = void (*)(RunState &state, const char *value);

// One row per option. The option pass, the skipping of values in the file pass and the usage text
// all read it, so a row added to kOptions takes effect in all three.
struct OptionEntry {
  // Compared exactly and with case, so "testIO" is found but "testio" is unknown.
  const char *name;      // without dashes
  // When true, the following argument is consumed whatever it looks like, even if it begins with a
  // dash.
  bool takes_value;
  int set_bits;           // parse-option bits to set
  // Applied after set_bits, so a bit named in both would end up cleared. It lets opposites such as
  // --nowarning and --pedantic switch each other off.
  int clear_bits;         // parse-option bits to clear
  // None for options that only change bits, and for version, maxmem and max-ampl, which
  // xmlcheck_read_options handles by name.
  OptionAction action;   // or none
  // Must not be none, since print_usage prints it for each row. Further lines inside it bring
  // their own line end and tab.
  const char *usage;     // the usage line(s) after a tab, without the final line end
};

// Builds a lambda without captures, which converts to the plain function pointer OptionAction; the
// body reaches the run only through s and the argument through v. The casts to void keep bodies
// that use just one of them free of warnings. Semicolons may separate statements in a body, but a
// comma outside parentheses would split it into two macro arguments.
#define ACTION(body) [](RunState & s, const char *v) { (void)s; (void)v; body; }

// In usage order. --maxmem and --max-ampl are read in xmlcheck_read_options
// since a bad value ends the pass.
const OptionEntry kOptions[] = {
    {"version", false, 0, 0, nullptr, "--version : display the version of the XML library used"},
    {"shell", false, 0, 0, ACTION(s.shell = true), "--shell : run a navigating shell"},
    {"debug", false, 0, 0, ACTION(s.debug = true), "--debug : dump a debug tree of the in-memory document"},
    {"debugent", false, 0, 0, ACTION(s.debug_entities = true), "--debugent : debug the entities defined in the document"},
    {"copy", false, 0, 0, ACTION(s.copy = true), "--copy : used to test the internal copy implementation"},
    {"recover", false, XML_PARSE_RECOVER, 0, nullptr, "--recover : output what was parsable on broken XML documents"},
    {"huge", false, XML_PARSE_HUGE, 0, nullptr, "--huge : remove any internal arbitrary parser limits"},
    {"noent", false, XML_PARSE_NOENT, 0, nullptr, "--noent : substitute entity references by their value"},
    {"noenc", false, XML_PARSE_IGNORE_ENC, 0, nullptr, "--noenc : ignore any encoding specified inside the document"},
    {"noout", false, 0, 0, ACTION(s.no_output = true), "--noout : don't output the result tree"},
    {"path", true, 0, 0, ACTION(add_resource_paths(s, v)), "--path 'paths': provide a set of paths for resources"},
    {"load-trace", false, 0, 0, ACTION(s.load_trace = true), "--load-trace : print trace of all external entities loaded"},
    {"nonet", false, XML_PARSE_NONET, 0, nullptr, "--nonet : refuse to fetch DTDs or entities over network"},
    {"nocompact", false, 0, XML_PARSE_COMPACT, nullptr, "--nocompact : do not generate compact text nodes"},
    {"htmlout", false, 0, 0, ACTION(s.html_out = true), "--htmlout : output results as HTML"},
    {"nowrap", false, 0, 0, ACTION(s.no_wrap = true), "--nowrap : do not put HTML doc wrapper"},
    {"valid", false, XML_PARSE_DTDVALID, 0, nullptr, "--valid : validate the document in addition to std well-formed check"},
    {"postvalid", false, XML_PARSE_DTDLOAD, 0, ACTION(s.post_validate = true), "--postvalid : do a posteriori validation, i.e after parsing"},
    {"dtdvalid", true, XML_PARSE_DTDLOAD, 0, ACTION(s.dtd_valid_url = v), "--dtdvalid URL : do a posteriori validation against a given DTD"},
    {"dtdvalidfpi", true, XML_PARSE_DTDLOAD, 0, ACTION(s.dtd_valid_fpi = v), "--dtdvalidfpi FPI : same but name the DTD with a Public Identifier"},
    {"insert", false, 0, 0, ACTION(s.insert = true), "--insert : ad-hoc test for valid insertions"},
    {"quiet", false, 0, 0, ACTION(s.quiet = true), "--quiet : be quiet when succeeded"},
    {"timing", false, 0, 0, ACTION(s.timing = true), "--timing : print some timings"},
    {"repeat", false, 0, 0, ACTION(s.repeat = s.repeat < 2 ? 100 : s.repeat * 10), "--repeat : repeat 100 times, for timing or profiling"},
    {"dropdtd", false, 0, 0, ACTION(s.drop_dtd = true), "--dropdtd : remove the DOCTYPE of the input docs"},
    {"html", false, 0, 0, ACTION(s.html = true), "--html : use the HTML parser"},
    {"xmlout", false, 0, 0, ACTION(s.xml_out = true), "--xmlout : force to use the XML serializer when using --html"},
    {"nodefdtd", false, HTML_PARSE_NODEFDTD, 0, nullptr, "--nodefdtd : do not default HTML doctype"},
    {"push", false, 0, 0, ACTION(s.push = true), "--push : use the push mode of the parser"},
    {"maxmem", true, 0, 0, nullptr, "--maxmem nbbytes : limits memory allocation to nbbytes bytes"},
    {"nowarning", false, XML_PARSE_NOWARNING, XML_PARSE_PEDANTIC, nullptr, "--nowarning : do not emit warnings from parser/validator"},
    {"noblanks", false, XML_PARSE_NOBLANKS, 0, nullptr, "--noblanks : drop (ignorable?) blanks spaces"},
    {"nocdata", false, XML_PARSE_NOCDATA, 0, nullptr, "--nocdata : replace cdata section with text nodes"},
    {"nodict", false, XML_PARSE_NODICT, 0, nullptr, "--nodict : create document without dictionary"},
    {"pedantic", false, XML_PARSE_PEDANTIC, XML_PARSE_NOWARNING, nullptr, "--pedantic : enable additional warnings"},
    {"output", true, 0, 0, ACTION(s.output_file = v), "--output file or -o file: save to a given file"},
    {"format", false, XML_PARSE_NOBLANKS, 0, ACTION(s.format_style = 1), "--format : reformat/reindent the output"},
    {"encode", true, 0, 0, ACTION(s.encoding = v), "--encode encoding : output in the given encoding"},
    {"pretty", true, 0, 0, ACTION(if (v != nullptr) s.format_style = atoi(v)),
     "--pretty STYLE : pretty-print in a particular style\n"
     "\t                 0 Do not pretty print\n"
     "\t                 1 Format the XML content, as --format\n"
     "\t                 2 Add whitespace inside tags, preserving content"},
    {"compress", false, 0, 0, ACTION(s.compress = true), "--compress : turn on gzip compression of output"},
    {"c14n", false, XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR, 0, ACTION(s.c14n = true), "--c14n : save in W3C canonical format v1.0 (with comments)"},
    {"c14n11", false, XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR, 0, ACTION(s.c14n11 = true), "--c14n11 : save in W3C canonical format v1.1 (with comments)"},
    {"exc-c14n", false, XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR, 0, ACTION(s.exc_c14n = true), "--exc-c14n : save in W3C exclusive canonical format (with comments)"},
    {"nsclean", false, XML_PARSE_NSCLEAN, 0, nullptr, "--nsclean : remove redundant namespace declarations"},
    {"testIO", false, 0, 0, ACTION(s.test_io = true), "--testIO : test user I/O support"},
    {"catalogs", false, 0, 0, ACTION(s.catalogs = true),
     "--catalogs : use SGML catalogs from $SGML_CATALOG_FILES\n"
     "\t             otherwise XML Catalogs starting from \n"
     "\t         " XMLCHECK_DEFAULT_CATALOG " are activated by default"},
    {"nocatalogs", false, 0, 0, ACTION(s.no_catalogs = true), "--nocatalogs: deactivate all catalogs"},
    {"auto", false, 0, 0, ACTION(s.generate = true), "--auto : generate a small doc on the fly"},
    {"xinclude", false, XML_PARSE_XINCLUDE, 0, ACTION(s.xinclude = true), "--xinclude : do XInclude processing"},
    {"noxincludenode", false, XML_PARSE_XINCLUDE | XML_PARSE_NOXINCNODE, 0, ACTION(s.xinclude = true), "--noxincludenode : same but do not generate XInclude nodes"},
    {"nofixup-base-uris", false, XML_PARSE_XINCLUDE | XML_PARSE_NOBASEFIX, 0, ACTION(s.xinclude = true), "--nofixup-base-uris : do not fixup xml:base uris"},
    {"loaddtd", false, XML_PARSE_DTDLOAD, 0, nullptr, "--loaddtd : fetch external DTD"},
    {"dtdattr", false, XML_PARSE_DTDATTR, 0, nullptr, "--dtdattr : loaddtd + populate the tree with inherited attributes "},
    {"stream", false, 0, 0, ACTION(s.stream = true), "--stream : use the streaming interface to process very large files"},
    {"walker", false, 0, 0, ACTION(s.walker = true; s.no_output = true), "--walker : create a reader and walk though the resulting doc"},
    {"pattern", true, 0, 0, ACTION(s.pattern = v), "--pattern pattern_value : test the pattern support"},
    {"relaxng", true, XML_PARSE_NOENT, 0, ACTION(s.relaxng_file = v), "--relaxng schema : do RelaxNG validation against the schema"},
    {"schema", true, XML_PARSE_NOENT, 0, ACTION(s.schema_file = v), "--schema schema : do validation against the WXS schema"},
    {"schematron", true, XML_PARSE_NOENT, 0, ACTION(s.schematron_file = v), "--schematron schema : do validation against a schematron"},
    {"sax1", false, XML_PARSE_SAX1, 0, nullptr, "--sax1: use the old SAX1 interfaces for processing"},
    {"sax", false, 0, 0, ACTION(s.sax = true), "--sax: do not build a tree but work just at the SAX level"},
    {"oldxml10", false, XML_PARSE_OLD10, 0, nullptr, "--oldxml10: use XML-1.0 parsing rules before the 5th edition"},
    {"xpath", true, 0, 0, ACTION(s.xpath_query = v; s.no_output = true), "--xpath expr: evaluate the XPath expression, imply --noout"},
    {"max-ampl", true, 0, 0, nullptr, "--max-ampl value: set maximum amplification factor"},
};

#undef ACTION

// The option an argument names, accepting "-name" and "--name", and "-o" for
// the output option; none for a file or an unknown option.
const OptionEntry *find_option(const char *arg) {
  // Only the single-dash short form is rewritten; the dash is then stripped below like any other,
  // leaving "output". "--o" is not an alias and finds nothing.
  if (strcmp(arg, "-o") == 0) arg = "-output";
  if (arg[0] != '-') return nullptr;
  // Strips one or two dashes, so "-noout" and "--noout" name the same row. "--" alone leaves an
  // empty name, which matches no row.
  const char *name = arg[1] == '-' ? arg + 2 : arg + 1;
  for (const OptionEntry &entry : kOptions) {
    // Whole names only: "--max" is not taken as a short form of "--maxmem".
    if (strcmp(entry.name, name) == 0) return &entry;
  }
  return nullptr;
}

// What the C library's strtoul in base 10 reads from a text when its
// unsigned long is 32 bits wide, as on the platform the checker is made for:
// white space and one sign may lead, a minus sign negates modulo 2^32 ("-1"
// is 4294967295), a magnitude beyond 32 bits is a range error. Without any
// digit nothing is read and `end` is the text itself.
struct UnsignedReading {
  // After a range error this is the largest 32-bit value, as strtoul would return, so out_of_range
  // has to be looked at as well.
  uint32_t value = 0;
  bool out_of_range = false;
  // First character not read. Anything but the terminating zero here means that the text is not
  // purely a number; it points into the caller's text and lives no longer than that.
  const char *end;
};

// The range from tab to carriage return covers tab, line feed, vertical tab, form feed and
// carriage return. Spelled out, the test does not depend on the locale as isspace does.
bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads digits into 64 bits and narrows at the end, so the result is the same whether the host's
// unsigned long has 32 or 64 bits. It prints nothing; judging `end` and the range is left to
// read_integer_option.
UnsignedReading read_unsigned32(const char *text) {
  UnsignedReading read{0, false, text};
  const char *cursor = text;
  while (is_c_space(*cursor)) ++cursor;
  bool negative = *cursor == '-';
  if (*cursor == '-' || *cursor == '+') ++cursor;
  // A sign without a digit counts as nothing read: for "-x" `end` still points at the minus sign,
  // not behind it.
  if (*cursor < '0' || *cursor > '9') return read;
  uint64_t magnitude = 0;
  for (; *cursor >= '0' && *cursor <= '9'; ++cursor) {
    // Stops adding once the value is past 32 bits, so a long run of digits cannot wrap the 64-bit
    // sum: the largest value reached is 4294967295 * 10 + 9. The loop still steps over the
    // remaining digits, so that `end` lands behind the whole number and "99999999999" is a range
    // error, not an invalid integer.
    if (magnitude <= UINT32_MAX) magnitude = magnitude * 10 + static_cast<uint64_t>(*cursor - '0');
  }
  read.end = cursor;
  if (magnitude > UINT32_MAX) {
    read.out_of_range = true;
    read.value = UINT32_MAX;
  } else {
    auto value = static_cast<uint32_t>(magnitude);
    // Unsigned subtraction wraps by definition: "-1" becomes 0 - 1 = 4294967295, and "-0" stays 0.
    read.value = negative ? static_cast<uint32_t>(0u - value) : value;
  }
  return read;
}

// --maxmem and --max-ampl: 0 when read, else the exit code.
int read_limit_option(RunState &state, const OptionEntry &entry, const char *value) {
  // Only the two limit options come here, so anything other than maxmem is max-ampl.
  bool maxmem = strcmp(entry.name, "maxmem") == 0;
  // The option was the last argument. This has to be caught before read_integer_option, which
  // reads the text without testing for none.
  if (value == nullptr) {
    fprintf(state.error_stream, "%s: missing integer value\n", entry.name);
    return static_cast<int>(ExitStatus::kFailure);
  }
  // The upper bound for maxmem is the largest 32-bit int, which keeps the cast to int below from
  // changing the value. For max-ampl the bound is the full unsigned range, and 0 is refused
  // because the state uses 0 for "no limit given".
  auto read = maxmem ? read_integer_option(state.error_stream, "maxmem", value, 0, 2147483647UL)
                     : read_integer_option(state.error_stream, "max-ampl", value, 1, 4294967295UL);
  if (!read) return static_cast<int>(ExitStatus::kFailure);
  if (maxmem) {
    state.max_memory = static_cast<int>(*read);
  } else {
    state.max_amplification = static_cast<unsigned>(*read);
  }
  return 0;
}

}  // namespace

// A lone "-" is standard input. The option pass and for_each_file_argument both decide with this
// test, so they agree on which arguments are files.
bool is_file_argument(const char *arg) { return arg[0] != '-' || strcmp(arg, "-") == 0; }

// Unknown options and file names give 0, so a caller then skips nothing beyond the argument
// itself.
int option_takes_value(const char *arg) {
  const OptionEntry *entry = find_option(arg);
  return entry != nullptr && entry->takes_value ? 1 : 0;
}

// Reads with 32-bit rules first and checks the bounds afterwards, both of them inclusive. A
// failure prints one line and leaves the exit code to the caller.
std::optional<unsigned long> read_integer_option(FILE *error_stream, const char *name, const char *text,
                                               unsigned long minimum, unsigned long maximum) {
  UnsignedReading read = read_unsigned32(text);
  // Checked before the range, so a text with trailing characters such as "12k" is reported as
  // invalid whatever its size.
  if (*read.end != 0) {
    fprintf(error_stream, "%s: invalid integer: %s\n", name, text);
    return std::nullopt;
  }
  // A negated number is judged by its wrapped value: "-1" reads as 4294967295, which is beyond the
  // maximum for maxmem but just within the one for max-ampl.
  if (read.out_of_range || read.value < minimum || read.value > maximum) {
    fprintf(error_stream, "%s: integer out of range: %s\n", name, text);
    return std::nullopt;
  }
  return read.value;
}

// Applies options strictly from left to right. When it stops at a bad one, the settings made by
// earlier options stay in the state, so the caller has to act on the returned code.
int xmlcheck_read_options(RunState &state, int argc, char **argv) {
  if (argc <= 1) {
    print_usage(state.error_stream, argv[0]);
    return static_cast<int>(ExitStatus::kFailure);
  }
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (is_file_argument(arg)) continue;
    const OptionEntry *entry = find_option(arg);
    if (entry == nullptr) {
      fprintf(state.error_stream, "Unknown option %s\n", arg);
      print_usage(state.error_stream, argv[0]);
      return static_cast<int>(ExitStatus::kFailure);
    }
    const char *value = nullptr;
    // Moving i on keeps the value from being read as an option or file: in "--output --noout" the
    // file is called "--noout". In the last position value stays none, and an action that stores
    // it leaves its setting as if unset.
    if (entry->takes_value && i + 1 < argc) value = argv[++i];
    // Sets before clearing, per option, so the last of two opposites wins: "--nowarning
    // --pedantic" ends with only the pedantic bit of the two. This runs ahead of the special cases
    // below, so a row's bits count whichever branch follows.
    state.parse_options = (state.parse_options | entry->set_bits) & ~entry->clear_bits;
    // Printing the version does not end the pass; the remaining options are still read, and the
    // flag tells the rest of the run that it was shown.
    if (strcmp(entry->name, "version") == 0) {
      print_library_features(state.error_stream, argv[0]);
      state.version_shown = true;
    } else if (strcmp(entry->name, "maxmem") == 0 || strcmp(entry->name, "max-ampl") == 0) {
      // An action returns nothing, so it could not stop the pass; this branch can pass the failure
      // code on.
      if (int rc = read_limit_option(state, *entry, value); rc != 0) return rc;
    } else if (entry->action != nullptr) {
      entry->action(state, value);
    }
  }
  // Done after the loop so that it holds whatever the order of --shell and --repeat. Without it,
  // "--shell --repeat --repeat" would leave a count of 1000.
  if (state.shell) state.repeat = 1;
  return 0;
}

void print_usage(FILE *stream, const char *program_name) {
  fprintf(stream, "Usage : %s [options] XMLfiles ...\n", program_name);
  fprintf(stream, "\tParse the XML files and output the result of the parsing\n");
  // Table order is the printed order, so moving a row moves its line in the usage text.
  for (const OptionEntry &entry : kOptions) fprintf(stream, "\t%s\n", entry.usage);
  fprintf(stream, "\nLibxml project home page: %s\n", XMLCHECK_LIBRARY_HOME);
}

// Asks the library itself at run time which features it has, rather than relying on the headers
// this program was built with.
void print_library_features(FILE *stream, const char *program_name) {
  struct Feature {
    // Kept as a plain number and cast at the call, so the table compiles even if the installed
    // header does not name every feature.
    int id;
    const char *word;
  };
  // The words in print order, with the library's feature numbers.
  static const Feature kFeatures[] = {
      {1, "Threads"},  {2, "Tree"},     {3, "Output"},     {4, "Push"},      {5, "Reader"},
      {6, "Patterns"}, {7, "Writer"},   {8, "SAXv1"},      {10, "HTTP"},     {11, "DTDValid"},
      {12, "HTML"},    {13, "Legacy"},  {14, "C14N"},      {15, "Catalog"},  {16, "XPath"},
      {17, "XPointer"}, {18, "XInclude"}, {19, "Iconv"},   {32, "ICU"},      {20, "ISO8859X"},
      {21, "Unicode"}, {22, "Regexps"}, {23, "Automata"},  {24, "Expr"},     {34, "RelaxNG"},
      {25, "Schemas"}, {26, "Schematron"}, {27, "Modules"}, {28, "Debug"},   {31, "Zlib"},
      {33, "Lzma"},
  };
  fprintf(stream, "%s: using libxml version %s\n", program_name, xmlParserVersion);
  fprintf(stream, "   compiled with: ");
  for (const Feature &feature : kFeatures) {
    // A number that the library does not know is reported as absent, so it prints nothing.
    if (xmlHasFeature(static_cast<xmlFeature>(feature.id))) fprintf(stream, "%s ", feature.word);
  }
  fprintf(stream, "\n");
}

}  // namespace xmlcheck
