// tlx-qa-rtsp end to end: real clients (ffmpeg over TCP and UDP, ffprobe,
// libcurl) read what it serves, and a raw RTSP connection checks the
// status codes, the session rules and the interleaved RTP packets. Every
// server listens on 127.0.0.1 on a free port and is stopped by its pid.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kReadyTimeout = 60s;
constexpr auto kReplyTimeout = 30s;

// A port nobody listens on now (the kernel's pick for port 0).
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Reads fd until text holds a line feed or the deadline passes.
std::string read_line(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string text;
  while (text.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char c[256];
    const ssize_t n = read(fd, c, sizeof c);
    if (n <= 0) break;
    text.append(c, static_cast<std::size_t>(n));
  }
  return text;
}

// A running tlx-qa-rtsp; stopped by its pid when the test ends.
class Server {
 public:
  Server() = default;
  Server(const Server &) = delete;
  ~Server() { stop(); }

  // Starts the program with args; returns its first line of output.
  std::string start(const std::vector<std::string> &args, const std::map<std::string, std::string> &env,
                    const fs::path &cwd) {
    int out[2];
    if (pipe(out) != 0) return {};
    std::vector<std::string> strings = {PROGRAM_TLX_QA_RTSP};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<std::string> env_strings;
    for (char **e = environ; *e; ++e) {
      std::string entry = *e;
      if (!env.contains(entry.substr(0, entry.find('=')))) env_strings.push_back(entry);
    }
    for (const auto &[name, value] : env) env_strings.push_back(name + "=" + value);
    std::vector<char *> argv, envp;
    for (auto &s : strings) argv.push_back(s.data());
    for (auto &s : env_strings) envp.push_back(s.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const std::string err_path = (cwd / "server.err").string();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      close(out[0]);
      close(out[1]);
      if (chdir(cwd.c_str()) != 0) _exit(127);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    out_fd_ = out[0];
    return read_line(out_fd_, std::chrono::steady_clock::now() + kReadyTimeout);
  }

  // The exit status once the program ended by itself (-1: still running
  // after the deadline).
  int wait_exit() {
    for (int i = 0; i < 600; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(100000);
    }
    return -1;
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (out_fd_ >= 0) close(out_fd_);
    out_fd_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
};

struct Reply {
  int code = 0;
  std::string head;  // status line and headers
  std::string body;
  std::string header(const std::string &name) const {
    const std::size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    const std::size_t start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
  }
};

struct Packet {
  unsigned channel;
  std::string data;
};

// The fields of an RTP packet's header.
unsigned long packet_byte(const Packet &p, std::size_t i) { return static_cast<unsigned char>(p.data[i]); }
unsigned long sequence(const Packet &p) { return packet_byte(p, 2) << 8 | packet_byte(p, 3); }
unsigned long timestamp(const Packet &p) {
  return packet_byte(p, 4) << 24 | packet_byte(p, 5) << 16 | packet_byte(p, 6) << 8 | packet_byte(p, 7);
}
bool marker(const Packet &p) { return (packet_byte(p, 1) & 0x80) != 0; }

// Whether a compound RTCP packet holds a goodbye, its parts walked by
// their lengths (a byte of 203 can stand anywhere in a sender report).
bool has_goodbye(const Packet &p) {
  for (std::size_t at = 0; at + 4 <= p.data.size();) {
    if (packet_byte(p, at + 1) == 203) return true;
    at += 4 * ((packet_byte(p, at + 2) << 8 | packet_byte(p, at + 3)) + 1);
  }
  return false;
}

// A number of an RTP-Info text: "seq" or "rtptime" (of its first stream).
unsigned long info_value(const std::string &info, const std::string &name) {
  return std::stoul(info.substr(info.find(name + "=") + name.size() + 1));
}
unsigned long info_value(const Reply &r, const std::string &name) { return info_value(r.header("RTP-Info"), name); }

// 16-bit samples with each byte pair swapped: a WAV file's little-endian
// samples as L16 carries them, or back.
std::string swapped_samples(std::string samples) {
  for (std::size_t i = 0; i + 1 < samples.size(); i += 2) std::swap(samples[i], samples[i + 1]);
  return samples;
}

// A raw RTSP connection to the server, for what libcurl cannot send.
class Connection {
 public:
  // receive_buffer: the socket's receive buffer in bytes (0: the system's).
  explicit Connection(int port, int receive_buffer = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
  }
  ~Connection() { close(fd_); }
  bool connected() const { return connected_; }

  void send(const std::string &text) { ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size())); }

  // The next response; interleaved packets before it are kept.
  Reply reply() {
    Reply r;
    while (true) {
      if (!fill(1)) return r;
      if (buffer_[0] == '$') {
        if (!read_packet()) return r;
        continue;
      }
      std::size_t end;
      while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
        if (!fill(buffer_.size() + 1)) return r;
      }
      r.head = buffer_.substr(0, end + 2);
      buffer_.erase(0, end + 4);
      r.code = std::stoi(r.head.substr(9, 3));
      const std::string length = r.header("Content-Length");
      const std::size_t n = length.empty() ? 0 : std::stoul(length);
      if (!fill(n)) return r;
      r.body = buffer_.substr(0, n);
      buffer_.erase(0, n);
      return r;
    }
  }

  Reply request(const std::string &method, const std::string &url, const std::string &headers = {}) {
    send(method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) + "\r\n" + headers + "\r\n");
    return reply();
  }

  // Reads interleaved packets until count have arrived.
  std::vector<Packet> packets(std::size_t count) {
    while (packets_.size() < count) {
      if (!fill(1) || buffer_[0] != '$' || !read_packet()) break;
    }
    return packets_;
  }

  // True when the server closed the connection (nothing more to read).
  bool closed_by_server() {
    fill(buffer_.size() + 1);
    return eof_;
  }

 private:
  bool read_packet() {
    if (!fill(4)) return false;
    const std::size_t n = static_cast<unsigned char>(buffer_[2]) << 8 | static_cast<unsigned char>(buffer_[3]);
    if (!fill(4 + n)) return false;
    packets_.push_back({static_cast<unsigned char>(buffer_[1]), buffer_.substr(4, n)});
    buffer_.erase(0, 4 + n);
    return true;
  }
  // Reads until the buffer holds n bytes.
  bool fill(std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
    while (buffer_.size() < n) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char chunk[4096];
      const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) {
        eof_ = true;
        return false;
      }
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
  bool eof_ = false;
  int cseq_ = 0;
  std::string buffer_;
  std::vector<Packet> packets_;
};

class TlxQaRtspTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(plugins_);
    for (const char *module : {PROGRAM_TLXCOREELEMENTS, PROGRAM_TLXSINKS, PROGRAM_TLXRAWAUDIO, PROGRAM_TLXWAVDEMUX,
                               PROGRAM_TLXPLAYBACK, PROGRAM_TLXTYPEFIND, PROGRAM_TLXRTP, PROGRAM_TLXRAWVIDEO,
                               PROGRAM_TLXY4MDEMUX, PROGRAM_TLXMATROSKA})
      fs::create_symlink(module, plugins_ / fs::path(module).filename());
  }
  std::map<std::string, std::string> env() const {
    return {{"TLX_PLUGIN_PATH", plugins_.string()},
            {"TLX_REGISTRY", (dir_.path() / "registry.bin").string()},
            {"TLX_LOAD_WORKER", PROGRAM_TLX_LOAD_WORKER}};
  }
  tlx::test::RunResult run(const std::vector<std::string> &args) {
    tlx::test::RunOptions options;
    for (const auto &[name, value] : env()) options.env[name] = value;
    options.cwd = dir_.path();
    return tlx::test::run_program(PROGRAM_TLX_QA_RTSP, args, options);
  }
  // Makes a WAV with ffmpeg: a sine of the rate and channels, 4 s.
  void make_input(int rate, int channels) {
    const std::string command = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(rate) +
                                ":duration=4 -ac " + std::to_string(channels) + " -c:a pcm_s16le '" +
                                (dir_ / "in.wav").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // Makes a WAV of white noise, 4 s, 16-bit: no stretch of it repeats, so
  // where a piece of it starts is known.
  void make_noise_input(int rate, int channels) {
    const std::string command = "ffmpeg -v error -y -f lavfi -i anoisesrc=d=4:c=white:a=0.5:s=7:r=" +
                                std::to_string(rate) + " -ac " + std::to_string(channels) + " -c:a pcm_s16le '" +
                                (dir_ / "in.wav").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // Makes in.y4m with ffmpeg: 2 s of a moving test picture, 25 frames a
  // second, in the pixel format given.
  void make_video_input(const std::string &pixel_format) {
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -pix_fmt " +
                                pixel_format + " '" + (dir_ / "in.y4m").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // Serves in.wav (or another file, by its plain name) on a free port; a
  // port taken in the meantime is retried with another.
  void serve(const std::string &file = "in.wav") {
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = free_port();
      server_.stop();
      const std::string line = server_.start({"--port", std::to_string(port_), file}, env(), dir_.path());
      if (line == "stream ready at rtsp://127.0.0.1:" + std::to_string(port_) + "/test\n") return;
      ASSERT_EQ(line, "failed to attach the server\n") << tlx::test::read_file(dir_ / "server.err");
    }
    FAIL() << "no free port";
  }
  std::string url(const std::string &path = "/test") const {
    return "rtsp://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string python(const std::string &script, const std::vector<std::string> &args) {
    std::vector<std::string> words = {"-c", script};
    words.insert(words.end(), args.begin(), args.end());
    tlx::test::RunResult r = tlx::test::run_program("/usr/bin/python3", words);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  std::string curl(const std::vector<std::string> &args) {
    std::vector<std::string> words = {TLX_SOURCE_DIR "/validate/tools/tests/tlx_qa_rtsp_curl.py"};
    words.insert(words.end(), args.begin(), args.end());
    tlx::test::RunResult r = tlx::test::run_program("/usr/bin/python3", words);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  tlx::test::TempDir dir_;
  fs::path plugins_ = dir_.path() / "plugins";
  Server server_;
  int port_ = 0;
};

// Compares out.wav's samples with in.wav's from where out.wav's first
// samples are found in in.wav; prints rate, channels, frames and verdict.
constexpr const char *kCompareScript = R"(
import sys, wave
def read(path):
    w = wave.open(path)
    return w.getframerate(), w.getnchannels(), w.getsampwidth(), w.readframes(w.getnframes())
rate_in, ch_in, width_in, a = read(sys.argv[1])
rate, ch, width, b = read(sys.argv[2])
frame = ch * width
start = next((i for i in range(0, len(a) - 64 * frame + 1, frame) if a[i:i + 64 * frame] == b[:64 * frame]), None)
same = start is not None and len(b) > 0 and a[start:start + len(b)] == b[:len(a) - start]
print(rate == rate_in, ch == ch_in, width, len(b) // frame, 'equal' if same else 'different')
)";

// Two seconds over each transport, and the whole stream over UDP, which
// ends when the server says goodbye at the end of the stream.
TEST_F(TlxQaRtspTest, FfmpegReadsTheSamplesOverTcpAndUdp) {
  make_input(8000, 2);
  serve();
  struct Run {
    const char *transport, *duration;
    const char *verdict;
  };
  for (const Run &run : {Run{"tcp", "-t 2", "True True 2 16000 equal\n"}, Run{"udp", "-t 2", "True True 2 16000 equal\n"},
                         Run{"udp", "", "True True 2 32000 equal\n"}}) {
    const fs::path out = dir_ / (std::string(run.transport) + ".wav");
    const std::string command = "ffmpeg -v error -y -rtsp_transport " + std::string(run.transport) + " -i " + url() +
                                " " + run.duration + " '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(python(kCompareScript, {(dir_ / "in.wav").string(), out.string()}), run.verdict) << command;
  }
  tlx::test::RunResult probe = tlx::test::run_program(
      "/usr/bin/ffprobe", {"-v", "error", "-rtsp_transport", "tcp", "-show_entries",
                           "stream=codec_name,sample_rate,channels", "-of", "compact", url()});
  EXPECT_EQ(probe.out, "stream|codec_name=pcm_s16be|sample_rate=8000|channels=2\n") << probe.err;
}

// Where out.wav's samples start in in.wav (in frames), how many it holds,
// and whether all of them equal in.wav's from there.
constexpr const char *kAlignScript = R"(
import sys, wave
def read(path):
    w = wave.open(path)
    return w.getnchannels() * w.getsampwidth(), w.readframes(w.getnframes())
frame, a = read(sys.argv[1])
_, b = read(sys.argv[2])
start = next((i for i in range(0, len(a) - 64 * frame + 1, frame) if a[i:i + 64 * frame] == b[:64 * frame]), None)
same = start is not None and len(b) > 0 and a[start:start + len(b)] == b
print(-1 if start is None else start // frame, len(b) // frame, 'equal' if same else 'different')
)";

// ffmpeg asks for a start with -ss: what it reads is the file from exactly
// there to its end, over either transport.
TEST_F(TlxQaRtspTest, FfmpegSeeksWithPlayRange) {
  make_noise_input(8000, 2);
  serve();
  for (const char *transport : {"tcp", "udp"}) {
    const fs::path out = dir_ / (std::string(transport) + ".wav");
    const std::string command = "ffmpeg -v error -y -rtsp_transport " + std::string(transport) + " -ss 1.5 -i " +
                                url() + " '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(python(kAlignScript, {(dir_ / "in.wav").string(), out.string()}), "12000 20000 equal\n") << command;
  }
}

// The frame checksums ffmpeg writes (-f framemd5), without their times.
std::vector<std::string> frame_checksums(const std::string &text) {
  std::vector<std::string> sums;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    if (!line.empty() && line[0] != '#') sums.push_back(line.substr(line.rfind(',') + 1));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return sums;
}

// Video goes as raw 4:2:2 frames: the description states their format,
// and ffmpeg reads over TCP the very frames of the file, each whole and at
// its time, also from a start it asks for; over UDP too.
TEST_F(TlxQaRtspTest, FfmpegReadsTheFramesOfRawVideo) {
  make_video_input("yuv422p");
  serve("in.y4m");
  Connection c(port_);
  Reply describe = c.request("DESCRIBE", url());
  ASSERT_EQ(describe.code, 200) << describe.head;
  EXPECT_TRUE(describe.body.ends_with("m=video 0 RTP/AVP 96\r\na=rtpmap:96 raw/90000\r\n"
                                      "a=fmtp:96 sampling=YCbCr-4:2:2; width=320; height=240; depth=8; "
                                      "colorimetry=BT601-5\r\na=framerate:25\r\na=control:stream=0\r\n"))
      << describe.body;

  // 4:2:2 planes and packed 4:2:2 hold the same samples: ffmpeg's own
  // packing of the file is what must come.
  tlx::test::RunResult source = tlx::test::run_program(
      "/usr/bin/ffmpeg",
      {"-v", "error", "-i", (dir_ / "in.y4m").string(), "-pix_fmt", "uyvy422", "-f", "framemd5", "-"});
  const std::vector<std::string> expected = frame_checksums(source.out);
  ASSERT_EQ(expected.size(), 50u) << source.err;
  struct Run {
    const char *transport, *start;
    std::size_t first;
  };
  for (const Run &run : {Run{"tcp", "", 0}, Run{"tcp", "-ss 1", 25}, Run{"udp", "", 0}}) {
    const fs::path out = dir_ / "got.md5";
    const std::string command = "ffmpeg -v error -y -rtsp_transport " + std::string(run.transport) + " " + run.start +
                                " -i " + url() + " -fps_mode passthrough -f framemd5 '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string got = tlx::test::read_file(out);
    EXPECT_EQ(frame_checksums(got),
              std::vector<std::string>(expected.begin() + static_cast<std::ptrdiff_t>(run.first), expected.end()))
        << command;
    // Each frame at its own time: pts 0, 1, 2... at 1/25 s.
    EXPECT_NE(got.find("#tb 0: 1/25\n"), std::string::npos) << got;
    EXPECT_NE(got.find("\n0,         24,         24,        1,   153600,"), std::string::npos) << got;
  }

  // Another pixel format is converted to 4:2:2 first.
  server_.stop();
  make_video_input("yuv420p");
  serve("in.y4m");
  tlx::test::RunResult probe = tlx::test::run_program(
      "/usr/bin/ffprobe", {"-v", "error", "-rtsp_transport", "tcp", "-show_entries",
                           "stream=codec_name,pix_fmt,width,height", "-of", "compact", url()});
  EXPECT_EQ(probe.out, "stream|codec_name=rawvideo|width=320|height=240|pix_fmt=uyvy422\n") << probe.err;

  // An odd width has no form in the payload (lines are whole pixel
  // pairs): the packetizer refuses it, and the media is unavailable.
  server_.stop();
  const std::string odd = "ffmpeg -v error -y -f lavfi -i color=size=320x240:rate=25:duration=1 -vf scale=319:240 "
                          "-pix_fmt yuv444p '" + (dir_ / "in.y4m").string() + "'";
  ASSERT_EQ(std::system(odd.c_str()), 0);
  serve("in.y4m");
  Connection again(port_);
  EXPECT_EQ(again.request("DESCRIBE", url()).code, 503);
}

// A file of video and sound: both streams are described and set up, and
// ffmpeg reads over TCP the very frames and samples of the file, from the
// start and from a time it asks for. (Sound from a seek starts at the
// sample of that time, though ffmpeg writes blocks of 1024 samples and the
// block holding it lies in a cluster before the one at the time: the
// server sends that whole block and ffmpeg cuts it where its clock mapping,
// which with two streams it takes from their sender reports, puts 1 s. A
// report's RTP time is whole samples, so the cut may fall one sample to
// either side.)
TEST_F(TlxQaRtspTest, FfmpegReadsVideoAndSoundTogether) {
  const fs::path in = dir_ / "in.mkv";
  const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i "
                           "anoisesrc=d=2:c=white:a=0.5:s=7:r=8000 -pix_fmt yuv422p -c:v rawvideo -c:a pcm_s16le '" +
                           in.string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  serve("in.mkv");
  Connection c(port_);
  Reply describe = c.request("DESCRIBE", url());
  ASSERT_EQ(describe.code, 200) << describe.head;
  EXPECT_NE(describe.body.find("m=video 0 RTP/AVP 96\r\na=rtpmap:96 raw/90000\r\n"), std::string::npos);
  EXPECT_NE(describe.body.find("m=audio 0 RTP/AVP 97\r\na=rtpmap:97 L16/8000/1\r\n"), std::string::npos);

  const fs::path want_wav = dir_ / "want.wav";
  tlx::test::RunResult source = tlx::test::run_program(
      "/usr/bin/ffmpeg", {"-v", "error", "-i", in.string(), "-map", "0:v", "-pix_fmt", "uyvy422", "-f", "framemd5",
                          "-", "-map", "0:a", "-c:a", "pcm_s16le", want_wav.string()});
  const std::vector<std::string> frames = frame_checksums(source.out);
  ASSERT_EQ(frames.size(), 50u) << source.err;
  for (const auto &[start, first_frame, first_sample] : {std::tuple{"", 0, 0}, std::tuple{"-ss 1", 25, 8000}}) {
    const fs::path got_md5 = dir_ / "got.md5", got_wav = dir_ / "got.wav";
    const std::string command = "ffmpeg -v error -y -rtsp_transport tcp " + std::string(start) + " -i " + url() +
                                " -map 0:v -fps_mode passthrough -f framemd5 '" + got_md5.string() + "' -map 0:a '" +
                                got_wav.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(frame_checksums(tlx::test::read_file(got_md5)),
              std::vector<std::string>(frames.begin() + first_frame, frames.end()))
        << command;
    std::istringstream aligned(python(kAlignScript, {want_wav.string(), got_wav.string()}));
    int got_first = -1, got_count = 0;
    std::string verdict;
    aligned >> got_first >> got_count >> verdict;
    EXPECT_LE(std::abs(got_first - first_sample), first_sample == 0 ? 0 : 1) << command;
    EXPECT_EQ(got_count, 16000 - got_first) << command;
    EXPECT_EQ(verdict, "equal") << command;
  }

  // Both streams over one connection from 1 s: each stream's rtptime is
  // its timestamp at 1 s, also where its first packet starts later.
  Reply video = c.request("SETUP", url("/test/stream=0"), "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
  ASSERT_EQ(video.code, 200) << video.head;
  const std::string session = "Session: " + video.header("Session").substr(0, 16) + "\r\n";
  Reply sound =
      c.request("SETUP", url("/test/stream=1"), session + "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n");
  ASSERT_EQ(sound.code, 200) << sound.head;
  Reply play = c.request("PLAY", url(), session + "Range: npt=1-\r\n");
  ASSERT_EQ(play.code, 200) << play.head;
  const std::string info = play.header("RTP-Info");
  const std::size_t second = info.find(",url=");
  ASSERT_NE(second, std::string::npos) << info;
  const unsigned long video_rtptime = info_value(info.substr(0, second), "rtptime");
  const unsigned long sound_rtptime = info_value(info.substr(second), "rtptime");
  std::optional<Packet> first_video, first_sound;
  for (std::size_t n = c.packets(0).size() + 1; (!first_video || !first_sound) && c.packets(n).size() == n; ++n) {
    const Packet p = c.packets(0).back();
    if (p.channel == 0 && !first_video) first_video = p;
    if (p.channel == 2 && !first_sound) first_sound = p;
  }
  ASSERT_TRUE(first_video && first_sound);
  EXPECT_EQ(timestamp(*first_video), video_rtptime);  // a frame starts at 1 s
  // Where the first sound packet's samples are in the file, in samples.
  const std::string wav = tlx::test::read_file(want_wav);
  const std::string samples = swapped_samples(first_sound->data.substr(12, 64));
  const std::size_t at = wav.find(samples, wav.find("data") + 8);
  ASSERT_NE(at, std::string::npos);
  const unsigned long sample = (at - (wav.find("data") + 8)) / 2;
  EXPECT_EQ(timestamp(*first_sound), (sound_rtptime + sample - 8000) & 0xffffffff) << sample;

  // Each stream's sender report pairs an RTP timestamp with the wall-clock
  // time that timestamp was due, not the time the report went out: the two
  // streams' pairs name one timeline (the sound's first report is for the
  // block that starts before 1 s).
  std::optional<Packet> video_report, sound_report;
  for (std::size_t n = 1; (!video_report || !sound_report) && c.packets(n).size() >= n; ++n) {
    const Packet p = c.packets(n)[n - 1];
    if (p.channel == 1 && !video_report) video_report = p;
    if (p.channel == 3 && !sound_report) sound_report = p;
  }
  ASSERT_TRUE(video_report && sound_report);
  // Wall-clock seconds less the media seconds the report's RTP time stands for.
  auto offset = [&](const Packet &report, unsigned long rtptime, double rate) {
    std::uint64_t ntp = 0;
    for (std::size_t i = 8; i < 16; ++i) ntp = ntp << 8 | packet_byte(report, i);
    std::uint32_t rtp = 0;
    for (std::size_t i = 16; i < 20; ++i) rtp = rtp << 8 | static_cast<std::uint32_t>(packet_byte(report, i));
    const double media = 1.0 + static_cast<std::int32_t>(rtp - static_cast<std::uint32_t>(rtptime)) / rate;
    return static_cast<double>(ntp >> 32) + static_cast<double>(ntp & 0xffffffffu) / 4294967296.0 - media;
  };
  EXPECT_NEAR(offset(*video_report, video_rtptime, 90000), offset(*sound_report, sound_rtptime, 8000), 0.002);
}

// The packets of raw video over TCP: every packet of a frame carries its
// timestamp, the last one the marker, the next frame comes 3600 ticks
// later; each line header addresses pixels inside the frame. After a
// pause, RTP-Info names the packet that comes next and its timestamp.
TEST_F(TlxQaRtspTest, RawVideoPacketsAndTheirNumbers) {
  make_video_input("yuv422p");
  serve("in.y4m");
  Connection c(port_);
  Reply setup = c.request("SETUP", url("/test/stream=0"), "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
  ASSERT_EQ(setup.code, 200) << setup.head;
  const std::string session = "Session: " + setup.header("Session").substr(0, 16) + "\r\n";
  Reply play = c.request("PLAY", url(), session);
  ASSERT_EQ(play.code, 200) << play.head;

  // Three frames: 153600 bytes each.
  std::vector<Packet> packets;
  for (std::size_t read = 1; std::count_if(packets.begin(), packets.end(), marker) < 3; ++read) {
    packets = c.packets(read);
    ASSERT_EQ(packets.size(), read);
    std::erase_if(packets, [](const Packet &p) { return p.channel != 0; });
  }
  ASSERT_EQ(sequence(packets[0]), info_value(play, "seq"));
  EXPECT_EQ(timestamp(packets[0]), info_value(play, "rtptime"));
  std::size_t frame = 0, bytes = 0;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const Packet &p = packets[i];
    ASSERT_LE(p.data.size(), 1400u);
    EXPECT_EQ(sequence(p), (info_value(play, "seq") + i) & 0xffff);
    EXPECT_EQ(timestamp(p), (info_value(play, "rtptime") + 3600 * frame) & 0xffffffff) << i;
    EXPECT_EQ(packet_byte(p, 0), 0x80u);
    EXPECT_EQ(packet_byte(p, 1) & 0x7f, 96u);
    // The line headers, then their data.
    std::size_t at = 14, data = 0;
    bool more = true;
    while (more) {
      ASSERT_LE(at + 6, p.data.size());
      const unsigned long length = packet_byte(p, at) << 8 | packet_byte(p, at + 1);
      const unsigned long line = (packet_byte(p, at + 2) & 0x7f) << 8 | packet_byte(p, at + 3);
      const unsigned long offset = (packet_byte(p, at + 4) & 0x7f) << 8 | packet_byte(p, at + 5);
      more = (packet_byte(p, at + 4) & 0x80) != 0;
      EXPECT_EQ(length % 4, 0u);
      EXPECT_LT(line, 240u);
      EXPECT_LE(offset * 2 + length, 640u);
      data += length;
      at += 6;
    }
    EXPECT_EQ(at + data, p.data.size()) << i;
    bytes += data;
    if (marker(p)) {
      EXPECT_EQ(bytes, 153600u) << frame;
      bytes = 0;
      ++frame;
    }
  }

  EXPECT_EQ(c.request("PAUSE", url(), session).code, 200);
  std::vector<Packet> sent = c.packets(0);
  std::erase_if(sent, [](const Packet &p) { return p.channel != 0; });
  Reply resume = c.request("PLAY", url(), session);
  ASSERT_EQ(resume.code, 200) << resume.head;
  const std::size_t from = c.packets(0).size();
  std::vector<Packet> after = c.packets(from + 2);
  after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(from));
  std::erase_if(after, [](const Packet &p) { return p.channel != 0; });
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(sequence(after[0]), (sequence(sent.back()) + 1) & 0xffff);
  EXPECT_EQ(sequence(after[0]), info_value(resume, "seq"));
  EXPECT_EQ(timestamp(after[0]), info_value(resume, "rtptime"));
  EXPECT_EQ(timestamp(after[0]), marker(sent.back()) ? (timestamp(sent.back()) + 3600) & 0xffffffff
                                                     : timestamp(sent.back()));
}

TEST_F(TlxQaRtspTest, CurlSeesOptionsTheDescriptionAndNotFound) {
  make_input(16000, 1);
  serve();
  const std::string options = curl({"OPTIONS", url()});
  EXPECT_EQ(options, "200\nRTSP/1.0 200 OK\nCSeq: 1\nPublic: OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN, "
                     "GET_PARAMETER\n\n");
  const std::string describe = curl({"DESCRIBE", url()});
  EXPECT_EQ(describe.substr(0, describe.find("Content-Length")),
            "200\nRTSP/1.0 200 OK\nCSeq: 1\nContent-Type: application/sdp\nContent-Base: " + url() + "/\n");
  const std::string sdp = describe.substr(describe.find("\n\n") + 2);
  EXPECT_TRUE(sdp.starts_with("v=0\n")) << sdp;
  EXPECT_TRUE(sdp.ends_with("c=IN IP4 127.0.0.1\nt=0 0\na=control:*\na=range:npt=0-4.000\n"
                            "m=audio 0 RTP/AVP 96\na=rtpmap:96 L16/16000/1\na=control:stream=0\n"))
      << sdp;
  EXPECT_EQ(curl({"DESCRIBE", url("/other")}), "404\nRTSP/1.0 404 Not Found\nCSeq: 1\n\n");
  EXPECT_EQ(curl({"SETUP", url("/test/stream=0"), "RTP/AVP;multicast;port=5000-5001"}),
            "461\nRTSP/1.0 461 Unsupported Transport\nCSeq: 1\n\n");
  EXPECT_EQ(curl({"PLAY", url(), "", "0123456789abcdef"}), "454\nRTSP/1.0 454 Session Not Found\nCSeq: 1\n\n");
}

TEST_F(TlxQaRtspTest, StatusCodesOfTheProtocol) {
  make_input(8000, 1);
  serve();
  Connection c(port_);
  ASSERT_TRUE(c.connected());
  const std::string transport = "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n";
  struct Case {
    const char *method;
    std::string path, headers;
    int code;
  };
  const Case cases[] = {
      {"ANNOUNCE", "/test", "", 501},
      {"RECORD", "/test", "", 501},
      {"OPTIONS", "/test", "Require: play.basic\r\n", 551},
      {"SETUP", "/other/stream=0", transport, 404},
      {"SETUP", "/test/stream=1", transport, 404},
      {"SETUP", "/test/stream=0", "", 400},
      {"SETUP", "/test/stream=0", "Transport: RTP/AVP;unicast;client_port=5000-5001;destination=10.9.9.9\r\n", 461},
      {"SETUP", "/test/stream=0", "Transport: RTP/AVP;multicast\r\n", 461},
      {"SETUP", "/test/stream=0", transport + "Session: 0000000000000000\r\n", 454},
      {"PLAY", "/test", "", 454},
      {"PAUSE", "/test", "Session: ffffffffffffffff\r\n", 454},
      {"TEARDOWN", "/test", "", 454},
      {"GET_PARAMETER", "/test", "Session: nope\r\n", 454},
      {"GET_PARAMETER", "/test", "", 200},
  };
  for (const Case &k : cases) {
    Reply r = c.request(k.method, url(k.path), k.headers);
    EXPECT_EQ(r.code, k.code) << k.method << " " << k.path << " " << k.headers << "\n" << r.head;
  }
  // A malformed request is answered and ends the connection.
  c.send("PLAY\r\nCSeq: 9\r\n\r\n");
  EXPECT_EQ(c.reply().head, "RTSP/1.0 400 Bad Request\r\n");
  EXPECT_TRUE(c.closed_by_server());
  Connection v(port_);
  v.send("OPTIONS * RTSP/2.0\r\nCSeq: 1\r\n\r\n");
  EXPECT_EQ(v.reply().code, 505);
}

// A session over TCP: the RTP-Info of PLAY names the first packet's
// sequence number and timestamp, the packets follow each other without a
// gap and carry the file's samples big-endian, a sender report of the same
// source comes on the next channel; the session is usable only from its
// own connection, and gone after TEARDOWN.
TEST_F(TlxQaRtspTest, InterleavedSessionFromSetupToTeardown) {
  make_input(8000, 1);
  serve();
  Connection c(port_);
  Reply setup = c.request("SETUP", url("/test/stream=0"), "Transport: RTP/AVP/TCP;unicast;interleaved=4-5\r\n");
  ASSERT_EQ(setup.code, 200) << setup.head;
  const std::string session = setup.header("Session");
  ASSERT_EQ(session.size(), 16 + std::string(";timeout=60").size()) << session;
  EXPECT_TRUE(session.ends_with(";timeout=60"));
  const std::string id = session.substr(0, 16);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  EXPECT_TRUE(setup.header("Transport").starts_with("RTP/AVP/TCP;unicast;interleaved=4-5;ssrc="))
      << setup.header("Transport");

  Connection other(port_);
  EXPECT_EQ(other.request("PLAY", url(), "Session: " + id + "\r\n").code, 454);

  Reply play = c.request("PLAY", url(), "Session: " + id + "\r\nRange: npt=0.000-\r\n");
  ASSERT_EQ(play.code, 200) << play.head;
  EXPECT_EQ(play.header("Range"), "npt=0.000-4.000");
  const std::string info = play.header("RTP-Info");
  ASSERT_TRUE(info.starts_with("url=" + url() + "/stream=0;seq=")) << info;
  const unsigned seq = std::stoul(info.substr(info.find("seq=") + 4));
  const unsigned long rtptime = std::stoul(info.substr(info.find("rtptime=") + 8));

  std::vector<Packet> frames = c.packets(21);
  std::vector<Packet> packets, reports;
  for (const Packet &p : frames) (p.channel == 4 ? packets : reports).push_back(p);
  ASSERT_EQ(packets.size(), 20u);
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_GE(reports[0].data.size(), 28u);
  EXPECT_EQ(static_cast<unsigned char>(reports[0].data[1]), 200);  // a sender report
  EXPECT_EQ(reports[0].data.substr(4, 4), packets[0].data.substr(8, 4));  // of the RTP packets' SSRC
  std::string payload;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const std::string &p = packets[i].data;
    ASSERT_GE(p.size(), 14u);
    EXPECT_LE(p.size(), 1400u);
    EXPECT_EQ(static_cast<unsigned char>(p[0]), 0x80);
    EXPECT_EQ(static_cast<unsigned char>(p[1]) & 0x7f, 96);
    const unsigned s = static_cast<unsigned char>(p[2]) << 8 | static_cast<unsigned char>(p[3]);
    EXPECT_EQ(s, (seq + i) & 0xffff) << i;
    if (i == 0) {
      const unsigned long ts = static_cast<unsigned long>(static_cast<unsigned char>(p[4])) << 24 |
                               static_cast<unsigned char>(p[5]) << 16 | static_cast<unsigned char>(p[6]) << 8 |
                               static_cast<unsigned char>(p[7]);
      EXPECT_EQ(ts, rtptime);
    }
    payload += p.substr(12);
  }
  // The samples of the file, each byte pair swapped.
  const std::string wav = tlx::test::read_file(dir_ / "in.wav");
  const std::size_t data = wav.find("data") + 8;
  std::string expected = wav.substr(data, payload.size());
  for (std::size_t i = 0; i + 1 < expected.size(); i += 2) std::swap(expected[i], expected[i + 1]);
  EXPECT_TRUE(payload == expected);

  EXPECT_EQ(c.request("GET_PARAMETER", url(), "Session: " + id + "\r\n").code, 200);
  // No new transport while the stream plays.
  EXPECT_EQ(c.request("SETUP", url("/test/stream=0"),
                      "Session: " + id + "\r\nTransport: RTP/AVP/TCP;unicast;interleaved=6-7\r\n").code,
            455);
  EXPECT_EQ(c.request("PAUSE", url(), "Session: " + id + "\r\n").code, 200);
  // Playing again goes on from the packet after the last one sent, which
  // RTP-Info names.
  Reply resume = c.request("PLAY", url(), "Session: " + id + "\r\n");
  ASSERT_EQ(resume.code, 200) << resume.head;
  const std::string resumed = resume.header("RTP-Info");
  const unsigned resume_seq = std::stoul(resumed.substr(resumed.find("seq=") + 4));
  auto rtp_sequence = [](const Packet &p) {
    return static_cast<unsigned>(static_cast<unsigned char>(p.data[2]) << 8 | static_cast<unsigned char>(p.data[3]));
  };
  std::vector<Packet> before = c.packets(0);
  std::erase_if(before, [](const Packet &p) { return p.channel != 4; });
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(resume_seq, (rtp_sequence(before.back()) + 1) & 0xffff);
  // The next RTP packet (a sender report may come first).
  const std::size_t seen = c.packets(0).size();
  std::vector<Packet> after = c.packets(seen + 2);
  after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(seen));
  std::erase_if(after, [](const Packet &p) { return p.channel != 4; });
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(rtp_sequence(after.front()), resume_seq);
  EXPECT_EQ(c.request("TEARDOWN", url(), "Session: " + id + "\r\n").code, 200);
  EXPECT_EQ(c.request("PLAY", url(), "Session: " + id + "\r\n").code, 454);
}

// PLAY with a Range: a range outside the media or malformed is refused
// and the session stays usable; a start seeks there, and RTP-Info names
// the first packet from there; "now" goes on where the stream is; an end
// stops the stream there with a goodbye; a PLAY while playing seeks too.
TEST_F(TlxQaRtspTest, PlayRangeSeeksTheStream) {
  make_noise_input(8000, 1);
  serve();
  Connection c(port_);
  Reply setup = c.request("SETUP", url("/test/stream=0"), "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
  ASSERT_EQ(setup.code, 200) << setup.head;
  const std::string session = "Session: " + setup.header("Session").substr(0, 16) + "\r\n";
  for (const char *bad : {"npt=4-", "npt=5-", "npt=1-4.5", "npt=x-", "npt=3-2", "smpte=0:00:01-", "npt=1"}) {
    EXPECT_EQ(c.request("PLAY", url(), session + "Range: " + bad + "\r\n").code, 457) << bad;
  }

  const std::string wav = tlx::test::read_file(dir_ / "in.wav");
  const std::size_t data = wav.find("data") + 8;
  // The file's samples from a frame on, big-endian as L16 carries them.
  auto samples_from = [&](std::size_t frame, std::size_t bytes) {
    return swapped_samples(wav.substr(data + 2 * frame, bytes));
  };
  // The RTP packets that came after the first `from` frames read.
  auto rtp_after = [&](std::size_t from, std::size_t count) {
    std::vector<Packet> all = c.packets(from + count);
    std::vector<Packet> rtp(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
    std::erase_if(rtp, [](const Packet &p) { return p.channel != 0; });
    return rtp;
  };
  auto payload_of = [](const std::vector<Packet> &packets) {
    std::string payload;
    for (const Packet &p : packets) payload += p.data.substr(12);
    return payload;
  };

  Reply play = c.request("PLAY", url(), session + "Range: npt=1-\r\n");
  ASSERT_EQ(play.code, 200) << play.head;
  EXPECT_EQ(play.header("Range"), "npt=1.000-4.000");
  std::vector<Packet> first = rtp_after(c.packets(0).size(), 10);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(sequence(first[0]), info_value(play, "seq"));
  EXPECT_EQ(timestamp(first[0]), info_value(play, "rtptime"));
  const std::string payload = payload_of(first);
  EXPECT_TRUE(payload == samples_from(8000, payload.size()));

  // Paused and played on from "now": the packet after the last one sent.
  EXPECT_EQ(c.request("PAUSE", url(), session).code, 200);
  std::vector<Packet> sent = rtp_after(0, 0);
  Reply resume = c.request("PLAY", url(), session + "Range: npt=now-\r\n");
  ASSERT_EQ(resume.code, 200) << resume.head;
  EXPECT_EQ(info_value(resume, "seq"), (sequence(sent.back()) + 1) & 0xffff);
  std::vector<Packet> resumed = rtp_after(c.packets(0).size(), 2);
  ASSERT_FALSE(resumed.empty());
  EXPECT_EQ(sequence(resumed[0]), info_value(resume, "seq"));

  // Half a second from 2.5 s, asked while playing: then the goodbye.
  Reply part = c.request("PLAY", url(), session + "Range: npt=2.5-3\r\n");
  ASSERT_EQ(part.code, 200) << part.head;
  EXPECT_EQ(part.header("Range"), "npt=2.500-3.000");
  const std::size_t from = c.packets(0).size();
  std::vector<Packet> frames;
  bool goodbye = false;
  for (std::size_t n = from + 1; !goodbye && c.packets(n).size() == n; ++n) {
    const std::vector<Packet> all = c.packets(0);
    frames.assign(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    const Packet &last = frames.back();
    goodbye = last.channel == 1 && has_goodbye(last);
  }
  ASSERT_TRUE(goodbye);
  std::erase_if(frames, [](const Packet &p) { return p.channel != 0; });
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(sequence(frames[0]), info_value(part, "seq"));
  EXPECT_EQ(timestamp(frames[0]), info_value(part, "rtptime"));
  for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(sequence(frames[i]), (sequence(frames[0]) + i) & 0xffff);
  const std::string part_payload = payload_of(frames);
  EXPECT_EQ(part_payload.size(), 2u * 4000);
  EXPECT_TRUE(part_payload == samples_from(20000, 2 * 4000));

  // Once the stream has ended it plays again from where a Range asks.
  Reply again = c.request("PLAY", url(), session + "Range: npt=0.5-\r\n");
  ASSERT_EQ(again.code, 200) << again.head;
  EXPECT_EQ(again.header("Range"), "npt=0.500-4.000");
  std::vector<Packet> replayed = rtp_after(c.packets(0).size(), 4);
  ASSERT_FALSE(replayed.empty());
  EXPECT_EQ(sequence(replayed[0]), info_value(again, "seq"));
  EXPECT_EQ(timestamp(replayed[0]), info_value(again, "rtptime"));
  const std::string replayed_payload = payload_of(replayed);
  EXPECT_TRUE(replayed_payload == samples_from(4000, replayed_payload.size()));
}

// A client that plays over TCP and then stops reading (its socket fills
// up) holds up nobody: meanwhile another client is served its whole
// exchange and its packets in order, and the first one's own requests are
// still taken. When it reads again it finds every answer, in order,
// between whole packets that never go backwards.
TEST_F(TlxQaRtspTest, AClientThatStopsReadingHoldsUpNoOne) {
  make_input(384000, 2);  // 1.5 MB/s: the socket is full within a fraction of a second
  serve();
  Connection stuck(port_, 4096);
  Reply setup = stuck.request("SETUP", url("/test/stream=0"), "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
  ASSERT_EQ(setup.code, 200) << setup.head;
  const std::string stuck_session = "Session: " + setup.header("Session").substr(0, 16) + "\r\n";
  ASSERT_EQ(stuck.request("PLAY", url(), stuck_session).code, 200);
  std::this_thread::sleep_for(1s);  // while its socket fills
  int stuck_cseq = 2;
  auto keep_alive = [&] {
    stuck.send("GET_PARAMETER " + url() + " RTSP/1.0\r\nCSeq: " + std::to_string(++stuck_cseq) + "\r\n" +
               stuck_session + "\r\n");
  };
  keep_alive();

  Connection other(port_);
  EXPECT_EQ(other.request("OPTIONS", url()).code, 200);
  keep_alive();
  EXPECT_EQ(other.request("DESCRIBE", url()).code, 200);
  keep_alive();
  Reply other_setup =
      other.request("SETUP", url("/test/stream=0"), "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
  ASSERT_EQ(other_setup.code, 200) << other_setup.head;
  keep_alive();
  Reply play = other.request("PLAY", url(), "Session: " + other_setup.header("Session").substr(0, 16) + "\r\n");
  ASSERT_EQ(play.code, 200) << play.head;
  keep_alive();
  const unsigned long seq = info_value(play, "seq");
  std::vector<Packet> packets = other.packets(60);
  std::erase_if(packets, [](const Packet &p) { return p.channel != 0; });
  ASSERT_GE(packets.size(), 50u);
  const std::string wav = tlx::test::read_file(dir_ / "in.wav");
  const std::string expected = swapped_samples(wav.substr(wav.find("data") + 8));
  std::size_t offset = 0;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const std::string &p = packets[i].data;
    ASSERT_EQ(sequence(packets[i]), (seq + i) & 0xffff) << i;
    ASSERT_TRUE(p.substr(12) == expected.substr(offset, p.size() - 12)) << i;
    offset += p.size() - 12;
  }

  for (int cseq = 3; cseq <= stuck_cseq; ++cseq) {
    Reply r = stuck.reply();
    EXPECT_EQ(r.code, 200) << r.head;
    EXPECT_EQ(r.header("CSeq"), std::to_string(cseq));
  }
  std::vector<Packet> stuck_packets = stuck.packets(0);
  std::erase_if(stuck_packets, [](const Packet &p) { return p.channel != 0; });
  ASSERT_FALSE(stuck_packets.empty());
  for (std::size_t i = 1; i < stuck_packets.size(); ++i) {
    ASSERT_EQ(packet_byte(stuck_packets[i], 0), 0x80u) << i;
    const unsigned long step = (sequence(stuck_packets[i]) - sequence(stuck_packets[i - 1])) & 0xffff;
    EXPECT_TRUE(step >= 1 && step < 0x8000) << i << ": " << step;
  }
}

TEST_F(TlxQaRtspTest, CommandLineFailures) {
  make_input(8000, 1);
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
  };
  const Case cases[] = {
      {{}, "", "Please pass an URI or file as argument!\n"},
      {{"no-such-file.wav"}, "",
       "Unrecognised command line argument 'no-such-file.wav'.\nPlease pass an URI or file as argument!\n"},
      {{"--bogus", "in.wav"}, "", "Error parsing options: Unknown option --bogus\n"},
      {{"--port", "not-a-port", "in.wav"}, "failed to attach the server\n", ""},
  };
  for (const Case &c : cases) {
    tlx::test::RunResult r = run(c.args);
    EXPECT_EQ(r.status, 255) << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
  }
  // A port another server holds.
  serve();
  tlx::test::RunResult taken = run({"--port", std::to_string(port_), "in.wav"});
  EXPECT_EQ(taken.status, 255);
  EXPECT_EQ(taken.out, "failed to attach the server\n");
}

// Connections past the server's limit are answered 503 and closed; the
// ones before it are served.
TEST_F(TlxQaRtspTest, ConnectionsPastTheLimitAreTurnedAway) {
  make_input(8000, 1);
  serve();
  std::vector<std::unique_ptr<Connection>> held;
  for (int i = 0; i < 256; ++i) {
    held.push_back(std::make_unique<Connection>(port_));
    ASSERT_TRUE(held.back()->connected());
  }
  // Each of them is accepted before the next one is counted.
  EXPECT_EQ(held.back()->request("OPTIONS", "*").code, 200);
  Connection extra(port_);
  EXPECT_EQ(extra.reply().head, "RTSP/1.0 503 Service Unavailable\r\n");
  EXPECT_TRUE(extra.closed_by_server());
  held.pop_back();
  EXPECT_EQ(held.front()->request("OPTIONS", "*").code, 200);
}

// A file that does not decode is served as unavailable, and the server
// goes on serving.
TEST_F(TlxQaRtspTest, MediaThatDoesNotDecodeIsUnavailable) {
  std::ofstream(dir_ / "in.wav") << "not a sound file\n";
  serve();
  Connection c(port_);
  EXPECT_EQ(c.request("DESCRIBE", url()).code, 503);
  EXPECT_EQ(c.request("SETUP", url("/test/stream=0"), "Transport: RTP/AVP/TCP;interleaved=0-1\r\n").code, 503);
  EXPECT_EQ(c.request("OPTIONS", url()).code, 200);
}

// Requests sent together are answered in order, also when the first waits
// for its media to preroll.
TEST_F(TlxQaRtspTest, RequestsSentTogetherAreAnsweredInOrder) {
  make_input(8000, 1);
  serve();
  Connection c(port_);
  c.send("DESCRIBE " + url() + " RTSP/1.0\r\nCSeq: 1\r\n\r\n"
         "SETUP " + url("/test/stream=0") + " RTSP/1.0\r\nCSeq: 2\r\n"
         "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n"
         "OPTIONS * RTSP/1.0\r\nCSeq: 3\r\n\r\n");
  for (const char *cseq : {"1", "2", "3"}) {
    Reply r = c.reply();
    EXPECT_EQ(r.code, 200) << r.head;
    EXPECT_EQ(r.header("CSeq"), cseq) << r.head;
  }
}

TEST_F(TlxQaRtspTest, AUriIsServedAsItIs) {
  make_input(8000, 1);
  port_ = free_port();
  const std::string uri = "file://" + (dir_ / "in.wav").string();
  EXPECT_EQ(server_.start({"-p", std::to_string(port_), uri}, env(), dir_.path()),
            "stream ready at rtsp://127.0.0.1:" + std::to_string(port_) + "/test\n");
  Connection c(port_);
  Reply describe = c.request("DESCRIBE", url());
  EXPECT_EQ(describe.code, 200) << describe.head;
  EXPECT_NE(describe.body.find("a=rtpmap:96 L16/8000/1\r\n"), std::string::npos) << describe.body;
}

}  // namespace
