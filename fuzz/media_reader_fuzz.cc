// The WAV, AU and Y4M readers on any bytes, through the real elements: the
// first byte picks the reader, the rest is the file. Every run ends with
// end of stream or an error, never a crash or a read outside the data.
#include <tlx/tlx.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "fuzz_telixa.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::init_telixa();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  static const char *const kReaders[] = {"wav-demux", "au-demux", "y4m-demux"};
  const char *reader = kReaders[data[0] % 3];
  const std::string path = fuzz::write_scratch_file("input", fuzz::as_text(data + 1, size - 1));
  const std::string description = "filesrc location=" + path + " ! " + reader + " ! fakesink sync=false";
  TlxElement *pipeline = tlx_parse_launch(description.c_str(), nullptr);
  if (pipeline == nullptr) {
    std::fprintf(stderr, "the pipeline \"%s\" could not be made\n", description.c_str());
    std::abort();
  }
  TlxBus *bus = tlx_element_get_bus(pipeline);
  tlx_element_set_state(pipeline, TLX_STATE_PLAYING);
  TlxMessage *end = tlx_bus_timed_pop_filtered(bus, 10 * TLX_SECOND,
                                               static_cast<TlxMessageType>(TLX_MESSAGE_EOS | TLX_MESSAGE_ERROR));
  if (end == nullptr) {
    std::fprintf(stderr, "no end of stream or error from %s\n", reader);
    std::abort();
  }
  tlx_message_unref(end);
  tlx_element_set_state(pipeline, TLX_STATE_NULL);
  while (TlxMessage *left = tlx_bus_pop(bus)) tlx_message_unref(left);
  tlx_object_unref(bus);
  tlx_object_unref(pipeline);
  return 0;
}
