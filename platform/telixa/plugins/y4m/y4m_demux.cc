// The Y4M reader: the header line, then per frame a "FRAME" line and the
// planes, each frame one buffer. All frames are key units; a seek goes to
// the frame holding the time, counting every frame line as the first one
// was ("FRAME\n" unless the writer added parameters).
#include "y4m_demux.h"

#include <tlx/caps.h>
#include <tlx/query.h>
#include <tlx/video/video.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string_view>

#include "stream_reader.h"
#include "y4m_format.h"

namespace {

using tlx::media::Parse;
using tlx::media::scale;
using tlx::media::Unit;

constexpr std::uint64_t kSecond = 1000000000;
// A frame line is "FRAME", maybe parameters, "\n"; longer ones are refused.
constexpr std::size_t kMaxFrameLine = 1024;
// The header line is looked for in this many bytes.
constexpr std::size_t kMaxHeaderLine = 64 * 1024;

TlxStaticPadTemplate sink_template = TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS,
                                                             TLX_STATIC_CAPS("application/x-yuv4mpeg, y4mversion=(int)2"));
TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS,
                                                            TLX_STATIC_CAPS(TLX_VIDEO_CAPS_MAKE("{ I420, Y42B, Y444, GRAY8 }")));


// The result for a value outside the enum is the unknown format; there is no default label, so a
// compiler can warn when a new Chroma value lacks a case.
TlxVideoFormat format_of(tlx::y4m::Chroma chroma) {
  switch (chroma) {
    case tlx::y4m::Chroma::k420: return TLX_VIDEO_FORMAT_I420;
    case tlx::y4m::Chroma::k422: return TLX_VIDEO_FORMAT_Y42B;
    case tlx::y4m::Chroma::k444: return TLX_VIDEO_FORMAT_Y444;
    case tlx::y4m::Chroma::kMono: return TLX_VIDEO_FORMAT_GRAY8;
  }
  return TLX_VIDEO_FORMAT_UNKNOWN;
}

// Holds the parsed header and a frame counter, from which all times and offsets are worked out.
// parse_header must succeed first, since the other methods depend on the rate, frame size and data
// start it stores. next_unit then advances the counter, and after a seek restart_at sets it again
// from the byte offset that locate produced.
class Y4mReader : public tlx::media::StreamReader {
 protected:
  Parse parse_header(std::span<const std::uint8_t> bytes, std::uint64_t *data_start, std::string *error) override;
  TlxCaps *caps() override;
  Parse next_unit(std::span<const std::uint8_t> bytes, std::uint64_t position, bool at_end, Unit *unit,
                  std::string *error) override;
  bool locate(TlxClockTime time, std::uint64_t *offset, TlxClockTime *unit_time) override;
  void restart_at(std::uint64_t offset) override;
  std::uint64_t unit_step() override { return frame_step(); }
  TlxClockTime duration() override;
  void forget() override {
    header_ = {};
    frame_size_ = 0;
    frame_line_ = 0;
    frames_done_ = 0;
    data_start_ = 0;
  }

 private:
  TlxClockTime time_of(std::uint64_t frames) const {
    // Each time is worked out from the frame count and not by adding up durations, so rounding
    // errors do not build up. At 25:1, frame 3 starts at 3 * 1000000000 / 25 = 120000000 ns. The
    // divisor is not zero, as the header parser refuses a rate such as 0:1.
    return scale(frames, kSecond * static_cast<std::uint64_t>(header_.fps_d), static_cast<std::uint64_t>(header_.fps_n));
  }

  // Bytes from one frame's start to the next: its line, as long as the
  // first one ("FRAME\n" before any was seen), and its planes.
  std::uint64_t frame_step() const {
    // Loaded once, so the test and the sum below use the same value even if the first frame's line
    // is recorded in between.
    const std::size_t line = frame_line_.load();
    // With planes of 384 bytes and a plain "FRAME\n" the step is 6 + 384 = 390. It is never 0, so
    // the divisions by it need no check.
    return (line ? line : tlx::y4m::kFrameMagic.size() + 1) + frame_size_;
  }

