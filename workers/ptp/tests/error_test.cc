// The chain form of errors, system texts and contexts.
#include <gtest/gtest.h>

#include "error.h"
#include "winerror.h"

namespace ptp {
namespace {

TEST(PtpError, WithoutCauseIsItsMessageAndALineFeed) { EXPECT_EQ(Error("Invalid packet body size").text(), "Invalid packet body size\n"); }

// Each nested cause gets its own heading and the same two-space indent, however deep it lies. The
// CR LF in the innermost message ends a line and leaves no CR behind.
TEST(PtpError, CausesFollowOutermostFirstWithEachLineIndented) {
  Error error("Failed creating event socket",
              Error("Failed to bind socket to port 319", Error("first line\r\nsecond line")));
  EXPECT_EQ(error.text(),
            "Failed creating event socket\n"
            "\nCaused by:\n\n"
            "  Failed to bind socket to port 319\n"
            "\nCaused by:\n\n"
            "  first line\n"
            "  second line\n");
}

// The code in brackets is built from the constant, so the expectation holds whatever number the
// header gives it.
TEST(PtpError, SystemErrorsCarryTheSystemTextAndCode) {
  EXPECT_EQ(Error::system(ERROR_FILE_NOT_FOUND).message(),
            "No such file or directory (os error " + std::to_string(ERROR_FILE_NOT_FOUND) + ")");
}

TEST(PtpError, ContextWrapsOnlyFailures) {
  Result<int> failed = context(Result<int>(Error("inner")), "outer");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "outer");
  ASSERT_NE(failed.error().cause(), nullptr);
  EXPECT_EQ(failed.error().cause()->message(), "inner");
  int made = 0;
  // context_with takes a callable instead of a string; made staying 0 shows that it is not run for
  // a success.
  Result<int> passed = context_with(Result<int>(5), [&] {
    ++made;
    return std::string("unused");
  });
  ASSERT_TRUE(passed.ok());
  EXPECT_EQ(passed.value(), 5);
  EXPECT_EQ(made, 0);
}

TEST(PtpError, NarrowsUtf16IncludingSurrogatePairs) {
  EXPECT_EQ(narrow(u"Ethernet \u00e9 \U0001F600"), "Ethernet \xc3\xa9 \xf0\x9f\x98\x80");
  // A lone surrogate has no UTF-8 form and becomes U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(narrow(std::u16string(1, u'\xD800')), "\xef\xbf\xbd");
}

}  // namespace
}  // namespace ptp
