// What the fuzz targets share: the input as text, a scratch directory for
// parsers that only read files by name, and a quiet standard output. (Quieting
// GLib is in fuzz_glib.h, apart, because one target links GLib statically.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// The input as a view of chars.
inline std::string_view as_text(const std::uint8_t *data, std::size_t size) {
  return {reinterpret_cast<const char *>(data), size};
}

// The input up to its first NUL byte: what a C string parser can be given.
std::string as_c_string(const std::uint8_t *data, std::size_t size);

// A private directory made once per process (removed at exit; named by
// FUZZ_SCRATCH_DIR when that is set, else made fresh), in which
// targets write the files a parser takes by name.
const std::string &scratch_dir();

// Writes data to name inside scratch_dir() and returns the full path.
std::string write_scratch_file(const std::string &name, std::string_view data);

// Whether FUZZ_VERBOSE is set: then nothing the parsers print is dropped.
bool verbose();

// Points standard output at /dev/null for the rest of the process (tools'
// parsers print their results there); libFuzzer and the sanitizers report on
// standard error, which stays.
void silence_stdout();

}  // namespace fuzz