  tlx::y4m::Header header_;
  std::uint64_t frame_size_ = 0;   // bytes of one frame's planes
  std::atomic<std::size_t> frame_line_ = 0;  // bytes of the first frame's line, 0 until seen (read by seeks)
  std::uint64_t frames_done_ = 0;  // frames before the next one
  std::uint64_t data_start_ = 0;
};

Parse Y4mReader::parse_header(std::span<const std::uint8_t> bytes, std::uint64_t *data_start, std::string *error) {
  const std::string_view text(reinterpret_cast<const char *>(bytes.data()), std::min(bytes.size(), kMaxHeaderLine));
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) {
    // Fewer bytes than the limit may just mean the newline has not arrived yet; with the limit
    // reached and still no newline, waiting would not help.
    if (bytes.size() < kMaxHeaderLine) return Parse::kNeedMore;
    *error = "no end of the header line in its first " + std::to_string(kMaxHeaderLine) + " bytes";
    return Parse::kError;
  }
  if (!tlx::y4m::parse_header(text.substr(0, end), &header_, error)) return Parse::kError;
  TlxVideoInfo info;
  tlx_video_info_init(&info);
  // Sizes that the video library cannot describe are refused here with a message, before caps()
  // repeats the same call.
  if (!tlx_video_info_set_format(&info, format_of(header_.chroma), header_.width, header_.height)) {
    *error = "frames of " + std::to_string(header_.width) + "x" + std::to_string(header_.height) + " are too large";
    return Parse::kError;
  }
  frame_size_ = info.size;
  frames_done_ = 0;
  frame_line_ = 0;
  // The newline belongs to the header, hence the + 1: a line of 40 characters puts the first frame
  // at byte 41.
  data_start_ = *data_start = end + 1;
  return Parse::kDone;
}

TlxCaps *Y4mReader::caps() {
  TlxVideoInfo info;
  tlx_video_info_init(&info);
  if (!tlx_video_info_set_format(&info, format_of(header_.chroma), header_.width, header_.height)) return nullptr;
  info.fps_n = header_.fps_n;
  info.fps_d = header_.fps_d;
  // 0:0 is an unknown aspect: square pixels are the usual guess.
  info.par_n = header_.par_n > 0 && header_.par_d > 0 ? header_.par_n : 1;
  // Both parts must be positive for either to be used, so 4:0 becomes 1:1 and not 4:1.
  info.par_d = header_.par_n > 0 && header_.par_d > 0 ? header_.par_d : 1;
  // The field order is set only for the two interleaved modes, where the header names the first
  // field; progressive and mixed leave it as it was initialised.
  switch (header_.interlace) {
    case tlx::y4m::Interlace::kProgressive: info.interlace_mode = TLX_VIDEO_INTERLACE_MODE_PROGRESSIVE; break;
    case tlx::y4m::Interlace::kTopFirst:
      info.interlace_mode = TLX_VIDEO_INTERLACE_MODE_INTERLEAVED;
      info.field_order = TLX_VIDEO_FIELD_ORDER_TOP_FIELD_FIRST;
      break;
    case tlx::y4m::Interlace::kBottomFirst:
      info.interlace_mode = TLX_VIDEO_INTERLACE_MODE_INTERLEAVED;
      info.field_order = TLX_VIDEO_FIELD_ORDER_BOTTOM_FIELD_FIRST;
      break;
    case tlx::y4m::Interlace::kMixed: info.interlace_mode = TLX_VIDEO_INTERLACE_MODE_MIXED; break;
  }
  return tlx_video_info_to_caps(&info);
}

