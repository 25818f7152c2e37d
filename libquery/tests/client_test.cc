// A real client of libquery: a small static library is built in a temporary
// tree, described by .lq files, and a C compiler builds and links a program
// with the flags libquery prints for it.
#include <gtest/gtest.h>

#include <string>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tlx::test {
namespace {

// Runs the script with the temporary tree as the working directory, so relative names such as
// greet.c and sdk/include mean files in that tree. Scripts reach the program under test as
// $LIBQUERY.
RunResult shell(const TempDir &dir, const std::string &script) {
  RunOptions options;
  options.cwd = dir.path();
  options.env = {{"LIBQUERY", PROGRAM_LIBQUERY},
                 {"LIBQUERY_PATH", (dir / "sdk/lib/libquery").string()},
                 {"LIBQUERY_LIBDIR", ""}};
  return run_program("/bin/sh", {"-c", script}, options);
}

class ClientTest : public testing::Test {
 protected:
  // gtest makes a new fixture for each test, so the library is built afresh in its own tree.
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "sdk/include/greet");
    std::filesystem::create_directories(dir_ / "sdk/lib/libquery");
    write_file(dir_ / "greet.c",
               "#include <math.h>\n#include <greet/greet.h>\n"
               "double greet_root(double x) { return sqrt(x); }\n");
    write_file(dir_ / "sdk/include/greet/greet.h", "double greet_root(double x);\n");
    // The library needs the maths library, which only its private link
    // flags name: a static link needs --static.
    write_file(dir_ / "sdk/lib/libquery/greet.lq",
               "prefix=${lqfiledir}/../..\nincludedir=${prefix}/include\nlibdir=${prefix}/lib\n"
               "Name: greet\nDescription: square roots\nVersion: 1.4\n"
               "Requires.private: greet-config >= 1\n"
               "Cflags: -I${includedir} -DGREET_FROM_FLAGS=1\n"
               "Libs: -L${libdir} -lgreet\nLibs.private: -lm\n");
    // GREET_SCALE is defined here and nowhere else. prog.c compiles only if --cflags follows
    // greet's private requirement.
    write_file(dir_ / "sdk/lib/libquery/greet-config.lq",
               "Name: greet-config\nDescription: settings\nVersion: 1.0\nCflags: -DGREET_SCALE=3\n");
    write_file(dir_ / "prog.c",
               "#include <stdio.h>\n#include <greet/greet.h>\n"
               "#if !GREET_FROM_FLAGS\n#error flags missing\n#endif\n"
               "int main(int argc, char **argv) { (void)argv;\n"
               "  printf(\"%g\\n\", GREET_SCALE * greet_root(16.0 * argc)); return 0; }\n");
    // -fno-builtin keeps sqrt an ordinary library call, so the archive holds a reference that -lm
    // has to satisfy.
    RunResult built = shell(dir_, "gcc -O0 -fno-builtin -Isdk/include -c greet.c -o greet.o && "
                                  "ar rcs sdk/lib/libgreet.a greet.o");
    // A fatal failure in SetUp keeps the test body from running against a missing library.
    ASSERT_EQ(built.status, 0) << built.err;
  }

  TempDir dir_;
};

TEST_F(ClientTest, BuildsAndLinksAProgramWithThePrintedFlags) {
  // The link flags follow prog.c because the linker takes from a static archive what the inputs
  // before it still need.
  RunResult result = shell(dir_, "gcc $(\"$LIBQUERY\" --cflags greet) prog.c -o prog "
                                 "$(\"$LIBQUERY\" --static --libs greet) && ./prog");
  EXPECT_EQ(result.status, 0) << result.err;
  // Run without arguments, argc is 1, so the program prints 3 * sqrt(16) = 12.
  EXPECT_EQ(result.out, "12\n");
}

TEST_F(ClientTest, LeavesPrivateLinkFlagsOutWithoutStatic) {
  RunResult flags = shell(dir_, "\"$LIBQUERY\" --libs greet; \"$LIBQUERY\" --static --libs greet");
  // The prefix is lqfiledir plus "/../..", and the path is printed without being shortened, so the
  // expected text keeps the dots.
  std::string lib = (dir_ / "sdk/lib/libquery/../../lib").string();
  EXPECT_EQ(flags.out, "-L" + lib + " -lgreet\n-L" + lib + " -lgreet -lm\n");
  RunResult result = shell(dir_, "gcc $(\"$LIBQUERY\" --cflags greet) prog.c -o prog $(\"$LIBQUERY\" --libs greet)");
  EXPECT_NE(result.status, 0);
  // The linker must name sqrt, which shows that the missing -lm broke the build and not something
  // else.
  EXPECT_NE(result.err.find("sqrt"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace tlx::test
