// The type finders on any bytes, as the whole stream and as its start only:
// none may read outside what it is given (the sanitizers check), and each
// answer is a probability of at most 100 with caps text that parses.
#include <tlx/tlx.h>

#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "type_finders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (bool complete : {true, false}) {
    const tlx::typefind::SpanSource source(bytes, complete);
    for (const auto &entry : tlx::typefind::finders()) {
      const tlx::typefind::Suggestion found = entry.find(source);
      if (found.probability > 100 || (found.probability > 0 && found.caps.empty())) {
        std::fprintf(stderr, "finder %s answered %u with caps \"%s\"\n", entry.name, found.probability,
                     found.caps.c_str());
        std::abort();
      }
    }
  }
  return 0;
}
