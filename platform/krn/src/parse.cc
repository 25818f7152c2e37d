// The parser of kernel description files. The syntax is line based; "#"
// starts a comment, words are separated by blanks or commas:
//
//   .init NAME                          the file's init function
//   .function NAME                      starts a program
//   .backup NAME                        its named backup function
//   .2d                                 two-dimensional program
//   .n N | .n multiple K | .n min K | .n max K
//   .m M
//   .dest SIZE NAME [CTYPE] [align A]   .source SIZE NAME [CTYPE] [align A]
//   .accumulator SIZE NAME [CTYPE]      .temp SIZE NAME [CTYPE]
//   .const SIZE NAME VALUE              decimal, 0x hex, negative, or a float
//   .param SIZE NAME [CTYPE]            .floatparam 4 NAME
//   .longparam 8 NAME                   .doubleparam 8 NAME
//   [swap] OPCODE DEST[, DEST2], SRC1[, SRC2[, SRC3]]
//
// Every name is a C identifier. Parsing goes on after an error, so one run
// reports every faulty line.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "internal.h"

namespace krn {

namespace {

// Turns text into program records and a list of errors with line numbers. Parser::parse cuts the
// text into lines and words, and line() sends each non-empty one to a handler by its first word.
// The handlers share the Parser's current program, so a .function line has to come before the
// settings, variables and instructions that belong to it. They check words, counts and free slots
// themselves and then call the builder functions, so that faults found here carry a line number.
// krn_parse_code hands the results to the caller as C arrays, and krn_parse wraps it and logs the
// errors.
constexpr const char *kSourceName = "<input>";

struct Line {
  int number;
  std::vector<std::string> words;
};

// A comma counts as a blank and runs of separators give no empty words, so "op d1, s1,s2" yields
// four words. Treating '\r' as a separator lets files with CRLF line ends parse the same way.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // collected.
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Base 0 lets the prefix choose the radix, so "0x10" is 16 and "010" is 8. The whole word has to
// be consumed. Empty text is refused first, since strtoll would leave end on the terminator and it
// would pass as 0.
bool parse_int(const std::string &text, long long &value) {
  if (text.empty()) return false;
  errno = 0;
  char *end = nullptr;
  value = std::strtoll(text.c_str(), &end, 0);
  // Hex words may use all 64 bits. "0xffffffffffffffff" is out of range for strtoll, so it is read
  // again as unsigned and becomes -1. A decimal that overflows stays an error.
  if (errno == ERANGE && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    errno = 0;
    value = static_cast<long long>(std::strtoull(text.c_str(), &end, 0));
  }
  return errno == 0 && *end == '\0';
}

bool parse_float(const std::string &text, double &value) {
  errno = 0;
  char *end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // strtod stops at a C float suffix, so for "1.5f" end is moved past the f before the test for
  // trailing text.
  if (end && (*end == 'f' || *end == 'F') && end[1] == '\0') ++end;
  return errno == 0 && end != text.c_str() && *end == '\0';
}

struct Parser {
  std::vector<KrnProgram *> programs;
  std::unordered_set<std::string> program_names;
  std::vector<std::pair<int, std::string>> errors;
  std::string init_function;
  KrnProgram *current = nullptr;
  int line_number = 0;

  void error(std::string message) { errors.emplace_back(line_number, std::move(message)); }

  // Guards the handlers that use current without testing it again.
  bool need_program(const std::string &directive) {
    if (current) return true;
    error(directive + " outside a .function");
    return false;
  }

  // The limits count the directive itself, so ".m 4" has two words.
  bool need_words(const Line &l, size_t least, size_t most, const char *usage) {
    if (l.words.size() >= least && l.words.size() <= most) return true;
    error(std::string("usage: ") + usage);
    return false;
  }

  bool read_name(const std::string &word, const char *what) {
    if (is_identifier(word)) return true;
    error(std::string(what) + " '" + word + "' is not a C identifier");
    return false;
  }

  bool read_size(const std::string &word, int &size) {
    long long v = 0;
    if (parse_int(word, v) && (v == 1 || v == 2 || v == 4 || v == 8)) {
      size = static_cast<int>(v);
      return true;
    }
    error("size '" + word + "' is not 1, 2, 4 or 8");
    return false;
  }

