/*
 * Checks EBML reading from the bottom up: element headers, then the values of payloads, then the
 * walk over the children of a payload held whole. The inputs are handwritten bytes, so the
 * expected results do not depend on the writer. Cut input and malformed input are kept apart,
 * because the first only asks for more bytes while the second is an error.
 */
#include "ebml_format.h"

#include <gtest/gtest.h>

#include <vector>

namespace tlx::ebml {
namespace {

// The fields after result are compared only for kOk; in the other rows they are fillers.
struct HeaderCase {
  std::vector<std::uint8_t> bytes;
  Read result;
  std::uint32_t id;
  std::uint64_t size;
  std::size_t header_length;
  bool unknown_size = false;
};

TEST(EbmlFormat, ReadsHeadersAndRejectsWhatIsNotOne) {
  // The leading zero bits of the first byte give a field's length. An ID keeps its marker bit, a
  // size drops it: 0x9F is 31, and 0x40 0x02 is 2 in two bytes. A size with all value bits set
  // means unknown, so 0x7F 0xFE, which is 0x3FFE, is still a real size.
  const HeaderCase cases[] = {
      {{0x1A, 0x45, 0xDF, 0xA3, 0x9F}, Read::kOk, 0x1A45DFA3, 31, 5},           // EBML, one-byte size
      {{0xA3, 0x40, 0x02}, Read::kOk, 0xA3, 2, 3},                                // two-byte size
      {{0xE7, 0x01, 0, 0, 0, 0, 0, 1, 0}, Read::kOk, 0xE7, 256, 9},              // eight-byte size
      {{0x1A, 0x45}, Read::kNeedMore, 0, 0, 0},                                   // cut in the ID
      {{0xA3, 0x40}, Read::kNeedMore, 0, 0, 0},                                   // cut in the size
      {{0x00, 0x81}, Read::kError, 0, 0, 0},                                      // no marker in the ID
      {{0x08, 0x00, 0x00, 0x00, 0x00, 0x81}, Read::kError, 0, 0, 0},              // a five-byte ID
      {{0xA3, 0x00}, Read::kError, 0, 0, 0},                                      // a size of nine or more bytes
      {{0x18, 0x53, 0x80, 0x67, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, Read::kOk, 0x18538067, 0, 12, true},
      {{0xA3, 0xFF}, Read::kOk, 0xA3, 0, 2, true},                                // unknown, one byte
      {{0xA3, 0x7F, 0xFE}, Read::kOk, 0xA3, 0x3FFE, 3, false},                    // one short of unknown
  };
  for (const HeaderCase &c : cases) {
    Header header;
    std::string error;
    EXPECT_EQ(read_header(c.bytes, &header, &error), c.result) << testing::PrintToString(c.bytes);
    if (c.result == Read::kOk) {
      EXPECT_EQ(header.id, c.id);
      EXPECT_EQ(header.size, c.size);
      EXPECT_EQ(header.header_length, c.header_length);
      EXPECT_EQ(header.unknown_size, c.unknown_size);
    }
    if (c.result == Read::kError) {
      EXPECT_FALSE(error.empty());
    }
  }
}

// An empty payload reads as 0 and nine bytes are too many. Signed values extend the sign of their
// first byte, so 0xFF 0xFE is -2. Floats of four and eight bytes are read, three are refused, and
// text ends at the first NUL.
TEST(EbmlFormat, ReadsValuesOfEveryAllowedLength) {
  std::uint64_t u = 0;
  EXPECT_TRUE(read_unsigned(std::vector<std::uint8_t>{}, &u));
  EXPECT_EQ(u, 0u);
  EXPECT_TRUE(read_unsigned(std::vector<std::uint8_t>{0x0F, 0x42, 0x40}, &u));
  EXPECT_EQ(u, 1000000u);
  EXPECT_FALSE(read_unsigned(std::vector<std::uint8_t>(9, 1), &u));
  std::int64_t s = 0;
  EXPECT_TRUE(read_signed(std::vector<std::uint8_t>{0xFF, 0xFE}, &s));
  EXPECT_EQ(s, -2);
  double d = 0;
  EXPECT_TRUE(read_float(std::vector<std::uint8_t>{0x3F, 0xC0, 0x00, 0x00}, &d));
  EXPECT_EQ(d, 1.5);
  EXPECT_TRUE(read_float(std::vector<std::uint8_t>{0x40, 0x8F, 0x40, 0, 0, 0, 0, 0}, &d));
  EXPECT_EQ(d, 1000.0);
  EXPECT_FALSE(read_float(std::vector<std::uint8_t>{1, 2, 3}, &d));
  EXPECT_EQ(read_text(std::vector<std::uint8_t>{'e', 'n', 'g', 0, 'x'}), "eng");
}

// next() returns false both at the end and at a fault, so error() must be looked at to tell them
// apart.
TEST(EbmlFormat, ChildrenMustFitTheirParent) {
  const std::vector<std::uint8_t> ok = {0xD7, 0x81, 0x01, 0x83, 0x81, 0x02};
  Children children(ok);
  std::uint32_t id;
  Bytes payload;
  ASSERT_TRUE(children.next(&id, &payload));
  EXPECT_EQ(id, 0xD7u);
  ASSERT_TRUE(children.next(&id, &payload));
  EXPECT_EQ(id, 0x83u);
  EXPECT_FALSE(children.next(&id, &payload));
  EXPECT_TRUE(children.error().empty());

  // The child claims five payload bytes (0x85) but only one follows.
  const std::vector<std::uint8_t> overlong = {0xD7, 0x85, 0x01};
  Children cut(overlong);
  EXPECT_FALSE(cut.next(&id, &payload));
  EXPECT_NE(cut.error().find("runs past the end of its parent"), std::string::npos) << cut.error();

  // Within a payload held whole every child says its size.
  const std::vector<std::uint8_t> unknown = {0xD7, 0xFF, 0x01};
  Children open(unknown);
  EXPECT_FALSE(open.next(&id, &payload));
  EXPECT_NE(open.error().find("unknown size"), std::string::npos) << open.error();
}

}  // namespace
}  // namespace tlx::ebml
