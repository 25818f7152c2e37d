// krnc: compiles SIMD kernel description files into a C implementation, a C
// header, a self-checking C test program, an assembly listing or raw machine
// code, through the SIMD compiler library.
#include <krn/krn.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_reader.h"
#include "krnc_emit.h"
#include "krnc_settings.h"
#include "output_file.h"

namespace {

using krnc::Mode;
using krnc::Settings;

// The library version krnc was built against; the one loaded must match.
constexpr const char *kVersion = KRN_VERSION_STRING;

// The values are the process exit codes, which main casts to int.
enum class ExitStatus { kSuccess = 0, kFailure = 1 };

// The parsed programs; freed with the library's call, the array with free.
struct Programs {
  // Null and 0 until the parser fills them, so destroying an object that was never filled does
  // nothing. Copying is deleted because two owners would free the same programs twice.
  KrnProgram **array = nullptr;
  int count = 0;
  Programs() = default;
  Programs(const Programs &) = delete;
  Programs &operator=(const Programs &) = delete;
  ~Programs() {
    for (int i = 0; i < count; ++i) krn_program_free(array[i]);
    std::free(array);
  }
  // The span only borrows the array and must not outlive this object.
  std::span<KrnProgram *const> span() const { return {array, static_cast<size_t>(count)}; }
};

// The two version strings must be equal to the last character. Although the text says "WARNING",
// run stops with a failure when this returns false.
bool library_version_matches(const char *argv0) {
  const char *version = krn_version_string();
  if (std::strcmp(version, kVersion) == 0) return true;
  std::fprintf(stderr,
               "WARNING: unexpected libkrn library version %s is being picked up by %s, which is "
               "version %s. This might be because krn was installed from source and is also "
               "installed via packages, and libkrn from the wrong prefix is used. Check your "
               "system setup.\n",
               version, argv0, kVersion);
  return false;
}

void print_usage() {
  static const char *const kLines[] = {
      "Usage:",
      "  krnc [OPTION...] INPUT_FILE",
      "",
      "Help Options:",
      "  -h, --help              Show help options",
      "",
      "Application Options:",
      "  -v, --verbose           Output more information",
      "  -o, --output FILE       Write output to FILE",
      "  --implementation        Produce C code implementing functions",
      "  --header                Produce C header for functions",
      "  --test                  Produce test code for functions",
      "  --assembly              Produce assembly code for functions",
      "  --binary                Produce raw machine code for functions",
      "  --include FILE          Add #include <FILE> to code",
      "  --target TARGET         Generate assembly for TARGET",
      "  --compat VERSION        Generate code compatible with Krn version VERSION",
      "  --inline                Generate inline functions in header",
      "  --no-inline             Do not generate inline functions in header",
      "  --internal              Mark functions in header for internal visibility",
      "  --no-internal           Do not mark functions in header for internal visibility",
      "  --decorator DECORATOR   Decorate functions in header with DECORATOR",
      "  --init-function FUNCTION  Generate initialization function",
      "  --lazy-init             Do Krn compile at function execution",
      "  --no-backup             Do not generate backup functions",
      "",
  };
  // The usage text goes to standard error, also when it was asked for with --help.
  for (const char *line : kLines) std::fprintf(stderr, "%s\n", line);
}

// The options, in the order they are matched; a value is always the next argument.
enum class Action { kMode, kInclude, kOutput, kTarget, kInline, kNoInline, kInternal,
                    kNoInternal, kInitFunction, kDecorator, kHelp, kVerbose, kVersion,
                    kCompat, kLazyInit, kNoBackup };

// The mode counts only when the action is kMode; for the other actions it keeps its default and is
// not read.
struct Option {
  const char *word;
  Action action;
  Mode mode = Mode::kImplementation;
};

// Words are compared whole, so "--output=x" matches nothing and is reported as unknown. A new
// entry that takes a value must also be added to takes_value and apply_value, a plain one to
// apply_flag.
const Option kOptions[] = {
    {"--header", Action::kMode, Mode::kHeader},
    {"--implementation", Action::kMode, Mode::kImplementation},
    {"--test", Action::kMode, Mode::kTest},
    {"--assembly", Action::kMode, Mode::kAssembly},
    {"--binary", Action::kMode, Mode::kBinary},
    {"--parse-only", Action::kMode, Mode::kParseOnly},
    {"--include", Action::kInclude},
    {"--output", Action::kOutput},
    {"-o", Action::kOutput},
    {"--target", Action::kTarget},
    {"-t", Action::kTarget},
    {"--inline", Action::kInline},
    {"--no-inline", Action::kNoInline},
    {"--internal", Action::kInternal},
    {"--no-internal", Action::kNoInternal},
    {"--init-function", Action::kInitFunction},
    {"--decorator", Action::kDecorator},
    {"--help", Action::kHelp},
    {"-h", Action::kHelp},
    {"--verbose", Action::kVerbose},
    {"-v", Action::kVerbose},
    {"--version", Action::kVersion},
    {"--compat", Action::kCompat},
    {"--lazy-init", Action::kLazyInit},
    {"--no-backup", Action::kNoBackup},
};

// Must agree with the two functions below: an action listed here goes to apply_value, whose
// default sets the compatibility text, and one left out goes to apply_flag, whose default turns
// backups off.
bool takes_value(Action a) {
  return a == Action::kInclude || a == Action::kOutput || a == Action::kTarget ||
         a == Action::kInitFunction || a == Action::kDecorator || a == Action::kCompat;
}

const Option *find_option(const char *word) {
  for (const Option &o : kOptions)
    if (std::strcmp(o.word, word) == 0) return &o;
  return nullptr;
}

void apply_value(Settings &s, Action a, const char *value) {
  switch (a) {
    case Action::kInclude: s.include = value; break;
    case Action::kOutput: s.output = value; break;
    case Action::kTarget: s.target = value; break;
    case Action::kInitFunction: s.init_function = value; break;
    case Action::kDecorator: s.decorator = value; break;
    // Stands for kCompat. The text is only stored here; read_compat interprets it once all
    // arguments are read.
    default: s.compat_text = value; break;
  }
}

void apply_flag(Settings &s, const Option &o) {
  switch (o.action) {
    case Action::kMode: s.mode = o.mode; break;
    case Action::kInline: s.inline_functions = true; break;
    case Action::kNoInline: s.inline_functions = false; break;
    case Action::kInternal: s.internal = true; break;
    case Action::kNoInternal: s.internal = false; break;
    case Action::kVerbose: s.verbose = true; break;
    case Action::kLazyInit: s.lazy_init = true; break;
    default: s.backups = false; break;  // kNoBackup
  }
}

// Returns the exit status when the run ends while the arguments are read.
std::optional<ExitStatus> read_arguments(int argc, char **argv, Settings &s) {
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    // Options are handled strictly from left to right, and the first that ends the run decides: an
    // unknown option before --help fails, one after it is never seen.
    const Option *o = find_option(arg);
    if (o == nullptr) {
      // A lone "-" also lands here and is refused as an unknown option, so it does not stand for
      // standard input.
      if (arg[0] == '-') {
        std::fprintf(stderr, "Unknown option: %s\n", arg);
        return ExitStatus::kFailure;
      }
      if (s.input) {
        std::fprintf(stderr, "More than one input file specified: %s\n", arg);
        return ExitStatus::kFailure;
      }
      s.input = arg;
      continue;
    }
    if (o->action == Action::kHelp) {
      print_usage();
      return ExitStatus::kSuccess;
    }
    if (o->action == Action::kVersion) {
      std::fprintf(stderr, "Krn Compiler %s\n", kVersion);
      return ExitStatus::kSuccess;
    }
    if (takes_value(o->action)) {
      // The documented behaviour for a value-less last option is the usage
      // text with success; scripts may rely on it.
      if (i + 1 >= argc) {
        print_usage();
        return ExitStatus::kSuccess;
      }
      // The next argument is taken as it is, even if it looks like an option: "-o --test" names
      // the output "--test" and leaves the mode alone.
      apply_value(s, o->action, argv[++i]);
      continue;
    }
    apply_flag(s, *o);
  }
  // An empty result means that the run goes on with the settings gathered.
  return std::nullopt;
}

