// The installer helper: run from its configured absolute path with each
// detail as its own argument, and every result it can give.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tlx/pbutils/pbutils.h>

#include <string>

#include "support/files.h"
#include "support/temp_dir.h"

namespace {

constexpr char kDetailA[] = "tlx1.0|telixa-1.0|tlx-viewer|FLAC decoder|decoder-audio/x-flac";
constexpr char kDetailB[] = "tlx1.0|telixa-1.0|tlx-viewer|A; rm -rf $HOME `x`|element-a b";

class InstallPluginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    args_file_ = (dir_ / "args").string();
    g_setenv("ARGS_FILE", args_file_.c_str(), TRUE);
  }
  void TearDown() override { g_unsetenv("TLX_INSTALL_PLUGINS_HELPER"); }

  // A helper that writes its arguments one per line and ends with body.
  std::string make_helper(const std::string &name, const std::string &body, bool executable = true) {
    const std::string path = (dir_ / name).string();
    tlx::test::write_file(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ARGS_FILE\"\n" + body +
                                    "\n");
    chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
  }
  void use_helper(const std::string &path) { g_setenv("TLX_INSTALL_PLUGINS_HELPER", path.c_str(), TRUE); }
  bool helper_ran() const { return g_file_test(args_file_.c_str(), G_FILE_TEST_EXISTS); }

  tlx::test::TempDir dir_;
  std::string args_file_;
};

TEST_F(InstallPluginsTest, DetailsArriveAsSeparateArguments) {
  use_helper(make_helper("helper", "exit 0"));
  g_autoptr(TlxInstallPluginsContext) ctx = tlx_install_plugins_context_new();
  tlx_install_plugins_context_set_desktop_id(ctx, "viewer.desktop");
  tlx_install_plugins_context_set_confirm_search(ctx, TRUE);
  const gchar *details[] = {kDetailA, kDetailB, nullptr};
  EXPECT_EQ(tlx_install_plugins_sync(details, ctx), TLX_INSTALL_PLUGINS_SUCCESS);
  EXPECT_EQ(tlx::test::read_file(args_file_),
            std::string("--desktop-id=viewer.desktop\n--confirm-search\n") + kDetailA + "\n" + kDetailB + "\n");
  EXPECT_FALSE(tlx_install_plugins_installation_in_progress());
}

TEST_F(InstallPluginsTest, HelperResults) {
  struct Case {
    const char *body;
    TlxInstallPluginsReturn result;
  };
  const Case cases[] = {
      {"exit 0", TLX_INSTALL_PLUGINS_SUCCESS},         {"exit 1", TLX_INSTALL_PLUGINS_NOT_FOUND},
      {"exit 2", TLX_INSTALL_PLUGINS_ERROR},           {"exit 3", TLX_INSTALL_PLUGINS_PARTIAL_SUCCESS},
      {"exit 4", TLX_INSTALL_PLUGINS_USER_ABORT},      {"exit 77", TLX_INSTALL_PLUGINS_INVALID},
      {"kill -KILL $$", TLX_INSTALL_PLUGINS_CRASHED},
  };
  const gchar *details[] = {kDetailA, nullptr};
  int n = 0;
  for (const Case &c : cases) {
    use_helper(make_helper("helper" + std::to_string(n++), c.body));
    EXPECT_EQ(tlx_install_plugins_sync(details, nullptr), c.result) << c.body;
  }
}

TEST_F(InstallPluginsTest, HelperThatCannotBeRun) {
  const gchar *details[] = {kDetailA, nullptr};
  g_unsetenv("TLX_INSTALL_PLUGINS_HELPER");
  EXPECT_FALSE(tlx_install_plugins_supported());
  EXPECT_EQ(tlx_install_plugins_sync(details, nullptr), TLX_INSTALL_PLUGINS_HELPER_MISSING);

  const std::string plain = make_helper("plain", "exit 0", false);
  const std::string broken = (dir_ / "broken").string();
  tlx::test::write_file(broken, "#!/nonexistent/interpreter\n");
  chmod(broken.c_str(), 0755);
  struct Case {
    std::string path;
    TlxInstallPluginsReturn result;
  };
  const Case cases[] = {
      {"helper-in-path", TLX_INSTALL_PLUGINS_HELPER_MISSING},  // relative: never looked up
      {(dir_ / "missing").string(), TLX_INSTALL_PLUGINS_HELPER_MISSING},
      {dir_.path().string(), TLX_INSTALL_PLUGINS_HELPER_MISSING},
      {plain, TLX_INSTALL_PLUGINS_HELPER_MISSING},
      {broken, TLX_INSTALL_PLUGINS_INTERNAL_FAILURE},
  };
  for (const Case &c : cases) {
    use_helper(c.path);
    EXPECT_EQ(tlx_install_plugins_sync(details, nullptr), c.result) << c.path;
  }
  EXPECT_FALSE(helper_ran());
}

TEST_F(InstallPluginsTest, BadDetailsNeverReachTheHelper) {
  use_helper(make_helper("helper", "exit 0"));
  const gchar *option[] = {kDetailA, "--install-everything", nullptr};
  const gchar *malformed[] = {"tlx1.0|x|decoder-a", nullptr};
  const gchar *none[] = {nullptr};
  for (const gchar *const *details : {option, malformed, none}) {
    EXPECT_EQ(tlx_install_plugins_sync(details, nullptr), TLX_INSTALL_PLUGINS_INVALID);
  }
  EXPECT_EQ(tlx_install_plugins_sync(nullptr, nullptr), TLX_INSTALL_PLUGINS_INVALID);
  EXPECT_FALSE(helper_ran());
}

void store_result(TlxInstallPluginsReturn result, gpointer data) {
  *static_cast<int *>(data) = result;
}

TEST_F(InstallPluginsTest, AsynchronousFormReportsOnTheMainContext) {
  use_helper(make_helper("helper", "sleep 0.2; exit 3"));
  const gchar *details[] = {kDetailA, nullptr};
  int result = -1;
  EXPECT_EQ(tlx_install_plugins_async(details, nullptr, store_result, &result), TLX_INSTALL_PLUGINS_STARTED_OK);
  EXPECT_TRUE(tlx_install_plugins_installation_in_progress());
  EXPECT_EQ(tlx_install_plugins_sync(details, nullptr), TLX_INSTALL_PLUGINS_INSTALL_IN_PROGRESS);
  while (result == -1) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(result, TLX_INSTALL_PLUGINS_PARTIAL_SUCCESS);
  EXPECT_FALSE(tlx_install_plugins_installation_in_progress());
}

TEST(InstallPluginsReturn, Names) {
  EXPECT_STREQ(tlx_install_plugins_return_get_name(TLX_INSTALL_PLUGINS_HELPER_MISSING), "helper-missing");
  EXPECT_STREQ(tlx_install_plugins_return_get_name(static_cast<TlxInstallPluginsReturn>(55)), "(unknown)");
}

}  // namespace