Parse Y4mReader::next_unit(std::span<const std::uint8_t> bytes, std::uint64_t, bool at_end, Unit *unit,
                           std::string *error) {
  const std::string_view text(reinterpret_cast<const char *>(bytes.data()), std::min(bytes.size(), kMaxFrameLine));
  if (text.empty() && at_end) return Parse::kNeedMore;
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) {
    // The search covers at most 1024 bytes, so a shorter input without a newline asks for more,
    // while a full window without one is an error.
    if (bytes.size() < kMaxFrameLine) return Parse::kNeedMore;
    *error = "frame line longer than " + std::to_string(kMaxFrameLine) + " bytes";
    return Parse::kError;
  }
  // The character after the magic must be a space or the newline itself: "FRAME Ip" passes,
  // "FRAMES" does not. The length test keeps a bare "FRAME" line, where end is 5, from being
  // checked for a space.
  if (text.substr(0, tlx::y4m::kFrameMagic.size()) != tlx::y4m::kFrameMagic ||
      (end > tlx::y4m::kFrameMagic.size() && text[tlx::y4m::kFrameMagic.size()] != ' ')) {
    *error = "frame " + std::to_string(frames_done_) + " does not start with FRAME";
    return Parse::kError;
  }
  // The newline was found inside bytes, so the subtraction cannot wrap. Nothing has been changed
  // up to this point, so a call that asks for more data can be repeated without counting the frame
  // twice.
  if (frame_size_ > bytes.size() - (end + 1)) return Parse::kNeedMore;
  // Only the first frame read after the header sets this; later lines of another length do not
  // alter the step used for seeks and the duration.
  if (frame_line_ == 0) frame_line_ = end + 1;
  unit->skip = end + 1;
  unit->size = static_cast<std::size_t>(frame_size_);
  unit->pts = time_of(frames_done_);
  // Taken as the difference of two start times, so each frame ends exactly where the next begins,
  // even at rates like 30000:1001 whose frame time is not a whole number of nanoseconds.
  unit->duration = time_of(frames_done_ + 1) - unit->pts;
  ++frames_done_;
  return Parse::kDone;
}

// The frames the stream's length holds, when upstream knows the length.
TlxClockTime Y4mReader::duration() {
  // Stays -1 when the query fails, which the test below turns into an unknown duration.
  gint64 length = -1;
  g_autoptr(TlxQuery) query = tlx_query_new_duration(TLX_FORMAT_BYTES);
  if (tlx_pad_peer_query(sinkpad_, query)) tlx_query_parse_duration(query, nullptr, &length);
  if (length < 0 ||
      static_cast<std::uint64_t>(length) < data_start_) {
    return TLX_CLOCK_TIME_NONE;
  }
  const std::uint64_t step = frame_step();
  // The division drops an incomplete last frame. With data from byte 41 and a step of 390, a
  // length of 4041 gives 4000 / 390 = 10 frames, or 0.4 s at 25:1.
  return time_of((static_cast<std::uint64_t>(length) - data_start_) / step);
}

bool Y4mReader::locate(TlxClockTime time, std::uint64_t *offset, TlxClockTime *unit_time) {
  const std::uint64_t line = frame_step() - frame_size_;
  // The inverse of time_of: at 25:1, 120 ms is frame 3. With data from byte 41 and a step of 390
  // its offset is 41 + 3 * 390 = 1211, and the time handed back is that frame's own start, not the
  // time asked for.
  const std::uint64_t frame = scale(time, static_cast<std::uint64_t>(header_.fps_n),
                                    kSecond * static_cast<std::uint64_t>(header_.fps_d));
  *offset = data_start_ + frame * (line + frame_size_);
  *unit_time = time_of(frame);
  return true;
}

void Y4mReader::restart_at(std::uint64_t offset) {
  const std::uint64_t step = frame_step();
  // Undoes locate's sum so that the next frame gets the right time: offset 1211 gives (1211 - 41)
  // / 390 = 3. An offset at or before the first frame restarts the count at 0, which also keeps
  // the unsigned subtraction from wrapping.
  frames_done_ = offset > data_start_ ? (offset - data_start_) / step : 0;
}

}  // namespace

TLX_DEFINE_READER_ELEMENT(TlxY4mDemux, tlx_y4m_demux, Y4mReader, sink_template, src_template, "Y4M",
                          "Y4M reader", "Codec/Demuxer/Video",
                          "Reads YUV4MPEG2 streams")
