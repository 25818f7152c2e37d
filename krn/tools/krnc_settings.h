// The run settings of krnc, set while the arguments are read.
#pragma once

#include <optional>
#include <string>

namespace krnc {

enum class Mode { kImplementation = 0, kHeader = 1, kTest = 2, kAssembly = 3, kBinary = 4, kParseOnly = 5 };

// Compatibility levels at which generated code changes form.
constexpr int kCompatFloatParams = 40501;
constexpr int kCompatInsnFlags = 40601;
constexpr int kCompatWideParams = 40701;
constexpr int kCompatWideConstants = 40801;
constexpr int kCompatProgramMode = 41100;  // at or below: programs, above: code objects
constexpr int kCompatNHints = 41401;
constexpr int kCompatBytecode = 41601;
constexpr int kCompatMinimum = 40500;

struct Settings {
  Mode mode = Mode::kImplementation;
  std::optional<std::string> input;
  std::optional<std::string> output;
  std::optional<std::string> include;
  std::optional<std::string> target;
  std::string compat_text = "0.4.42";
  int compat = 0;
  bool code_object = false;
  bool inline_functions = false;
  bool internal = false;
  std::optional<std::string> decorator;
  std::optional<std::string> init_function;
  bool lazy_init = false;
  bool backups = true;
  bool verbose = false;
};

}  // namespace krnc
