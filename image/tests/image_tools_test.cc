// imgcodec-index and img-embed, run as built, with the image library itself
// as the reader of what they write.
#include <gtest/gtest.h>

#include <cstdint>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::BytesEqual;
using tlx::test::read_file;
using tlx::test::RunOptions;
using tlx::test::RunResult;
using tlx::test::TempDir;
using tlx::test::write_file;

constexpr const char *kHeader =
    "# GdkPixbuf Image Loader Modules file\n"
    "# Automatically generated file, do not edit\n"
    "# Created by imgcodec-index from gdk-pixbuf-2.42.12\n"
    "#\n";

// Every run names its own cache file, so no test can touch the machine's.
// The image library tells formats apart through the system's MIME database,
// which the private test environment would hide; it is only read.
constexpr const char *kSystemDataDirs = "/usr/local/share:/usr/share";

class ImageTools : public testing::Test {
 protected:
  RunResult index(std::vector<std::string> args, RunOptions options = {}) {
    if (!options.env.count("GDK_PIXBUF_MODULE_FILE"))
      options.env["GDK_PIXBUF_MODULE_FILE"] = (dir_ / "loaders.cache").string();
    return tlx::test::run_program(PROGRAM_IMGCODEC_INDEX, args, options);
  }
  RunResult probe(std::vector<std::string> args, const fs::path &cache) {
    RunOptions options;
    options.env["GDK_PIXBUF_MODULE_FILE"] = cache.string();
    options.env["XDG_DATA_DIRS"] = kSystemDataDirs;
    return tlx::test::run_program(PROGRAM_PIXBUF_PROBE, args, options);
  }
  RunResult embed(std::vector<std::string> args) {
    RunOptions options;
    options.env["GDK_PIXBUF_MODULE_FILE"] = (dir_ / "loaders.cache").string();
    options.env["XDG_DATA_DIRS"] = kSystemDataDirs;
    options.cwd = dir_.path();
    return tlx::test::run_program(PROGRAM_IMG_EMBED, args, options);
  }

  // A loader directory of fixture modules and files that are not modules.
  fs::path make_loader_dir() {
    fs::path loaders = dir_ / "loaders";
    fs::create_directories(loaders);
    for (const auto &entry : fs::directory_iterator(IMAGE_FIXTURE_DIR))
      fs::copy_file(entry.path(), loaders / entry.path().filename());
    write_file(loaders / ".so", "");            // no name before the suffix
    write_file(loaders / "upper.SO", "");       // the suffix compares with case
    write_file(loaders / "bogus.so", "text");   // not a module
    write_file(loaders / "notes.txt", "");
    return loaders;
  }

  // The image test pattern as a PNG file (a format built into the library).
  fs::path make_png(const char *name, int w, int h) {
    fs::path path = dir_ / name;
    auto made = probe({"write-png", path.string(), std::to_string(w), std::to_string(h)}, dir_ / "none.cache");
    EXPECT_EQ(made.status, 0) << made.err;
    return path;
  }

  TempDir dir_;
};

std::string entry(const fs::path &module, const std::string &format_line, const std::string &format) {
  return "\"" + module.string() + "\"\n" + format_line + "\n\"image/x-" + format + "\" \"image/x-fixture\" \"\"\n\"" +
         format + "\" \"fxt\" \"\"\n\"FXT1\" \"  x \" 100\n\"FX\" \"\" 50\n\n";
}

