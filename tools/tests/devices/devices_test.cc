// tlx-devices end to end: the built tool lists the devices of the fake
// device providers (key files in a private folder), filtered by classes and
// caps, with hidden providers and failing starts; follows files as they
// come, change and go; and suggests launch lines that a real shell reads
// back into the values the devices hold. Whole outputs are compared.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

// POSIX leaves the declaration of environ to the program; Follower's merged_environment() walks
// it.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using tlx::test::BytesEqual;
using tlx::test::RunOptions;
using tlx::test::RunResult;

// Only the low eight bits of the tool's -1 reach the parent, which reads 255.
constexpr int kStartFailureStatus = 255;  // -1

// Comes before the monitor is started, so it heads the output even of a run whose start fails.
const std::string kProbing = "Probing devices...\n\n";
// With --follow this stands between kProbing and the first device.
const std::string kMonitoring =
    "Monitoring devices, waiting for devices to be removed or new devices to be added...\n";
const std::string kStartFailed = "Failed to start device monitor!\n";

// A microphone with caps of three structures (plain, system memory, other
// memory), properties of four types and two element properties changed.
const std::string kMicrophoneFile =
    "[device]\n"
    "name=Desk Microphone\n"
    "class=Audio/Source\n"
    "caps=audio/x-raw, rate=(int)[ 8000, 96000 ], channels=(int)2; audio/x-raw(memory:SystemMemory), "
    "rate=(int)44100; audio/x-raw(memory:GLMemory, meta:Overlay), rate=(int)8000\n"
    "element=fakedevsrc\n"
    "[properties]\n"
    "card=(uint)3\n"
    "device.api=fake\n"
    "level=(double)0.25\n"
    "enabled=true\n"
    "[element]\n"
    "device=hw:3\n"
    "channel=2\n";
// What kMicrophoneFile must give; the two change together. Each caps structure has its own line,
// with the (int) types dropped and memory:SystemMemory left out as the default, while GLMemory
// stays. A string property is shown bare, other types with their type name, and the unsigned card
// also in hexadecimal. The [element] values become words of the launch line: hw:3 quoted, 2 not.
const std::string kMicrophone =
    "\nDevice found:\n\n"
    "\tname  : Desk Microphone\n"
    "\tclass : Audio/Source\n"
    "\tcaps  : audio/x-raw, rate=[ 8000, 96000 ], channels=2\n"
    "\t        audio/x-raw, rate=44100\n"
    "\t        audio/x-raw(memory:GLMemory, meta:Overlay), rate=8000\n"
    "\tproperties:\n"
    "\t\tcard = 3 (0x00000003) (guint)\n"
    "\t\tdevice.api = fake\n"
    "\t\tlevel = 0.25 (gdouble)\n"
    "\t\tenabled = true (gboolean)\n"
    "\ttlx-run fakedevsrc device='hw:3' channel=2 ! ...\n"
    "\n";

const std::string kSpeakerFile =
    "[device]\nname=Speaker\nclass=Audio/Sink\ncaps=audio/x-raw, rate=(int)44100\nelement=fakedevsink\n";
// A sink stands at the end of its launch line, after the dots. The file has no [properties] group,
// so the heading for them is missing too.
const std::string kSpeaker =
    "\nDevice found:\n\n"
    "\tname  : Speaker\n"
    "\tclass : Audio/Sink\n"
    "\tcaps  : audio/x-raw, rate=44100\n"
    "\ttlx-run ... ! fakedevsink\n"
    "\n";

const std::string kCameraFile =
    "[device]\nname=Camera\nclass=Video/CameraSource\ncaps=video/x-raw, width=(int)640\nelement=fakecamsrc\n"
    "[element]\ngain=2.0\n";
const std::string kCamera =
    "\nDevice found:\n\n"
    "\tname  : Camera\n"
    "\tclass : Video/CameraSource\n"
    "\tcaps  : video/x-raw, width=640\n"
    "\ttlx-run fakecamsrc gain='2.0'.vfsrc name=camerasrc ! ... camerasrc.vidsrc ! [video/x-h264] ... \n"
    "\n";