  // The upper limit is the largest 32-bit int, which keeps the cast from changing the value. Zero
  // and negative numbers are errors.
  bool read_count(const std::string &word, int &value) {
    long long v = 0;
    if (parse_int(word, v) && v > 0 && v <= 0x7fffffff) {
      value = static_cast<int>(v);
      return true;
    }
    error("'" + word + "' is not a positive number");
    return false;
  }

  // All variable classes share one set of names, because the lookup searches every used slot: a
  // temporary can't reuse the name of a source. Needs a current program.
  bool new_variable_name(const std::string &word) {
    if (!read_name(word, "variable name")) return false;
    if (krn_program_find_variable_by_name(current, word.c_str()) >= 0) {
      error("variable '" + word + "' is declared twice");
      return false;
    }
    return true;
  }

  // The builder makes the same check, but its error would be kept with the program and have no
  // line number. Testing here first reports the line at fault.
  bool has_room(KrnVarType type, const char *what) {
    const SlotRange r = slot_range(type);
    for (int slot = r.first; slot < r.first + r.count; ++slot)
      if (current->vars[slot].size == 0) return true;
    error(std::string("too many ") + what + " (at most " + std::to_string(r.count) + ")");
    return false;
  }

  void start_function(const Line &l) {
    if (!need_words(l, 2, 2, ".function NAME") || !read_name(l.words[1], "function name")) {
      current = nullptr;
      return;
    }
    // Each program becomes a C function and a code file of its name, so a
    // second one of the same name would clash or overwrite the first. Its
    // lines are still read, for their own errors.
    // One error for each repeat, looked up by name: a file of thousands of
    // repeats must not record an error per earlier copy.
    if (!program_names.insert(l.words[1]).second) error("function '" + l.words[1] + "' is defined twice");
    current = krn_program_new();
    krn_program_set_name(current, l.words[1].c_str());
    programs.push_back(current);
  }

  void settings(const Line &l) {
    const std::string &d = l.words[0];
    if (!need_program(d)) return;
    if (d == ".backup") {
      if (!need_words(l, 2, 2, ".backup NAME") || !read_name(l.words[1], "backup function name")) return;
      // The plain C version of the program calls its backup function, so
      // the two can't share a name.
      if (l.words[1] == current->name) return error("a program can't be its own backup function");
      krn_program_set_backup_name(current, l.words[1].c_str());
    } else if (d == ".2d") {
      if (need_words(l, 1, 1, ".2d")) krn_program_set_2d(current);
    } else if (d == ".m") {
      int m = 0;
      if (need_words(l, 2, 2, ".m M") && read_count(l.words[1], m)) krn_program_set_constant_m(current, m);
    } else {
      n_setting(l);
    }
  }

  void n_setting(const Line &l) {
    int v = 0;
    // Two words are always read as the plain count, so ".n min" without a value is reported as
    // 'min' not being a positive number.
    if (l.words.size() == 2) {
      if (read_count(l.words[1], v)) krn_program_set_constant_n(current, v);
      return;
    }
    if (!need_words(l, 3, 3, ".n N | .n multiple K | .n min K | .n max K")) return;
    const std::string &kind = l.words[1];
    // The keyword is checked before the value, so a line with both wrong reports the keyword.
    if (kind != "multiple" && kind != "min" && kind != "max") {
      error("unknown .n setting '" + kind + "'");
      return;
    }
    if (!read_count(l.words[2], v)) return;
    if (kind == "multiple") krn_program_set_n_multiple(current, v);
    if (kind == "min") krn_program_set_n_minimum(current, v);
    if (kind == "max") krn_program_set_n_maximum(current, v);
  }