bool is_identifier(std::string_view s) {
  // The test for empty comes first because s[0] is read right after it. The casts matter, since
  // isalpha and isalnum are undefined for negative char values other than EOF.
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// The target name becomes part of generated C and of file names, so only a
// target the library knows is accepted, in every mode.
bool check_target(const Settings &s) {
  // The modes that produce C need no target, so there only a given name is checked. Assembly and
  // binary always look one up, with null when --target is absent.
  if (s.mode != Mode::kAssembly && s.mode != Mode::kBinary && !s.target) return true;
  if (krn_target_get_by_name(s.target ? s.target->c_str() : nullptr) != nullptr) return true;
  std::fprintf(stderr, "Unknown target \"%s\"\n", s.target ? s.target->c_str() : "");
  return false;
}

// Up to four decimal numbers separated by "."; anything after the last
// number read is ignored. Returns how many were read; numbers beyond the
// range of int are clamped to it.
int read_version_numbers(const char *text, long long numbers[4]) {
  // "0.4.42" gives 0, 4, 42 and a count of 3. "1.2." gives 2, because strtoll finds no digits
  // after the last point and leaves end at p. "0.4.5-x" gives 3, as reading stops at the "-".
  int count = 0;
  for (const char *p = text; count < 4;) {
    char *end = nullptr;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p) break;
    // The clamp also keeps the sum in read_compat within long long: INT_MAX times 1000000 is about
    // 2.1e15.
    numbers[count++] = std::clamp<long long>(v, INT_MIN, INT_MAX);
    if (*end != '.') break;
    p = end + 1;
  }
  return count;
}

