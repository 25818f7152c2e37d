// Initialisation: the framework's options are applied and taken out of the
// argument vector, by tlx_init_check and by the option group alike.
#include <gtest/gtest.h>
#include <tlx/tlx.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> words(int argc, char **argv) { return std::vector<std::string>(argv, argv + argc); }

// An argument vector as main gets it: parsing takes words out of the array
// without freeing them, so the strings are owned apart from it.
struct Arguments {
  explicit Arguments(std::vector<const char *> list) : owned(list.size()) {
    for (size_t i = 0; i < list.size(); ++i) owned[i] = list[i];
    for (std::string &word : owned) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    argc = static_cast<int>(list.size());
    argv = pointers.data();
  }
  std::vector<std::string> owned;
  std::vector<char *> pointers;
  int argc;
  char **argv;
};

TEST(Init, FrameworkOptionsAreAppliedAndRemoved) {
  setenv("TLX_PLUGIN_PATH", "", 1);
  EXPECT_FALSE(tlx_is_initialized());
  Arguments input({"prog", "--tlx-debug-level=5", "keep", "--tlx-debug=init*:6", "--unknown"});
  GError *error = nullptr;
  ASSERT_TRUE(tlx_init_check(&input.argc, &input.argv, &error)) << (error ? error->message : "");
  EXPECT_TRUE(tlx_is_initialized());
  EXPECT_EQ(words(input.argc, input.argv), (std::vector<std::string>{"prog", "keep", "--unknown"}));
  EXPECT_EQ(tlx_debug_get_default_threshold(), TLX_LEVEL_DEBUG);
  EXPECT_EQ(tlx_debug_category_get_threshold(_tlx_debug_category_new("initcat", 0, nullptr)), TLX_LEVEL_LOG);
  EXPECT_EQ(_tlx_debug_min, TLX_LEVEL_LOG);

  // Once initialised, a tool's own context with the group still takes the
  // framework's options out and reports its own errors.
  gboolean flag = FALSE;
  GOptionEntry entries[] = {{"flag", 'f', 0, G_OPTION_ARG_NONE, &flag, "a flag", nullptr},
                            {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  GOptionContext *context = g_option_context_new("ARGS");
  g_option_context_add_main_entries(context, entries, nullptr);
  g_option_context_add_group(context, tlx_init_get_option_group());
  Arguments tool({"tool", "-f", "--tlx-disable-registry-update", "rest"});
  ASSERT_TRUE(g_option_context_parse(context, &tool.argc, &tool.argv, &error));
  EXPECT_TRUE(flag);
  EXPECT_EQ(words(tool.argc, tool.argv), (std::vector<std::string>{"tool", "rest"}));
  Arguments bad({"tool", "--tlx-debug-level"});
  EXPECT_FALSE(g_option_context_parse(context, &bad.argc, &bad.argv, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error->message).find("--tlx-debug-level"), std::string::npos) << error->message;
  g_clear_error(&error);
  g_option_context_free(context);

  tlx_deinit();
  EXPECT_FALSE(tlx_is_initialized());
}

}  // namespace