// The text in more follows the class line directly and so still belongs to the [device] group: it
// can begin with keys such as element= and then open groups of its own. It has to bring its own
// line ends.
std::string device_file(const std::string &name, const std::string &device_class, const std::string &more = "") {
  return "[device]\nname=" + name + "\nclass=" + device_class + "\n" + more;
}

// Where the environment's own values would leak into the run.
const std::vector<std::string> kCleared = {"TLX_DEBUG", "TLX_DEBUG_DUMP_DOT_DIR", "PROMPT", "PSModulePath"};

// Devices are files: put() places them in the folder that the fake providers are pointed to by
// environment(), and the tool turns them into listings. For runs that end by themselves, run()
// starts the tool and expect_run() also compares both outputs and the status; a run with --follow
// does not end, so it goes through Follower instead. Folders and registry are private to each
// test.
class DevicesToolTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(plugins_);
    // Makes devices_ on the way. Files in this subfolder belong to the hidden provider.
    fs::create_directories(devices_ / "hidden");
    // A relative link target would be looked up from the plug-in folder, so PROGRAM_FAKEDEVICES
    // has to be an absolute path.
    fs::create_symlink(PROGRAM_FAKEDEVICES, plugins_ / fs::path(PROGRAM_FAKEDEVICES).filename());
  }

  std::map<std::string, std::optional<std::string>> environment() const {
    std::map<std::string, std::optional<std::string>> env;
    env["TLX_PLUGIN_PATH"] = plugins_.string();
    env["TLX_REGISTRY"] = (temp_ / "registry.bin").string();
    env["TLX_LOAD_WORKER"] = PROGRAM_TLX_LOAD_WORKER;
    env["TLX_FAKE_DEVICE_DIR"] = devices_.string();
    // No value means that the variable is removed. PSModulePath matters most here: with it set,
    // launch lines are quoted in another form, and the texts expected above would not match.
    for (const std::string &name : kCleared) env[name] = std::nullopt;
    return env;
  }

  RunResult run(const std::vector<std::string> &args,
                const std::map<std::string, std::optional<std::string>> &extra = {}) {
    RunOptions options;
    options.env = environment();
    // Applied last, so a test can set a variable again that environment() clears, as the
    // PowerShell test does.
    for (const auto &[name, value] : extra) options.env[name] = value;
    options.timeout = std::chrono::milliseconds(30000);
    RunResult result = tlx::test::run_program(PROGRAM_TLX_DEVICES, args, options);
    // Not fatal: the result is still returned, and the caller's own comparisons then show how far
    // the tool came.
    EXPECT_FALSE(result.timed_out);
    return result;
  }

  void expect_run(const std::vector<std::string> &args, const std::string &out, const std::string &err,
                  int status) {
    RunResult result = run(args);
    EXPECT_TRUE(BytesEqual(out, result.out));
    EXPECT_TRUE(BytesEqual(err, result.err));
    EXPECT_EQ(result.status, status);
  }

  // Written under another name and renamed into place.
  void put(const std::string &name, const std::string &text, const std::string &subfolder = "") {
    const fs::path folder = subfolder.empty() ? devices_ : devices_ / subfolder;
    // A rename within one folder is a single step, so a tool that is following sees the old file
    // or the complete new one, not half a device. It also replaces an existing file, which is how
    // a test changes a device. The partial file must be in the target's folder, as a rename cannot
    // cross file systems.
    tlx::test::write_file(folder / ".partial", text);
    fs::rename(folder / ".partial", folder / name);
  }

  // The letters in front give the order in which the tests expect the three listings: microphone,
  // speaker, camera.
  void put_usual_devices() {
    put("a-microphone.device", kMicrophoneFile);
    put("b-speaker.device", kSpeakerFile);
    put("c-camera.device", kCameraFile);
  }

  // Stays the first member: plugins_ and devices_ are initialised from it, and members are
  // initialised in the order of their declaration.
  tlx::test::TempDir temp_;
  fs::path plugins_ = temp_ / "plugins";
  fs::path devices_ = temp_ / "devices";
};

