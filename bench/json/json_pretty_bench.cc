// json-pretty on a generated document of about 14 MB, compact and indented,
// against json-glib's parse and generate of the same bytes in this process.
// After the runs, the ratio tool / in-process is printed for each form.
#include <benchmark/benchmark.h>
#include <json-glib/json-glib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char **environ;

namespace {

// An array of records with strings, integers, reals, booleans and nesting.
std::string generate_document(int records) {
  std::string text = "[";
  for (int i = 0; i < records; ++i) {
    if (i > 0) text += ",";
    text += "{\"id\":" + std::to_string(i) + ",\"name\":\"item \\u00e9 " + std::to_string(i * 7919) +
            "\",\"price\":" + std::to_string(i * 0.25 + 0.125) + ",\"tags\":[\"a\",\"bb\",\"ccc\"]," +
            "\"active\":" + (i % 2 ? "true" : "false") + ",\"size\":{\"w\":" + std::to_string(i % 640) +
            ",\"h\":" + std::to_string(i % 480) + ",\"ratio\":1.5e-3},\"note\":null}";
  }
  return text + "]";
}

struct Document {
  std::string path = "/tmp/json_pretty_bench.json";
  std::string text;
  Document() {
    text = generate_document(100000);
    std::ofstream(path, std::ios::binary) << text;
  }
  ~Document() { std::remove(path.c_str()); }
};

Document &document() {
  static Document doc;
  return doc;
}

// json-glib's parse and generate of the bytes already in memory. Each run is
// made in a fresh child process: a long-lived process that has freed one
// large tree allocates the next one markedly slower, which would flatter the
// tool.
void parse_and_generate_once(const std::string &text, bool pretty) {
  JsonParser *parser = json_parser_new();
  json_parser_load_from_data(parser, text.data(), static_cast<gssize>(text.size()), nullptr);
  JsonGenerator *generator = json_generator_new();
  json_generator_set_pretty(generator, pretty);
  json_generator_set_root(generator, json_parser_get_root(parser));
  gsize length = 0;
  char *out = json_generator_to_data(generator, &length);
  benchmark::DoNotOptimize(out);
  g_free(out);
  g_object_unref(generator);
  g_object_unref(parser);
}

void parse_and_generate(benchmark::State &state) {
  const std::string &text = document().text;
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) {
      parse_and_generate_once(text, state.range(0) != 0);
      _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || status != 0) state.SkipWithError("in-process run failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

int run(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (auto &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

void json_pretty_tool(benchmark::State &state) {
  const Document &doc = document();
  for (auto _ : state) {
    std::vector<std::string> args = {PROGRAM_JSON_PRETTY, "-o", "/dev/null", doc.path};
    if (state.range(0) != 0) args.insert(args.begin() + 1, "-p");
    if (run(args) != 0) state.SkipWithError("json-pretty failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.text.size()));
}

void json_verify_tool(benchmark::State &state) {
  const Document &doc = document();
  for (auto _ : state) {
    std::vector<std::string> args = {PROGRAM_JSON_VERIFY, doc.path};
    if (state.range(0) != 0) args.insert(args.begin() + 1, "--strict");
    if (run(args) != 0) state.SkipWithError("json-verify failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.text.size()));
}

BENCHMARK(parse_and_generate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(json_pretty_tool)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(json_verify_tool)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Prints the usual table, then the tool's time over the in-process time.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) times_[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char *form : {"0", "1"}) {
      std::string suffix = std::string("/") + form;
      double in_process = times_["parse_and_generate" + suffix];
      double tool = times_["json_pretty_tool" + suffix];
      if (in_process > 0 && tool > 0) {
        std::printf("json-pretty %s / in-process parse+generate: %.2f\n", *form == '0' ? "compact" : "pretty",
                    tool / in_process);
      }
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