  // Reads "[CTYPE] [align A]" from position i on.
  bool type_and_alignment(const Line &l, size_t i, bool allow_align, std::string &type_name,
                          int &alignment) {
    // Both parts are optional, and an absent one leaves its output as the caller set it. For
    // ".dest 2 d1 short align 4", i goes from 3 to 4 past the type and then to 6, the number of
    // words. The word "align" is never taken as a type name.
    if (i < l.words.size() && l.words[i] != "align") {
      if (!read_name(l.words[i], "type name")) return false;
      type_name = l.words[i++];
    }
    if (i < l.words.size() && allow_align && l.words[i] == "align") {
      if (i + 1 >= l.words.size()) {
        error("align needs a value");
        return false;
      }
      if (!read_count(l.words[i + 1], alignment)) return false;
      i += 2;
    }
    // Whatever is left over is an error. That includes "align" on a variable class that doesn't
    // allow it.
    if (i < l.words.size()) {
      error("unexpected '" + l.words[i] + "'");
      return false;
    }
    return true;
  }

  void variable(const Line &l) {
    const std::string &d = l.words[0];
    if (!need_program(d)) return;
    if (l.words.size() < 3) {
      error("usage: " + d + " SIZE NAME");
      return;
    }
    int size = 0;
    // Evaluation stops at the first failure, so a line with a bad size and a bad name gets one
    // error.
    if (!read_size(l.words[1], size) || !new_variable_name(l.words[2])) return;
    const char *name = l.words[2].c_str();
    std::string type_name;
    int alignment = 0;
    const bool array = d == ".dest" || d == ".source";
    // Constants and typed parameters branch off before the type is read, because a constant's
    // fourth word is its value and a typed parameter takes no further words.
    if (d == ".const") return constant(l, size);
    if (d == ".floatparam" || d == ".longparam" || d == ".doubleparam")
      return typed_parameter(l, size);
    if (!type_and_alignment(l, 3, array, type_name, alignment)) return;
    // The pointer refers to the local type_name. That is enough because both add_variable and
    // set_type store a copy.
    const char *type = type_name.empty() ? nullptr : type_name.c_str();
    // When has_room fails, it has already reported the error. The remaining branches compare d
    // with other directives, so none of them matches and nothing is added.
    if (d == ".dest" && has_room(KRN_VAR_TYPE_DEST, "destinations"))
      krn_program_add_destination_full(current, size, name, type, alignment);
    else if (d == ".source" && has_room(KRN_VAR_TYPE_SRC, "sources"))
      krn_program_add_source_full(current, size, name, type, alignment);
    else if (d == ".accumulator" && has_room(KRN_VAR_TYPE_ACCUMULATOR, "accumulators"))
      set_type(krn_program_add_accumulator(current, size, name), type);
    else if (d == ".temp" && has_room(KRN_VAR_TYPE_TEMP, "temporaries"))
      set_type(krn_program_add_temporary(current, size, name), type);
    else if (d == ".param" && has_room(KRN_VAR_TYPE_PARAM, "parameters"))
      set_type(krn_program_add_parameter(current, size, name), type);
  }

  // Used for the classes whose add function takes no type name. Those functions leave the field
  // null, so no earlier string is lost.
  void set_type(int slot, const char *type) {
    if (slot >= 0 && type) current->vars[slot].type_name = strdup(type);
  }

  void constant(const Line &l, int size) {
    if (!need_words(l, 4, 4, ".const SIZE NAME VALUE") || !has_room(KRN_VAR_TYPE_CONST, "constants"))
      return;
    const std::string &text = l.words[3];
    long long v = 0;
    double f = 0;
    krn_int64 bits = 0;
    // Integers are tried first, so "1" is stored as the integer 1 even at size 4, while "1.0" is
    // stored as the float pattern 0x3f800000. A float value at size 1 or 2 is an error.
    if (parse_int(text, v)) {
      bits = v;
    } else if ((size == 4 || size == 8) && parse_float(text, f)) {
      if (size == 4) {
        const float ff = static_cast<float>(f);
        krn_uint32 u;
        // memcpy takes the bit pattern without a numeric conversion. The upper half of bits is
        // zero here; krn_program_add_constant_int64 sign-extends it later.
        std::memcpy(&u, &ff, 4);
        bits = u;
      } else {
        std::memcpy(&bits, &f, 8);
      }
    } else {
      error("constant value '" + text + "' is not a number");
      return;
    }
    krn_program_add_constant_int64(current, size, bits, l.words[2].c_str());
  }

