#include "standard_output.h"

#include <cstdio>

namespace tool_output {

bool close_standard_output() {
  const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
  // Closing reports what a device or a network file system keeps until the
  // descriptor goes.
  const bool closed = std::fclose(stdout) == 0;
  return flushed && closed;
}

}  // namespace tool_output