TEST_F(DevicesToolTest, ListsEveryDeviceWithItsCapsPropertiesAndLaunchLine) {
  put_usual_devices();
  expect_run({}, kProbing + kMicrophone + kSpeaker + kCamera, "", 0);
}

TEST_F(DevicesToolTest, NoDevicesIsAnEmptyListing) { expect_run({}, kProbing, "", 0); }

// Level Meter has an element but is neither source nor sink, so it gets no launch line. Ghost
// names an element that does not exist and Wall names none; both show (unknown), on the side their
// class calls for. A device that is both, Source/Sink, is written as a source.
TEST_F(DevicesToolTest, LaunchLineOnlyForSourcesSinksAndCameraSources) {
  put("a.device", device_file("Level Meter", "Audio/Monitor", "element=fakedevsrc\n"));
  put("b.device", device_file("Ghost", "Audio/Source", "element=nosuchelement\n"));
  put("c.device", device_file("Wall", "Video/Sink"));
  put("d.device", device_file("Both", "Source/Sink", "element=fakedevsrc\n[element]\nlow-latency=true\n"));
  expect_run({},
             kProbing +
                 "\nDevice found:\n\n\tname  : Level Meter\n\tclass : Audio/Monitor\n\n"
                 "\nDevice found:\n\n\tname  : Ghost\n\tclass : Audio/Source\n\ttlx-run (unknown) ! ...\n\n"
                 "\nDevice found:\n\n\tname  : Wall\n\tclass : Video/Sink\n\ttlx-run ... ! (unknown)\n\n"
                 "\nDevice found:\n\n\tname  : Both\n\tclass : Source/Sink\n"
                 "\ttlx-run fakedevsrc low-latency=true ! ...\n\n",
             "", 0);
}