  // The directive fixes the size, yet the line still has to state it, and a mismatch is an error:
  // 4 for .floatparam, 8 for the other two.
  void typed_parameter(const Line &l, int size) {
    const std::string &d = l.words[0];
    const int want = d == ".floatparam" ? 4 : 8;
    if (!need_words(l, 3, 3, (d + " SIZE NAME").c_str())) return;
    if (size != want) {
      error(d + " needs size " + std::to_string(want));
      return;
    }
    if (!has_room(KRN_VAR_TYPE_PARAM, "parameters")) return;
    const char *name = l.words[2].c_str();
    if (d == ".floatparam") krn_program_add_parameter_float(current, size, name);
    if (d == ".longparam") krn_program_add_parameter_int64(current, size, name);
    if (d == ".doubleparam") krn_program_add_parameter_double(current, size, name);
  }

  void instruction(const Line &l) {
    size_t i = 0;
    unsigned flags = 0;
    // The prefix moves i to the opcode, and the operand positions below are counted from there.
    if (l.words[0] == "swap") {
      flags |= KRN_INSN_FLAG_SWAP;
      ++i;
    }
    if (i >= l.words.size()) {
      error("swap needs an instruction");
      return;
    }
    const std::string &name = l.words[i];
    if (!need_program(name)) return;
    KrnStaticOpcode *op = krn_opcode_find(krn_opcode_set_get("sys"), name.c_str());
    if (op == nullptr) {
      error("unknown opcode '" + name + "'");
      return;
    }
    // An opcode marks an operand it lacks with size 0, so the non-zero sizes give the operand
    // count. With one destination and two sources wanted is 3; "swap OP d1, s1, s2" has five words
    // and i is 1, so given is 5 - 1 - 1 = 3.
    int wanted = 0;
    for (int k = 0; k < 2; ++k) wanted += op->dest_size[k] != 0;
    for (int k = 0; k < 3; ++k) wanted += op->src_size[k] != 0;
    const int given = static_cast<int>(l.words.size() - i - 1);
    if (given != wanted) {
      error("opcode " + name + " takes " + std::to_string(wanted) + " operands, not " +
            std::to_string(given));
      return;
    }
    // Entries without an operand stay at -1, which is not a valid slot. The others follow the
    // line's order, destinations before sources, as append_packed expects.
    int args[5] = {-1, -1, -1, -1, -1};
    for (int k = 0; k < given; ++k) {
      const std::string &operand = l.words[i + 1 + k];
      args[k] = krn_program_find_variable_by_name(current, operand.c_str());
      if (args[k] < 0) {
        error("unknown variable '" + operand + "'");
        return;
      }
    }
    if (current->n_insns >= KRN_N_INSNS) {
      error("too many instructions (at most " + std::to_string(KRN_N_INSNS) + ")");
      return;
    }
    krn_program_append_2(current, name.c_str(), flags, args[0], args[1], args[2], args[3]);
  }

  // Needs no current program, so the line may stand before the first .function. If the name is
  // given twice, the first one is kept.
  void init(const Line &l) {
    if (!need_words(l, 2, 2, ".init NAME") || !read_name(l.words[1], "init function name")) return;
    if (!init_function.empty()) {
      error("the init function is named twice");
      return;
    }
    init_function = l.words[1];
  }

  void line(const Line &l) {
    // Set before any handler runs, because error() stamps its records with it.
    line_number = l.number;
    const std::string &d = l.words[0];
    if (d == ".function") return start_function(l);
    if (d == ".init") return init(l);
    if (d == ".backup" || d == ".2d" || d == ".n" || d == ".m") return settings(l);
    if (d == ".dest" || d == ".source" || d == ".accumulator" || d == ".temp" || d == ".const" ||
        d == ".param" || d == ".floatparam" || d == ".longparam" || d == ".doubleparam")
      return variable(l);
    // Words are never empty, so d[0] exists. A first word without a leading dot is taken as an
    // instruction.
    if (d[0] == '.') return error("unknown directive '" + d + "'");
    instruction(l);
  }