// Turns the compatibility text into one comparable number. It runs without --compat too, so the
// text that Settings starts with must also pass.
bool read_compat(Settings &s) {
  long long numbers[4] = {0, 0, 0, 0};
  const int n = read_version_numbers(s.compat_text.c_str(), numbers);
  const long long a = numbers[0], b = numbers[1], c = numbers[2], d = numbers[3];
  // Three numbers are required; a missing fourth stays 0.
  if (n < 3) {
    std::fprintf(stderr, "Unknown version \"%s\"\n", s.compat_text.c_str());
    return false;
  }
  const long long value = a * 1000000LL + b * 10000LL + c * 100LL + d;
  if (value < krnc::kCompatMinimum) {
    std::fprintf(stderr, "Compatibility version \"%s\" not supported.  Minimum 0.4.5\n",
                 s.compat_text.c_str());
    return false;
  }
  // The sum can exceed int although each part fits: 3000.0.0 gives 3000000000, which is stored as
  // 2147483647.
  s.compat = value > 0x7fffffff ? 0x7fffffff : static_cast<int>(value);
  // Uses the sum before it is capped. The comparison is strict, so the threshold version itself
  // does not get code objects.
  s.code_object = value > krnc::kCompatProgramMode;
  return true;
}

// The names are relative to the current directory. Assembly and binary share "out.s"; parse-only
// would fall there too, but run does not ask for it.
std::string default_output(Mode mode) {
  switch (mode) {
    case Mode::kImplementation: return "out.c";
    case Mode::kHeader: return "out.h";
    case Mode::kTest: return "out_test.c";
    default: return "out.s";
  }
}

// The parser writes straight into the fields of programs, so whatever it delivered is freed by
// that object even when errors make this return false.
bool parse_programs(const std::string &text, Programs &programs) {
  KrnParseError **errors = nullptr;
  int n_errors = 0;
  krn_parse_code(text.c_str(), &programs.array, &programs.count, &errors, &n_errors);
  for (int i = 0; i < n_errors; ++i)
    std::fprintf(stderr, "%s @ %i: error: %s\n", errors[i]->source, errors[i]->line_number,
                 errors[i]->text);
  krn_parse_error_freev(errors);
  return n_errors == 0;
}

void write_head(std::FILE *out, const std::string &input) {
  // Only the part after the last slash is shown, so "a/b/x.krn" appears as "x.krn" and the text
  // does not depend on the directory the input was named with.
  const auto slash = input.rfind('/');
  const std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
  std::fprintf(out, "\n");
  std::fprintf(out, "/* autogenerated from %s */\n", name.c_str());
  std::fprintf(out, "\n");
}

