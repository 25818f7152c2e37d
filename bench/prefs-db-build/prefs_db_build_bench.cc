// Compiling generated schema directories (50 keys per schema file, with
// ranges, choices, enumerations, flags and an override file) with the built
// prefs-db-build, against GLib's markup parser alone reading the same files
// in this process.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// A multiple of five, so each of the five key kinds in schema_file appears equally often, ten
// times per file. It must stay at least 1, because the override file names key-0 in every schema.
constexpr int kKeysPerFile = 50;

// The index goes into both the id and the path, so no two files clash: 3 gives org.bench.s3 at
// /org/bench/s3/. The text does not stand alone, since its enum and flags keys refer to types that
// schema_directory writes to bench.enums.xml.
std::string schema_file(int index) {
  std::string id = "org.bench.s" + std::to_string(index);
  std::string xml = "<schemalist gettext-domain='bench'>\n  <schema id='" + id + "' path='/org/bench/s" +
                    std::to_string(index) + "/'>\n";
  for (int k = 0; k < kKeysPerFile; ++k) {
    std::string name = "key-" + std::to_string(k);
    // The kinds rotate with k: key-0 and key-5 are ranged integers, key-7 (7 % 5 = 2) is an
    // enumeration, and key-4 falls to the translated string in the default case.
    switch (k % 5) {
      case 0:
        // The range has to admit both the default 5 here and the 7 that the override file sets for
        // key-0.
        xml += "    <key name='" + name + "' type='i'><default>5</default><range min='0' max='100'/>"
               "<summary>A number</summary></key>\n";
        break;
      case 1:
        xml += "    <key name='" + name + "' type='s'><choices><choice value='one'/><choice value='two'/>"
               "<choice value='three'/></choices><default>'two'</default></key>\n";
        break;
      case 2:
        xml += "    <key name='" + name + "' enum='org.bench.Colour'><default>'red'</default></key>\n";
        break;
      case 3:
        // A flags default is a list of nicks, hence the brackets, while the enum default above is
        // a single nick. Both must name values defined in bench.enums.xml.
        xml += "    <key name='" + name + "' flags='org.bench.Opts'><default>['fast']</default></key>\n";
        break;
      default:
        xml += "    <key name='" + name + "' type='s'><default l10n='messages'>'text'</default>"
               "<description>Some text</description></key>\n";
    }
  }
  return xml + "  </schema>\n</schemalist>\n";
}

// The directories made, removed with everything in them when the program
// ends, so that runs do not leave their files behind.
struct MadeDirectories {
  std::map<int, std::string> paths;

  ~MadeDirectories() {
    for (const auto &[count, path] : paths) {
      // The overload taking an error_code reports a failed removal there instead of throwing, and
      // an exception leaving a destructor would end the program.
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  }
};

// A directory of count schema files, made once per size.
const std::string &schema_directory(int count) {
  // Being static, the map outlives every benchmark run and is destroyed at normal exit, which
  // removes the directories. Both benchmarks share it, so sizes 100 and 1000 lead to two
  // directories in all. Returned references stay valid when another size is added, because
  // std::map does not move its elements.
  static MadeDirectories directories;
  std::map<int, std::string> &made = directories.paths;
  auto found = made.find(count);
  if (found != made.end()) return found->second;
  gchar *dir = g_dir_make_tmp("prefs-bench-XXXXXX", nullptr);
  std::string path = dir;
  g_free(dir);
  auto write = [&](const std::string &name, const std::string &text) {
    std::string file = path + "/" + name;
    g_file_set_contents(file.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr);
  };
  write("bench.enums.xml",
        "<schemalist><enum id='org.bench.Colour'><value nick='red' value='0'/><value nick='green' value='1'/>"
        "<value nick='blue' value='2'/></enum><flags id='org.bench.Opts'><value nick='fast' value='1'/>"
        "<value nick='safe' value='2'/></flags></schemalist>\n");
  std::string overrides;
  for (int i = 0; i < count; ++i) {
    g_autofree gchar *name = g_strdup_printf("s%d.gschema.xml", i);
    write(name, schema_file(i));
    // One group per schema, all gathered in a single file. The value 7 differs from the default 5,
    // so each group changes something.
    g_autofree gchar *group = g_strdup_printf("[org.bench.s%d]\nkey-0=7\n", i);
    overrides += group;
  }
  write("bench.gschema.override", overrides);
  return made.emplace(count, path).first->second;
}

// Each iteration times a whole child process, from spawn to exit. The directory is prepared before
// the loop and so is not timed.
void BM_Compile(benchmark::State &state) {
  const std::string &dir = schema_directory(static_cast<int>(state.range(0)));
  std::string target = dir + "/gschemas.compiled";
  for (auto _ : state) {
    // GLib needs the null at the end of argv. With G_SPAWN_DEFAULT the program is not looked up in
    // PATH, so the macro has to hold a usable path.
    const char *argv[] = {PROGRAM_PREFS_DB_BUILD, "--strict", dir.c_str(), nullptr};
    gint status = 0;
    g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr,
                 &status, nullptr);
    if (status != 0) state.SkipWithError("prefs-db-build failed");
  }
  // A plain count, not a rate: 100 files give 5000 keys and 1000 files give 50000.
  state.counters["keys"] = static_cast<double>(state.range(0) * kKeysPerFile);
}
// Real time is used because the work happens in a child, whose processor time is not counted in
// this process's own.
BENCHMARK(BM_Compile)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MarkupParserOnly(benchmark::State &state) {
  const std::string &dir = schema_directory(static_cast<int>(state.range(0)));
  // With every callback null, GLib still tokenises the markup and checks that it is well formed,
  // but hands the results to nobody, which leaves the bare parsing cost.
  static const GMarkupParser kNothing = {};
  for (auto _ : state) {
    GDir *listing = g_dir_open(dir.c_str(), 0, nullptr);
    while (const gchar *name = g_dir_read_name(listing)) {
      // Leaves out the override file, which is not markup. The enums file does match, so an
      // argument of 100 parses 101 files.
      if (!g_str_has_suffix(name, ".xml")) continue;
      std::string path = dir + "/" + name;
      gchar *contents = nullptr;
      gsize length = 0;
      g_file_get_contents(path.c_str(), &contents, &length, nullptr);
      GMarkupParseContext *context = g_markup_parse_context_new(&kNothing, G_MARKUP_TREAT_CDATA_AS_TEXT, nullptr, nullptr);
      g_markup_parse_context_parse(context, contents, static_cast<gssize>(length), nullptr);
      g_markup_parse_context_end_parse(context, nullptr);
      g_markup_parse_context_free(context);
      g_free(contents);
    }
    g_dir_close(listing);
  }
}
BENCHMARK(BM_MarkupParserOnly)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