TEST_F(ImageTools, ScanWritesUsableModulesAndReportsTheOthers) {
  const fs::path loaders = make_loader_dir();
  RunOptions options;
  options.env["GDK_PIXBUF_MODULEDIR"] = loaders.string();
  auto result = index({}, options);
  EXPECT_EQ(result.status, 0);
  const std::string expected = std::string(kHeader) + "# LoaderDir = " + loaders.string() + "\n#\n" +
                               entry(loaders / "imgloader-awkward.so",
                                     "\"fx9\" 0 \"fixture-domain\" \"Say \\\"hi\\\" \\\\ done\" \"\"", "fx9") +
                               entry(loaders / "imgloader-readonly.so",
                                     "\"fx0\" 0 \"gdk-pixbuf\" \"Fixture format\" \"LGPL\"", "fx0") +
                               entry(loaders / "imgloader-writable.so",
                                     "\"fx1\" 1 \"gdk-pixbuf\" \"Fixture format\" \"LGPL\"", "fx1") +
                               "\n";
  EXPECT_TRUE(BytesEqual(expected, result.out));

  auto fault = [&](const char *module, const char *reason) {
    return "Loader sanity check failed for " + (loaders / module).string() + ": " + reason + "\n";
  };
  const std::string bogus = "g_module_open() failed for " + (loaders / "bogus.so").string() + ": ";
  ASSERT_EQ(result.err.rfind(bogus, 0), 0u) << result.err;
  const std::string rest = result.err.substr(result.err.find('\n') + 1);
  EXPECT_TRUE(BytesEqual(fault("imgloader-bad-mask.so", "bad char in mask") +
                             fault("imgloader-claims-save.so",
                                   "loader claims to support saving but doesn't implement save") +
                             fault("imgloader-empty-pattern.so", "empty pattern") +
                             fault("imgloader-fills-nothing.so", "no format name") +
                             fault("imgloader-incremental.so", "incremental loading support incomplete") +
                             fault("imgloader-mask-length.so", "mask length mismatch") +
                             fault("imgloader-no-load.so", "no load method implemented") + "Cannot load loader " +
                             (loaders / "imgloader-no-vtable.so").string() + "\n",
                         rest));
}

TEST_F(ImageTools, UpdateCacheWritesTheFileWithoutTheExtraLine) {
  const fs::path loaders = make_loader_dir();
  RunOptions options;
  options.env["GDK_PIXBUF_MODULEDIR"] = loaders.string();
  auto printed = index({}, options);
  auto written = index({"--update-cache"}, options);
  EXPECT_EQ(written.status, 0);
  EXPECT_EQ(written.out, "");
  EXPECT_TRUE(BytesEqual(printed.out.substr(0, printed.out.size() - 1), read_file(dir_ / "loaders.cache")));

  // A cache that can't be written is reported; the run still ends with 0.
  options.env["GDK_PIXBUF_MODULE_FILE"] = (dir_ / "missing" / "loaders.cache").string();
  auto failed = index({"--update-cache"}, options);
  EXPECT_EQ(failed.status, 0);
  EXPECT_NE(failed.err.find("missing"), std::string::npos) << failed.err;
  EXPECT_FALSE(fs::exists(dir_ / "missing"));

  // A device is written in place, never replaced; here it is reached
  // through a link, which stays.
  fs::create_symlink("/dev/full", dir_ / "device.cache");
  options.env["GDK_PIXBUF_MODULE_FILE"] = (dir_ / "device.cache").string();
  failed = index({"--update-cache"}, options);
  EXPECT_EQ(failed.status, 0);
  EXPECT_NE(failed.err.find("Failed to write " + (dir_ / "device.cache").string() + ": "), std::string::npos)
      << failed.err;
  EXPECT_TRUE(fs::is_symlink(dir_ / "device.cache"));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));

  // So is a cache printed to a standard output that does not take it.
  options.env["GDK_PIXBUF_MODULE_FILE"] = (dir_ / "loaders.cache").string();
  auto unprinted = tlx::test::run_program("/bin/sh", {"-c", "exec \"$0\" > /dev/full", PROGRAM_IMGCODEC_INDEX},
                                          options);
  EXPECT_EQ(unprinted.status, 0);
  EXPECT_NE(unprinted.err.find("Error writing output\n"), std::string::npos) << unprinted.err;
}

