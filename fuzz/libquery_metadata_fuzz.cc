// Library metadata files: the input is up to three files, a.lq, b.lq and
// c.lq, split at lines "----"; a is looked up in their directory as libquery
// looks a package up (its requirements resolved and checked), and its flags
// and a variable are written as libquery writes them.
#include <string>
#include <string_view>
#include <vector>

#include "flags.h"
#include "fuzz_support.h"
#include "package_table.h"
#include "session.h"

namespace {

constexpr std::string_view kSeparator = "\n----\n";
const char *const kNames[] = {"a", "b", "c"};

void write_files(std::string_view input) {
  for (const char *name : kNames) {
    std::size_t cut = input.find(kSeparator);
    fuzz::write_scratch_file(std::string(name) + ".lq", input.substr(0, cut));
    input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + kSeparator.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  write_files(fuzz::as_text(data, size));
  tlx::libquery::Session session;
  session.search_dirs = {fuzz::scratch_dir()};
  tlx::libquery::init_package_table(session, false);
  tlx::libquery::PackageRecord *package = tlx::libquery::lookup_package(session, "a", false);
  if (package != nullptr && !session.fatal) {
    std::vector<tlx::libquery::PackageRecord *> packages = {package};
    (void)tlx::libquery::build_flags_output(session, packages, tlx::libquery::kLibsAll | tlx::libquery::kCflagsAll);
    (void)tlx::libquery::build_variable_output(session, packages, "prefix");
  }
  return 0;
}