void run_writer(krnc::Emitter &emitter, Mode mode, std::span<KrnProgram *const> programs) {
  switch (mode) {
    case Mode::kHeader: emitter.write_header(programs); break;
    case Mode::kTest: emitter.write_test(programs); break;
    case Mode::kAssembly: emitter.write_assembly(programs); break;
    case Mode::kBinary: emitter.write_binary(programs); break;
    // Stands for kImplementation; run returns before this point in parse-only mode.
    default: emitter.write_implementation(programs); break;
  }
}

// Writes the output under a temporary name; it replaces the named file only
// when everything was written and compiled. On failure no output is left.
ExitStatus write_output(const Settings &s, std::span<KrnProgram *const> programs) {
  // Both the output and the input name are dereferenced here without a test; run makes sure that
  // they are set.
  tool_output::OutputFile file(*s.output, false);
  if (!file.open()) {
    std::fprintf(stderr, "Could not write output file: %s\n", s.output->c_str());
    return ExitStatus::kFailure;
  }
  write_head(file.stream(), *s.input);
  krnc::Emitter emitter(s, file.stream());
  run_writer(emitter, s.mode, programs);
  // The emitter reports trouble through these flags and not through a return value, so they must
  // be read after the writer has run and before commit.
  if (emitter.incompatible() || emitter.compile_failed() || emitter.write_failed()) {
    tool_output::OutputFile::remove_earlier(*s.output);
    return ExitStatus::kFailure;
  }
  if (!file.commit()) {
    std::fprintf(stderr, "Could not write output file: %s\n", s.output->c_str());
    return ExitStatus::kFailure;
  }
  return ExitStatus::kSuccess;
}

// Checks run from cheap to costly, and all of them come before the output is opened, so a bad
// option, an unreadable input or a parse error leaves an existing output untouched. The version
// check precedes the arguments, so a mismatch fails even --help.
ExitStatus run(int argc, char **argv) {
  krn_init();
  if (!library_version_matches(argv[0])) return ExitStatus::kFailure;
  Settings s;
  if (std::optional<ExitStatus> done = read_arguments(argc, argv, s)) return *done;
  if (!s.input) {
    std::fprintf(stderr, "No input file specified\n");
    return ExitStatus::kFailure;
  }
  if (!check_target(s) || !read_compat(s)) return ExitStatus::kFailure;
  if (s.init_function && !is_identifier(*s.init_function)) {
    std::fprintf(stderr, "init function name \"%s\" is not a C identifier\n", s.init_function->c_str());
    return ExitStatus::kFailure;
  }
  // Chosen only now because the mode may follow any other argument.
  if (!s.output && s.mode != Mode::kParseOnly) s.output = default_output(s.mode);
  const std::optional<std::string> text = krn_tools::read_whole_file(s.input->c_str());
  if (!text) {
    std::fprintf(stderr, "Could not read input file: %s\n", s.input->c_str());
    return ExitStatus::kFailure;
  }
  // Lives until run returns, which keeps the span handed to write_output valid.
  Programs programs;
  if (!parse_programs(*text, programs)) return ExitStatus::kFailure;
  // Must come before programs.array[0] is read below. The reason is printed only with --verbose,
  // but the status is a failure either way.
  if (programs.array == nullptr || programs.count == 0) {
    if (s.verbose) std::fprintf(stderr, "no programs found\n");
    return ExitStatus::kFailure;
  }
  if (s.verbose)
    std::fprintf(stderr, "%i program%s parsed\n", programs.count, programs.count > 1 ? "s" : "");
  if (s.mode == Mode::kParseOnly) return ExitStatus::kSuccess;
  // A name given with --init-function wins over the one the parser reports for the first program.
  // With neither, lazy_init is switched on as if --lazy-init had been given.
  if (!s.init_function) {
    if (const char *name = krn_parse_get_init_function(programs.array[0])) s.init_function = name;
    else s.lazy_init = true;
  }
  return write_output(s, programs.span());
}

}  // namespace

int main(int argc, char **argv) { return static_cast<int>(run(argc, argv)); }
