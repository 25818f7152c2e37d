// The EBML writer against worked bytes and against the reader.
#include "ebml_write.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ebml_format.h"

namespace tlx::ebml {
namespace {

using Blob = std::vector<std::uint8_t>;

// The writers are lambdas without captures, which is what lets them be stored as plain function
// pointers.
struct BytesCase {
  const char *what;
  void (*write)(Writer &w);
  Blob bytes;
};

TEST(EbmlWrite, WritesTheWorkedBytes) {
  const BytesCase cases[] = {
      {"uint, one byte", [](Writer &w) { w.uint(0xD7, 1); }, {0xD7, 0x81, 0x01}},
      {"uint 0", [](Writer &w) { w.uint(0xD7, 0); }, {0xD7, 0x81, 0x00}},
      {"uint, fixed width", [](Writer &w) { w.uint(0x53AC, 5, 8); }, {0x53, 0xAC, 0x88, 0, 0, 0, 0, 0, 0, 0, 5}},
      {"uint, three bytes", [](Writer &w) { w.uint(0x2AD7B1, 1000000); }, {0x2A, 0xD7, 0xB1, 0x83, 0x0F, 0x42, 0x40}},
      {"text", [](Writer &w) { w.text(0x86, "V_X"); }, {0x86, 0x83, 'V', '_', 'X'}},
      {"float", [](Writer &w) { w.float64(0xB5, 1.0); }, {0xB5, 0x88, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
      // 127 is all value bits of one byte ("unknown"): two bytes then.
      {"size 127", [](Writer &w) { w.size(127); }, {0x40, 0x7F}},
      {"size 126", [](Writer &w) { w.size(126); }, {0xFE}},
      {"unknown size", [](Writer &w) { w.size(kUnknownSize, 8); }, {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"master",
       [](Writer &w) {
         // The size is not known at open, so eight bytes are set aside for it and close fills them
         // in. The child takes three bytes (0xB0 0x81 0x10), hence the 0x03 at the end of the size
         // field.
         const std::size_t video = w.open(0xE0);
         w.uint(0xB0, 16);
         w.close(video);
       },
       {0xE0, 0x01, 0, 0, 0, 0, 0, 0, 0x03, 0xB0, 0x81, 0x10}},
      {"void, short", [](Writer &w) { w.fill(4); }, {0xEC, 0x82, 0, 0}},
  };
  for (const BytesCase &c : cases) {
    // A fresh writer for each case, since its bytes pile up from call to call.
    Writer w;
    c.write(w);
    EXPECT_EQ(w.bytes(), c.bytes) << c.what;
  }
}

// Writes an Info element with known children and walks it with the reader, so that both sides must
// agree on sizes, values and order.
TEST(EbmlWrite, TheReaderReadsBackWhatIsWritten) {
  Writer w;
  const std::size_t info = w.open(id::kInfo);
  w.uint(id::kTimestampScale, 1000000);
  w.text(id::kTitle, "a title");
  w.float64(id::kDuration, 1234.5);
  w.fill(200);  // a long Void: eight size bytes
  w.close(info);

  Header header;
  std::string error;
  ASSERT_EQ(read_header(w.bytes(), &header, &error), Read::kOk) << error;
  EXPECT_EQ(header.id, id::kInfo);
  // Holds only if close counted everything written since open, the Void included.
  ASSERT_EQ(header.header_length + header.size, w.length());
  // Children expects the payload alone, so the header is cut off first.
  Children children(Bytes(w.bytes()).subspan(header.header_length));
  std::uint32_t child;
  Bytes payload;
  std::vector<std::uint32_t> ids;
  std::uint64_t scale = 0;
  double duration = 0;
  std::string title;
  while (children.next(&child, &payload)) {
    ids.push_back(child);
    if (child == id::kTimestampScale) {
      EXPECT_TRUE(read_unsigned(payload, &scale));
    } else if (child == id::kDuration) {
      EXPECT_TRUE(read_float(payload, &duration));
    } else if (child == id::kTitle) {
      title = read_text(payload);
    } else if (child == kVoid) {
      // The length given to fill covers the whole element: of 200 bytes, one goes to the ID and
      // eight to the size, which leaves 191. In the same way fill(4) above leaves two.
      EXPECT_EQ(payload.size(), 200u - 1 - 8);
    }
  }
  EXPECT_EQ(children.error(), "");
  // Comparing the whole list also catches children that are missing, doubled or out of order,
  // which the values below would not show.
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{id::kTimestampScale, id::kTitle, id::kDuration, kVoid}));
  EXPECT_EQ(scale, 1000000u);
  EXPECT_EQ(title, "a title");
  EXPECT_EQ(duration, 1234.5);
}

}  // namespace
}  // namespace tlx::ebml
