// The end of a tool's output on standard output. Writes to a full disk, a
// closed pipe or a device that refuses them fail without a word until the
// stream is flushed; a tool that ends with 0 after that would report a lost
// output as success.
#pragma once

namespace tool_output {

// Flushes and closes standard output. False when this or any earlier write
// to it failed; nothing is printed.
bool close_standard_output();

}  // namespace tool_output
