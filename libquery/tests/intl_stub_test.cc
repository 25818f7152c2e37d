/*
 * Checks the stub's translation calls: messages come back untranslated, a count picks between
 * singular and plural, and the text domain stays as set until release_domain() restores the
 * default. That domain is shared by the whole process, so the second test resets it first.
 */
#include "intl_stub.h"

#include <gtest/gtest.h>

namespace {

TEST(IntlStub, ReturnsMessagesUnchanged) {
  const char *message = "a message";
  // EXPECT_EQ compares addresses here, so an equal copy would fail.
  EXPECT_EQ(gettext(message), message);
  EXPECT_EQ(dgettext("domain", message), message);
  EXPECT_EQ(dcgettext("domain", message, 5), message);
  for (unsigned long n : {0ul, 1ul, 2ul}) {
    // Zero takes the plural form, like 2.
    const char *expected = n == 1 ? "one" : "many";
    EXPECT_STREQ(ngettext("one", "many", n), expected) << n;
    EXPECT_STREQ(dngettext("d", "one", "many", n), expected) << n;
    EXPECT_STREQ(dcngettext("d", "one", "many", n, 5), expected) << n;
  }
  EXPECT_STREQ(bindtextdomain("domain", "/usr/share/locale"), "/dummy");
  const char *codeset = "UTF-8";
  EXPECT_EQ(bind_textdomain_codeset("domain", codeset), codeset);
  EXPECT_EQ(tlx::libquery::intl::available(), 1);
}

TEST(IntlStub, KeepsTheCurrentDomain) {
  tlx::libquery::intl::release_domain();
  char *first = textdomain(nullptr);
  EXPECT_STREQ(first, "messages");
  EXPECT_EQ(textdomain(nullptr), first);
  EXPECT_STREQ(textdomain("kit"), "kit");
  EXPECT_STREQ(textdomain(nullptr), "kit");
  tlx::libquery::intl::release_domain();
  EXPECT_STREQ(textdomain(nullptr), "messages");
  int marker = 0;
  EXPECT_EQ(tlx::libquery::intl::ensure_installed(&marker), &marker);
}

}  // namespace
