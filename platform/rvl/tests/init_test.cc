// The editing library refuses to start without the elements its
// composition is made of.
#include <gtest/gtest.h>
#include <rvl/rvl.h>

#include "support/temp_dir.h"

namespace {

TEST(RvlInitWithoutElements, FailsNamingTheMissingElement) {
  tlx::test::TempDir empty;
  setenv("TLX_PLUGIN_PATH", empty.path().c_str(), 1);
  setenv("TLX_REGISTRY_FORK", "no", 1);
  g_autoptr(GError) error = nullptr;
  EXPECT_FALSE(rvl_init_check(nullptr, nullptr, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error->message).find("\"uridecoder\""), std::string::npos) << error->message;
  EXPECT_FALSE(rvl_is_initialized());
  EXPECT_FALSE(rvl_init());
}

}  // namespace