TEST_F(ImageTools, NamedModulesAreFoundFromTheCurrentDirectory) {
  const fs::path loaders = make_loader_dir();
  RunOptions options;
  options.cwd = loaders;
  auto result = index({"imgloader-readonly.so", (loaders / "imgloader-writable.so").string()}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(BytesEqual(std::string(kHeader) +
                             entry(loaders / "imgloader-readonly.so",
                                   "\"fx0\" 0 \"gdk-pixbuf\" \"Fixture format\" \"LGPL\"", "fx0") +
                             entry(loaders / "imgloader-writable.so",
                                   "\"fx1\" 1 \"gdk-pixbuf\" \"Fixture format\" \"LGPL\"", "fx1") + "\n",
                         result.out));
  EXPECT_EQ(result.err, "");
}

TEST_F(ImageTools, AnEmptyModuleDirectoryVariableMeansTheLoaderDirectory) {
  RunOptions options;
  options.env["GDK_PIXBUF_MODULEDIR"] = "";
  auto result = index({}, options);
  // The build-time directory, moved along with the program when it lies
  // below the build-time prefix: <program dir without bin>/<rest>.
  std::string expected = TLX_PIXBUF_LOADER_DIR;
  const std::string prefix = TLX_PIXBUF_PREFIX;
  if (expected.rfind(prefix + "/", 0) == 0)
    expected = (fs::path(PROGRAM_IMGCODEC_INDEX).parent_path().parent_path() / expected.substr(prefix.size() + 1))
                   .string();
  EXPECT_NE(result.out.find("# LoaderDir = " + expected + "\n#\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.status, 0);
}

// Debian's loader modules, indexed by us and read by the image library.
TEST_F(ImageTools, TheImageLibraryLoadsThroughOurCache) {
  if (!fs::is_directory(TLX_PIXBUF_LOADER_DIR)) GTEST_SKIP() << "no loader modules at " << TLX_PIXBUF_LOADER_DIR;
  RunOptions options;
  options.env["GDK_PIXBUF_MODULEDIR"] = TLX_PIXBUF_LOADER_DIR;
  // Some of the system's loader modules keep allocations of their own past
  // being closed; under the leak checker that is their matter, not ours (the
  // fixture modules above check our own code).
  options.env["ASAN_OPTIONS"] = "detect_leaks=0";
  auto written = index({"--update-cache"}, options);
  ASSERT_EQ(written.status, 0) << written.err;
  const fs::path cache = dir_ / "loaders.cache";

  auto formats = probe({"formats"}, cache);
  ASSERT_EQ(formats.status, 0) << formats.err;
  EXPECT_NE(formats.out.find("bmp writable"), std::string::npos) << formats.out;
  EXPECT_NE(formats.out.find("pnm read-only"), std::string::npos) << formats.out;
  EXPECT_NE(formats.out.find("gif read-only"), std::string::npos) << formats.out;

  // A 2 x 1 PPM and a 1 x 1 BMP, loaded through the modules our cache names;
  // with a cache that names none they don't load.
  write_file(dir_ / "a.ppm", std::string("P6\n2 1\n255\n\x10\x20\x30\x40\x50\x60", 17));
  const char bmp[] = "BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0"
                     "\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0\x30\x20\x10\0";
  write_file(dir_ / "a.bmp", std::string(bmp, sizeof bmp - 1));
  auto ppm = probe({"dump", (dir_ / "a.ppm").string()}, cache);
  EXPECT_EQ(ppm.out, "2x1 channels 3\n102030405060\n") << ppm.err;
  auto bmp_dump = probe({"dump", (dir_ / "a.bmp").string()}, cache);
  EXPECT_EQ(bmp_dump.out, "1x1 channels 3\n102030\n") << bmp_dump.err;

  write_file(dir_ / "empty.cache", kHeader);
  EXPECT_NE(probe({"dump", (dir_ / "a.ppm").string()}, dir_ / "empty.cache").status, 0);
  EXPECT_NE(probe({"dump", (dir_ / "a.bmp").string()}, dir_ / "empty.cache").status, 0);
}

TEST_F(ImageTools, EscapedTextsReadBackAndKeepLaterEntries) {
  const fs::path loaders = make_loader_dir();
  RunOptions options;
  options.env["GDK_PIXBUF_MODULEDIR"] = loaders.string();
  ASSERT_EQ(index({"--update-cache"}, options).status, 0);
  auto formats = probe({"formats"}, dir_ / "loaders.cache");
  EXPECT_NE(formats.out.find("fx9 read-only Say \"hi\" \\ done\n"), std::string::npos) << formats.out;
  EXPECT_NE(formats.out.find("fx0 read-only Fixture format\n"), std::string::npos) << formats.out;
  EXPECT_NE(formats.out.find("fx1 writable Fixture format\n"), std::string::npos) << formats.out;
}

// img-embed

constexpr const char *kUsage =
    "Usage: img-embed-3.0 [options] [image]\n"
    "       img-embed-3.0 [options] --build-list [[name image]...]\n"
    "  --stream                   generate pixbuf data stream\n"
    "  --struct                   generate GdkPixdata structure\n"
    "  --macros                   generate image size/pixel macros\n"
    "  --rle                      use one byte run-length-encoding\n"
    "  --raw                      provide raw image data copy\n"
    "  --extern                   generate extern symbols\n"
    "  --static                   generate static symbols\n"
    "  --decoder                  provide rle decoder\n"
    "  --name=identifier          C macro/variable name\n"
    "  --build-list               parse (name, image) pairs\n"
    "  -h, --help                 show this help message\n"
    "  -v, --version              print version informations\n"
    "  --g-fatal-warnings         make warnings fatal (abort)\n";

TEST_F(ImageTools, EmbedUsageVersionAndWordCount) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  for (const Case &c : {Case{{}, 1}, Case{{"a.png", "b.png"}, 1}, Case{{"--help"}, 0}, Case{{"-h", "--bogus"}, 0},
                        Case{{"--raw", "-h"}, 0}}) {
    auto result = embed(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(BytesEqual(kUsage, result.err));
    EXPECT_EQ(result.out, "");
  }
  auto version = embed({"--version", "--help"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err.rfind("img-embed-3.0 version 2.42.12\n", 0), 0u) << version.err;
  EXPECT_EQ(version.out, "");
}

TEST_F(ImageTools, EmbedReportsImagesThatDoNotLoad) {
  make_png("one.png", 3, 2);
  auto unknown = embed({"--strem", "one.png"});  // a misspelt option is a word
  EXPECT_EQ(unknown.status, 1);
  EXPECT_TRUE(BytesEqual(kUsage, unknown.err));

  auto missing = embed({"--strem"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("failed to load \"--strem\": ", 0), 0u) << missing.err;

  // Build lists stop at the first image that fails; earlier ones stay printed.
  make_png("two.png", 2, 2);
  auto list = embed({"--build-list", "first", "one.png", "second", "two.png", "third", "nope.png"});
  EXPECT_EQ(list.status, 1);
  EXPECT_NE(list.out.find("first"), std::string::npos);
  EXPECT_NE(list.out.find("second"), std::string::npos);
  EXPECT_EQ(list.out.find("third"), std::string::npos);
  EXPECT_EQ(list.err.rfind("failed to load \"nope.png\": ", 0), 0u) << list.err;

  auto trailing = embed({"--build-list", "first", "one.png", "last"});
  EXPECT_EQ(trailing.status, 0);
}

// The CRC-32 a PNG chunk ends with, over its type and data.
uint32_t png_crc(const std::string &bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
  }
  return ~crc;
}

// A header of a few dozen bytes can declare an image of gigabytes; it is
// refused from the declared size, before the loader allocates the pixels.
TEST_F(ImageTools, EmbedRefusesImagesBeyondThePixelBound) {
  const auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const auto png_chunk = [&](const std::string &type, const std::string &data) {
    const std::string body = type + data;
    return be32(static_cast<uint32_t>(data.size())) + body +
           be32(png_crc(body));
  };
  // 20000 x 20000 RGBA: 1.6 GB of pixels; 8193 x 8192 just passes the bound.
  for (uint32_t width : {20000u, 8193u}) {
    const uint32_t height = width == 20000 ? 20000 : 8192;
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) +
                            png_chunk("IHDR", be32(width) + be32(height) + std::string("\x08\x06\0\0\0", 5)) +
                            png_chunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) +
                            png_chunk("IEND", "");
    write_file(dir_ / "big.png", png);
    auto result = embed({"big.png"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "failed to load \"big.png\": image of " + std::to_string(width) + "x" +
                              std::to_string(height) +
                              " pixels needs more than the 268435456 bytes of pixel data allowed\n");
  }
  // A 33000 x 33000 GIF (over 4 GB) through the system's GIF loader.
  if (!fs::is_directory(TLX_PIXBUF_LOADER_DIR)) return;
  RunOptions options;
  options.env["GDK_PIXBUF_MODULEDIR"] = TLX_PIXBUF_LOADER_DIR;
  options.env["ASAN_OPTIONS"] = "detect_leaks=0";
  ASSERT_EQ(index({"--update-cache"}, options).status, 0);
  const std::string gif("GIF89a\xe8\x80\xe8\x80\x80\0\0\0\0\0\xff\xff\xff"
                        ",\0\0\0\0\xe8\x80\xe8\x80\0\x02\x02\x4c\x01\0;", 35);
  write_file(dir_ / "big.gif", gif);
  auto result = embed({"big.gif"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("image of 33000x33000 pixels needs more"), std::string::npos) << result.err;
}

TEST_F(ImageTools, EmbedReportsAFailedWriteOfItsSource) {
  make_png("one.png", 3, 2);
  RunOptions options;
  options.env["GDK_PIXBUF_MODULE_FILE"] = (dir_ / "loaders.cache").string();
  options.env["XDG_DATA_DIRS"] = kSystemDataDirs;
  options.cwd = dir_.path();
  auto result = tlx::test::run_program("/bin/sh", {"-c", "exec \"$0\" one.png > /dev/full", PROGRAM_IMG_EMBED},
                                       options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error writing output\n");
}

TEST_F(ImageTools, EmbedNamesMustBeCIdentifiers) {
  make_png("one.png", 3, 2);
  for (const char *name : {"--name=a b", "--name=1st", "--name=x;system(0)", "--name="}) {
    auto result = embed({name, "one.png"});
    EXPECT_EQ(result.status, 1) << name;
    EXPECT_EQ(result.out, "") << name;
  }
  auto later_name = embed({"--name=1st", "--name=second", "one.png"});  // the later one counts
  EXPECT_EQ(later_name.status, 0) << later_name.err;
  EXPECT_NE(later_name.out.find("second[] ="), std::string::npos) << later_name.out;
  auto list = embed({"--build-list", "ok_name", "one.png", "bad-name", "one.png"});
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(list.out.find("bad-name"), std::string::npos);
}

TEST_F(ImageTools, EmbedDefaultsAndSymbolFlags) {
  make_png("one.png", 3, 2);
  auto plain = embed({"one.png"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out.find("static const guint8 my_pixbuf[] ="), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("run-length-encoded"), std::string::npos);
  auto later_wins = embed({"--static", "--extern", "--name", "picture", "one.png"});
  EXPECT_NE(later_wins.out.find("const guint8 picture[] ="), std::string::npos) << later_wins.out;
  EXPECT_EQ(later_wins.out.find("static"), std::string::npos) << later_wins.out;
  auto name_last = embed({"one.png", "--name"});  // changes nothing
  EXPECT_NE(name_last.out.find("my_pixbuf"), std::string::npos);
}

// The generated C, compiled with gcc and decoded through the image library,
// gives the pixels the library loads from the source image.
TEST_F(ImageTools, EmbeddedSourceCompilesAndDecodesToTheSamePixels) {
  const fs::path image = make_png("pattern.png", 7, 5);
  auto reference = probe({"dump", image.string()}, dir_ / "none.cache");
  ASSERT_EQ(reference.status, 0) << reference.err;

  struct Form {
    std::vector<std::string> options;
    const char *decode;
  };
  const Form kForms[] = {
      {{}, "GdkPixdata pd; if (!gdk_pixdata_deserialize(&pd, sizeof(pic), pic, &e)) return 2;\n"
           "GdkPixbuf *p = gdk_pixbuf_from_pixdata(&pd, TRUE, &e);"},
      {{"--raw"}, "GdkPixdata pd; if (!gdk_pixdata_deserialize(&pd, sizeof(pic), pic, &e)) return 2;\n"
                  "GdkPixbuf *p = gdk_pixbuf_from_pixdata(&pd, TRUE, &e);"},
      {{"--struct", "--extern"}, "GdkPixbuf *p = gdk_pixbuf_from_pixdata(&pic, TRUE, &e);"},
      {{"--macros", "--decoder"},
       "static guint8 buf[PIC_WIDTH * PIC_HEIGHT * PIC_BYTES_PER_PIXEL];\n"
       "PIC_RUN_LENGTH_DECODE(buf, PIC_RLE_PIXEL_DATA, PIC_WIDTH * PIC_HEIGHT, PIC_BYTES_PER_PIXEL);\n"
       "GdkPixbuf *p = gdk_pixbuf_new_from_data(buf, GDK_COLORSPACE_RGB, PIC_BYTES_PER_PIXEL == 4, 8,\n"
       "    PIC_WIDTH, PIC_HEIGHT, PIC_WIDTH * PIC_BYTES_PER_PIXEL, NULL, NULL);"},
  };
  int n = 0;
  for (const Form &form : kForms) {
    std::vector<std::string> args = form.options;
    args.insert(args.end(), {"--name=pic", image.string()});
    auto source = embed(args);
    ASSERT_EQ(source.status, 0) << source.err;
    const fs::path work = dir_ / ("form" + std::to_string(n++));
    fs::create_directories(work);
    write_file(work / "generated.h", source.out);
    write_file(work / "main.c",
               "#include <string.h>\n#include <gdk-pixbuf/gdk-pixdata.h>\n#include \"pixel_dump.h\"\n"
               "#include \"generated.h\"\nint main(void) {\nGError *e = NULL;\n" +
                   std::string(form.decode) + "\nif (!p) return 3;\nprint_pixels(p);\nreturn 0;\n}\n");
    std::vector<std::string> cc = {"-std=c99", "-Wall", "-Wno-deprecated-declarations", "-Wno-pointer-sign",
                                   "-o", (work / "decode").string(), (work / "main.c").string()};
    std::string paths = COMPILE_INCLUDE_PATH;
    for (size_t start = 0; start <= paths.size();) {
      size_t end = paths.find(':', start);
      if (end == std::string::npos) end = paths.size();
      if (end > start) cc.push_back("-I" + paths.substr(start, end - start));
      start = end + 1;
    }
    std::string libs = COMPILE_LIBRARIES;
    for (size_t start = 0; start <= libs.size();) {
      size_t end = libs.find(':', start);
      if (end == std::string::npos) end = libs.size();
      if (end > start) cc.push_back(libs.substr(start, end - start));
      start = end + 1;
    }
    auto built = tlx::test::run_program("/usr/bin/gcc", cc);
    ASSERT_EQ(built.status, 0) << built.err << "\n" << source.out;
    auto decoded = tlx::test::run_program(work / "decode", {});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_TRUE(BytesEqual(reference.out, decoded.out)) << form.options.size();
  }
}

}  // namespace
