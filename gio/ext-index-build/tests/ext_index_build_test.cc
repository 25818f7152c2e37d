// ext-index-build on directories of small GIO modules built for the tests;
// GIO itself then reads the cache.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::read_file;
using tlx::test::run_program;
using tlx::test::RunResult;
using tlx::test::TempDir;
using tlx::test::write_file;

// Copies modules into dir; the cache written afterwards is newer than each.
void install(const fs::path &dir, const std::vector<const char *> &modules) {
  // The file name is kept because the tool derives both the cache line and the name of the query
  // function from it.
  for (const char *module : modules) fs::copy_file(module, dir / fs::path(module).filename());
}

RunResult index(const std::vector<std::string> &dirs) { return run_program(PROGRAM_EXT_INDEX_BUILD, dirs); }

TEST(ExtIndexBuild, UsageWithoutDirectories) {
  RunResult result = index({});
  EXPECT_EQ(result.out,
            "Usage: ext-index-build <directory1> [<directory2> ...]\n"
            "Will update giomodule.cache in the listed directories\n");
  EXPECT_EQ(result.status, 1);
}

TEST(ExtIndexBuild, CacheHasOneLinePerAnsweringModuleInByteOrder) {
  TempDir dir;
  install(dir.path(), {PROGRAM_LIBTESTGOOD, PROGRAM_LIBGIOFALLBACK, PROGRAM_LIBBETA, PROGRAM_LIBEMPTY,
                       PROGRAM_LIBNULLANSWER, PROGRAM_LIBBADPOINT, PROGRAM_LIBNOQUERY, PROGRAM_GIO_PROXY,
                       PROGRAM_LIBGIONET_V2});
  write_file(dir / "libjunk.so", "not a module");
  write_file(dir / "notes.txt", "ignored");
  RunResult result = index({dir.path().string()});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(dir / "giomodule.cache"),
            "gio-proxy.so: tlx-proxy-point\n"
            "libBeta.so: tlx-beta-point\n"
            "libbadpoint.so: tlx-kept-point,tlx-last-point\n"
            "libempty.so: \n"
            "libgiofallback.so: tlx-test-point\n"
            "libgionet.v2.so: tlx-net-point\n"
            "libtestgood.so: tlx-test-point,tlx-second-point\n");
}

TEST(ExtIndexBuild, DirectoryWithoutAnsweringModulesLosesItsCache) {
  TempDir dir;
  install(dir.path(), {PROGRAM_LIBNOQUERY});
  write_file(dir / "giomodule.cache", "libgone.so: tlx-test-point\n");
  // Without an old cache the removal fails with ENOENT, which the tool does not report.
  TempDir empty;
  RunResult result = index({dir.path().string(), empty.path().string()});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(fs::exists(dir / "giomodule.cache"));
  EXPECT_FALSE(fs::exists(empty / "giomodule.cache"));
}

TEST(ExtIndexBuild, UnreadableDirectoryIsReportedAndTheOthersStillIndexed) {
  TempDir dir;
  // Opening a plain file as a directory fails; the tool reports it and goes on with the next
  // argument.
  write_file(dir / "file", "not a directory");
  fs::create_directory(dir / "modules");
  install(dir / "modules", {PROGRAM_LIBGIOFALLBACK});
  RunResult result = index({(dir / "file").string(), (dir / "modules").string()});
  EXPECT_TRUE(result.err.starts_with("Unable to open directory " + (dir / "file").string() + ": ")) << result.err;
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(dir / "modules" / "giomodule.cache"), "libgiofallback.so: tlx-test-point\n");
}

TEST(ExtIndexBuild, UnwritableCacheIsReported) {
  TempDir dir;
  install(dir.path(), {PROGRAM_LIBGIOFALLBACK});
  // A directory with content stands at the cache's path, so g_file_set_contents cannot put a file
  // there.
  fs::create_directory(dir / "giomodule.cache");
  write_file(dir / "giomodule.cache" / "keep", "");
  RunResult result = index({dir.path().string()});
  EXPECT_TRUE(result.err.starts_with("Unable to create " + (dir / "giomodule.cache").string() + ": ")) << result.err;
  EXPECT_EQ(result.status, 0);
}

// A device in the cache's place (here through a link) is written to, never
// replaced by a regular file.
TEST(ExtIndexBuild, ADeviceInTheCachesPlaceStays) {
  TempDir dir;
  install(dir.path(), {PROGRAM_LIBGIOFALLBACK});
  fs::create_symlink("/dev/full", dir / "giomodule.cache");
  RunResult result = index({dir.path().string()});
  EXPECT_EQ(result.err, "Unable to create " + (dir / "giomodule.cache").string() + ": No space left on device\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "giomodule.cache"));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// GIO loads a module listed in the cache only when its extension point is
// asked for, and never one whose line names other points.
TEST(ExtIndexBuild, GioLoadsModulesOnlyThroughTheirCacheLines) {
  TempDir dir;
  install(dir.path(), {PROGRAM_LIBTESTGOOD, PROGRAM_LIBELSEWHERE});
  ASSERT_EQ(index({dir.path().string()}).status, 0);
  ASSERT_EQ(read_file(dir / "giomodule.cache"),
            "libelsewhere.so: tlx-other-point\nlibtestgood.so: tlx-test-point,tlx-second-point\n");

  // The point has to be registered before a module is loaded, since a type can only be added to a
  // known point.
  GIOExtensionPoint *point = g_io_extension_point_register("tlx-test-point");
  g_io_modules_scan_all_in_directory(dir.path().c_str());
  // The variable is set by g_io_module_load, so its absence shows that the scan has read the cache
  // without loading the module.
  EXPECT_EQ(g_getenv("Tlx_libtestgood"), nullptr);

  // Asking for the extensions triggers the load. The list belongs to the extension point and is
  // not freed here.
  GList *extensions = g_io_extension_point_get_extensions(point);
  // libelsewhere would add a type to the same point if it were loaded, so a count of 1 also shows
  // that it was left alone.
  ASSERT_EQ(g_list_length(extensions), 1u);
  EXPECT_STREQ(g_io_extension_get_name(static_cast<GIOExtension *>(extensions->data)), "Tlx_libtestgood");
  EXPECT_STREQ(g_getenv("Tlx_libtestgood"), "loaded");
  EXPECT_EQ(g_getenv("Tlx_libelsewhere"), nullptr);
}

}  // namespace