TEST_F(DevicesToolTest, FiltersByClassesAndCaps) {
  put_usual_devices();
  // Several words are alternatives: Sink and CameraSource together list the speaker and the
  // camera. Within a word both halves must hold, so Audio/Sink with video caps finds nothing. A
  // class matches by its parts, Sink being enough for Audio/Sink, and an empty class half lets the
  // caps decide alone.
  struct Case {
    std::vector<std::string> words;
    std::string listed;
  };
  const Case cases[] = {
      {{"Audio"}, kMicrophone + kSpeaker},
      {{"Sink"}, kSpeaker},
      {{"Sink", "CameraSource"}, kSpeaker + kCamera},
      {{"Audio:audio/x-raw, rate=(int)48000"}, kMicrophone},  // in the range; the speaker's 44100 is not
      {{":video/x-raw, width=(int)[ 320, 800 ]"}, kCamera},
      {{"Audio/Sink:video/x-raw"}, ""},
      {{"Video:video/x-raw(memory:SystemMemory), width=(int)640"}, kCamera},  // the caps keep their colon
      {{""}, kMicrophone + kSpeaker + kCamera},  // an empty word is no filter
  };
  for (const Case &c : cases) {
    RunResult result = run(c.words);
    // Indexing the first word needs a row with at least one, so "no filter" is written as an empty
    // word.
    EXPECT_TRUE(BytesEqual(kProbing + c.listed, result.out)) << c.words[0];
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

TEST_F(DevicesToolTest, UnparsableFilterCapsAreWarnedAboutAndTheClassesStillFilter) {
  put_usual_devices();
  RunResult result = run({"Sink:not caps ("});
  EXPECT_TRUE(BytesEqual(kProbing + kSpeaker, result.out));
  // The process id and the time differ from run to run, hence a pattern. regex_match must cover
  // the whole text, so a second message would fail the test as well.
  const std::regex warning(
      "\n\\(tlx-devices:\\d+\\): tlx-devices-WARNING \\*\\*: \\d\\d:\\d\\d:\\d\\d\\.\\d{3}: "
      "Couldn't parse device filter caps 'not caps \\('\n");
  EXPECT_TRUE(std::regex_match(result.err, warning)) << result.err;
  EXPECT_EQ(result.status, 0);
}

TEST_F(DevicesToolTest, HiddenProvidersOnlyWithIncludeHidden) {
  put("a-microphone.device", kMicrophoneFile);
  put("speaker.device", kSpeakerFile, "hidden");
  expect_run({}, kProbing + kMicrophone, "", 0);
  expect_run({"--include-hidden"}, kProbing + kMicrophone + kSpeaker, "", 0);
  // Including hidden providers does not lift the filter: the speaker passes as a sink, the
  // microphone does not.
  expect_run({"-i", "Sink"}, kProbing + kSpeaker, "", 0);
}

TEST_F(DevicesToolTest, StartFailureEndsWithMinusOne) {
  put("a-microphone.device", kMicrophoneFile);
  // The mere presence of this file, empty as it is, makes the provider of this folder fail to
  // start, so its microphone is not listed.
  tlx::test::write_file(devices_ / "fail-start", "");
  expect_run({}, kProbing, kStartFailed, kStartFailureStatus);
}

// The marker file is in the main folder only, so the hidden provider still starts. One that
// started is enough for status 0, though the failure is reported on standard error; compare the
// test above, where none was left.
TEST_F(DevicesToolTest, StartedWithAFailedProviderEndsWithZeroAfterTheDevicesOfTheOthers) {
  put("a-microphone.device", kMicrophoneFile);
  tlx::test::write_file(devices_ / "fail-start", "");
  put("speaker.device", kSpeakerFile, "hidden");
  expect_run({"--include-hidden"}, kProbing + kSpeaker, kStartFailed, 0);
}

// An option error is written to standard output and ends with 1, unlike a failed start, which uses
// standard error and 255. The help is searched for its own parts, as GLib adds text around them.
TEST_F(DevicesToolTest, VersionHelpAndOptionErrors) {
  expect_run({"--version"}, "tlx-devices version 1.28.8.1\nTelixa 1.28.8\nUnknown package origin\n", "", 0);
  expect_run({"--no-such-option"}, "Error initializing: Unknown option --no-such-option\n", "", 1);
  RunResult help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("  tlx-devices [OPTION\u2026] [DEVICE_CLASSES[:FILTER_CAPS]] "
                          "[DEVICE_CLASSES[:FILTER_CAPS]] \u2026\n"),
            std::string::npos)
      << help.out;
  EXPECT_NE(help.out.find("Application Options:\n"
                          "  --version                         Print version information and exit\n"
                          "  -f, --follow                      Don't exit after showing the initial device list, "
                          "but wait for devices to added/removed.\n"
                          "  -i, --include-hidden              Include devices from hidden device providers.\n"),
            std::string::npos)
      << help.out;
}

// --- launch lines through real shells

// A device whose element's "device" holds value.
std::string device_holding(const std::string &value_text) {
  // The value goes in as key file text, so quotes and backslash escapes are up to the caller.
  return device_file("Tricky", "Audio/Source", "element=fakedevsrc\n[element]\ndevice=" + value_text + "\n");
}

// The element description of the one launch line of a listing.
std::string launch_words(const std::string &out) {
  const std::string start = "\ttlx-run ";
  const std::string end = " ! ...\n";
  const size_t from = out.find(start);
  // Searched from the back, so that dots after an exclamation mark inside a value do not end the
  // words early. For the microphone the result is fakedevsrc device='hw:3' channel=2. Without a
  // launch line it is empty, which no caller expects.
  const size_t to = out.rfind(end);
  if (from == std::string::npos || to == std::string::npos || to < from) return "";
  return out.substr(from + start.size(), to - from - start.size());
}

TEST_F(DevicesToolTest, ShellsReadTheLaunchLineBackIntoTheDeviceValues) {
  // A value is decoded twice after the compiler: the key file turns \012 into a newline, and the
  // shell then has to give that newline back from the quoted word.
  struct Case {
    std::string text;   // in the key file, the value text
    std::string value;  // the bytes the element holds
  };
  const Case cases[] = {
      {"\"two words\"", "two words"},
      {"\"it's \\\"quoted\\\"\"", "it's \"quoted\""},
      {"\"$HOME $(id -u) ${PATH}\"", "$HOME $(id -u) ${PATH}"},
      {"\"`id -u`\"", "`id -u`"},
      {"\"100% %PATH%\"", "100% %PATH%"},
      {"\"line one\\012line two\"", "line one\nline two"},
      {"\"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xe2\x80\x98q\xe2\x80\x99\"",
       "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xe2\x80\x98q\xe2\x80\x99"},
      {"\"a\\\\b ! c\"", "a\\b ! c"},
      // Not UTF-8: the value's text form, quoted, which tlx-run reads back
      // into the bytes.
      {"\"caf\\351\"", "device=\"caf\xe9\""},
  };
  for (const Case &c : cases) {
    put("tricky.device", device_holding(c.text));
    RunResult result = run({});
    ASSERT_EQ(result.status, 0) << c.text;
    const std::string words = launch_words(result.out);
    // Most rows hold the bare value and get the property name put in front. The row that is not
    // UTF-8 holds the whole word already, because there the double quotes are part of what the
    // shell must hand over.
    const std::string expected =
        "fakedevsrc\n" + (c.value.rfind("device=", 0) == 0 ? c.value : "device=" + c.value) + "\n";
    for (const char *shell : {"/usr/bin/dash", "/usr/bin/bash"}) {
      // The words go into the script unquoted, so that the shell itself parses them. printf
      // repeats its format for each argument, one line a word: "two words" must give fakedevsrc
      // and device=two words. A value split or expanded by the shell would change the lines.
      RunResult printed = tlx::test::run_program(shell, {"-c", "printf '%s\\n' " + words});
      EXPECT_EQ(printed.status, 0) << shell << " " << words;
      EXPECT_TRUE(BytesEqual(expected, printed.out)) << shell << " " << words;
    }
  }
}

TEST_F(DevicesToolTest, PowerShellFormWithItsModulePathAndPromptDoesNotChangeIt) {
  put("tricky.device", device_holding("\"it's $HOME\""));
  RunResult power = run({}, {{"PSModulePath", "C:\\modules"}});
  // PowerShell doubles a single quote inside single quotes. The POSIX form closes the quotes, adds
  // an escaped quote and opens them again, and PROMPT leaves that form in place.
  EXPECT_EQ(launch_words(power.out), "fakedevsrc device='it''s $HOME'");
  RunResult prompt = run({}, {{"PROMPT", "$P$G"}});
  EXPECT_EQ(launch_words(prompt.out), "fakedevsrc device='it'\\''s $HOME'");
}

// --- following

// The tool running in the background, its standard output read as it comes.
class Follower {
 public:
  Follower(const std::vector<std::string> &args, const std::map<std::string, std::optional<std::string>> &env,
           const fs::path &err_file) {
    std::vector<std::string> words = {PROGRAM_TLX_DEVICES};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // argv and envp only point into words and environment, so both vectors must stay unchanged
    // until posix_spawn has returned.
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = merged_environment(env);
    std::vector<char *> envp;
    for (std::string &e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipe_fds[2];
    // Close-on-exec keeps the two pipe descriptors out of the tool; the copy that dup2 makes as
    // its standard output does not carry the flag and stays open.
    EXPECT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // posix_spawn returns the error number itself, so 0 is success. The checks here are EXPECT,
    // since ASSERT returns from the function and cannot be used in a constructor.
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // While this end is open here, a read would not report the end of the output after the tool
    // has ended.
    close(pipe_fds[1]);
    out_fd_ = pipe_fds[0];
  }

  ~Follower() {
    // Ends and reaps the tool even when a failed ASSERT leaves the test early; after an explicit
    // stop() it does nothing.
    stop();
    if (out_fd_ >= 0) close(out_fd_);
  }

  // Reads until the output holds at least size bytes, the tool ends, or
  // twenty seconds pass; returns the output so far.
  const std::string &read_to_size(size_t size) {
    // One deadline for the whole call, however many pieces the output comes in. The size counts
    // from the start of the output, so callers pass the length of everything expected so far.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (out_.size() < size && std::chrono::steady_clock::now() < deadline) {
      pollfd p = {out_fd_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Time passes between the loop's test and this line; a negative time-out would make poll
      // wait without limit, so it is held at 0. A time-out and an error both end the reading.
      if (poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) break;
      char buffer[4096];
      const ssize_t n = read(out_fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      out_.append(buffer, static_cast<size_t>(n));
    }
    return out_;
  }

  // Stops the tool by its id; the status it ended with.
  int stop() {
    // Makes a second call harmless: it returns the status kept from the first. It also keeps -1
    // away from kill, which would signal every process the user may signal.
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    int raw = 0;
    waitpid(pid_, &raw, 0);
    pid_ = -1;
    // Follows the shells' convention for a death by signal: SIGTERM, 15, gives 143.
    status_ = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
    return status_;
  }

 private:
  static std::vector<std::string> merged_environment(const std::map<std::string, std::optional<std::string>> &env) {
    std::vector<std::string> result;
    for (char **e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      // Inherited entries are kept unless env names them: PATH=/bin is looked up as PATH. Names
      // without a value are dropped here and not added below, which is how a variable gets
      // removed.
      if (env.count(entry.substr(0, entry.find('='))) == 0) result.push_back(entry);
    }
    for (const auto &[name, value] : env) {
      if (value) result.push_back(name + "=" + *value);
    }
    return result;
  }

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int status_ = -1;
  std::string out_;
};

TEST_F(DevicesToolTest, FollowReportsDevicesAddedChangedAndRemovedInOrder) {
  put("a-microphone.device", kMicrophoneFile);
  Follower follower({"--follow"}, environment(), temp_ / "err");
  std::string expected = kProbing + kMonitoring + kMicrophone;
  // Waiting for the listing before touching the folder makes sure that the speaker arrives as an
  // addition, not as part of the first list. The later steps wait in the same way, so that one
  // change is reported before the next is made, and each comparison covers the output from its
  // beginning.
  ASSERT_TRUE(BytesEqual(expected, follower.read_to_size(expected.size())));

  put("b-speaker.device", kSpeakerFile);
  expected += kSpeaker;
  ASSERT_TRUE(BytesEqual(expected, follower.read_to_size(expected.size())));

  // Replaces the file under the same name, which must be reported as a change and not as a removal
  // and an addition.
  put("b-speaker.device", device_file("Speaker", "Audio/Sink", "element=fakedevsink\n[element]\ngain=0.5\n"));
  expected += "\nDevice modified:\n\n\tname  : Speaker\n\tclass : Audio/Sink\n\ttlx-run ... ! fakedevsink gain='0.5'\n\n";
  ASSERT_TRUE(BytesEqual(expected, follower.read_to_size(expected.size())));

  fs::remove(devices_ / "a-microphone.device");
  expected += "Device removed:\n\tname  : Desk Microphone\n";
  ASSERT_TRUE(BytesEqual(expected, follower.read_to_size(expected.size())));

  // The status shows that the tool was still following until the signal ended it. Its error file
  // is read only afterwards, when nothing more can be written to it.
  EXPECT_EQ(follower.stop(), 128 + SIGTERM);
  EXPECT_EQ(tlx::test::read_file(temp_ / "err"), "");
}

}  // namespace