  void parse(const char *code) {
    // Null is read as empty text, which gives no programs and no errors.
    std::string_view text = code ? code : "";
    int number = 0;
    while (!text.empty() || number == 0) {
      ++number;
      const auto end = text.find('\n');
      std::string_view raw = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
      // The comment is cut off before the split, so a '#' ends the line even in the middle of a
      // word.
      if (const auto hash = raw.find('#'); hash != std::string_view::npos) raw = raw.substr(0, hash);
      Line l{number, split_words(raw)};
      if (!l.words.empty()) line(l);
      if (text.empty()) break;
    }
    // Done after the last line so that .init also reaches programs defined above it. Each program
    // gets its own copy because krn_program_free frees the string with the program.
    for (KrnProgram *p : programs)
      if (!init_function.empty()) p->init_function = strdup(init_function.c_str());
  }
};

// The array always has one extra zeroed entry, so it ends in null whatever the flag says. The flag
// only decides whether an empty list yields an array or null. Only the pointers are copied, so
// what they point to passes to the new array's owner.
template <typename T>
T **malloc_array(const std::vector<T *> &items, bool null_terminated) {
  if (items.empty() && !null_terminated) return nullptr;
  auto **array = static_cast<T **>(std::calloc(items.size() + 1, sizeof(T *)));
  if (array == nullptr) return nullptr;
  for (size_t i = 0; i < items.size(); ++i) array[i] = items[i];
  return array;
}

}  // namespace

}  // namespace krn

extern "C" {

// Returns the number of errors. Programs are handed out even when there are errors, so callers
// should look at both. programs must not be null; the other outputs may be.
int krn_parse_code(const char *code, KrnProgram ***programs, int *n_programs,
                   KrnParseError ***errors, int *n_errors) {
  krn_init();
  krn::Parser parser;
  parser.parse(code);
  std::vector<KrnParseError *> records;
  for (const auto &[line, text] : parser.errors) {
    auto *e = static_cast<KrnParseError *>(std::calloc(1, sizeof(KrnParseError)));
    if (e == nullptr) continue;
    // Points to a constant that all records share, which is why krn_parse_error_freev frees the
    // text but not the source.
    e->source = krn::kSourceName;
    e->line_number = line;
    e->text = strdup(text.c_str());
    records.push_back(e);
  }
  // No array at all for no programs, so callers test one pointer.
  *programs = krn::malloc_array(parser.programs, false);
  if (n_programs) *n_programs = *programs ? static_cast<int>(parser.programs.size()) : 0;
  // Without an array the caller has no way to reach the programs, so they are freed here.
  if (*programs == nullptr)
    for (KrnProgram *p : parser.programs) krn_program_free(p);
  if (errors) *errors = records.empty() ? nullptr : krn::malloc_array(records, true);
  else
    for (KrnParseError *e : records) { std::free(const_cast<char *>(e->text)); std::free(e); }
  if (n_errors) *n_errors = static_cast<int>(records.size());
  return static_cast<int>(records.size());
}

// Relies on the null entry that malloc_array puts at the end. A null array is what a parse without
// errors returns, so it is accepted.
void krn_parse_error_freev(KrnParseError **errors) {
  if (errors == nullptr) return;
  for (KrnParseError **e = errors; *e; ++e) {
    std::free(const_cast<char *>((*e)->text));
    std::free(*e);
  }
  std::free(errors);
}

// The result counts programs, not errors, so a positive value doesn't mean that every line was
// accepted.
int krn_parse(const char *code, KrnProgram ***programs) {
  int n_programs = 0;
  KrnParseError **errors = nullptr;
  int n_errors = 0;
  krn_parse_code(code, programs, &n_programs, &errors, &n_errors);
  // There is no error channel here, so every error goes to the debug log.
  for (int i = 0; i < n_errors; ++i)
    krn_debug_print(1, errors[i]->source, "", errors[i]->line_number, "%s", errors[i]->text);
  krn_parse_error_freev(errors);
  return n_programs;
}

// The string belongs to the program and goes away with it.
const char *krn_parse_get_init_function(KrnProgram *program) {
  return program ? program->init_function : nullptr;
}

}  // extern "C"
