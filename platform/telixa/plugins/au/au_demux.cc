// The AU reader: the samples are big-endian, and are turned into the
// little-endian (and, for 8 bits, unsigned) formats raw audio elements take.
#include "au_demux.h"

#include <tlx/audio/audio.h>
#include <tlx/caps.h>
#include <tlx/taglist.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "au_format.h"
#include "stream_reader.h"

namespace {

using tlx::media::Parse;
using tlx::media::scale;
using tlx::media::Unit;

// Cuts the bytes that StreamReader collects into timed audio units. StreamReader calls
// parse_header until the header and annotation are complete, then asks for caps and duration, then
// calls next_unit repeatedly and passes outgoing buffers to convert when converts() is true.
// parse_header fixes header_ and frame_, from which the other methods compute; frames_done_
// advances with each unit and gives its timestamps. For a seek, locate supplies the byte offset,
// and restart_at resets frames_done_ to match before next_unit runs again.
constexpr std::uint64_t kSecond = 1000000000;

TlxStaticPadTemplate sink_template =
    TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("audio/x-au"));
TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS,
                                                            TLX_STATIC_CAPS(TLX_READER_AUDIO_CAPS));

constexpr std::pair<const char *, const char *> kAnnotationTags[] = {
    {"title", TLX_TAG_TITLE}, {"artist", TLX_TAG_ARTIST},   {"album", TLX_TAG_ALBUM},
    {"genre", TLX_TAG_GENRE}, {"comment", TLX_TAG_COMMENT}, {"encoder", TLX_TAG_ENCODER},
};

class AuReader : public tlx::media::StreamReader {
 protected:
  Parse parse_header(std::span<const std::uint8_t> bytes, std::uint64_t *data_start, std::string *error) override;
  TlxCaps *caps() override;
  Parse next_unit(std::span<const std::uint8_t> bytes, std::uint64_t position, bool at_end, Unit *unit,
                  std::string *error) override;
  bool locate(TlxClockTime time, std::uint64_t *offset, TlxClockTime *unit_time) override;
  void restart_at(std::uint64_t offset) override;
  std::uint64_t unit_step() override { return frame_; }
  TlxClockTime duration() override;
  std::size_t frame_bytes() override { return frame_; }
  int frame_rate() override { return static_cast<int>(header_.rate); }
  // Mu-law and A-law samples are one byte wide like 8-bit linear ones, so without this test
  // convert would flip their top bits.
  bool converts() override { return header_.encoding != tlx::au::kMulaw && header_.encoding != tlx::au::kAlaw; }
  void convert(std::span<std::uint8_t> payload) override;
  void forget() override {
    header_ = {};
    frame_ = 0;
    frames_done_ = 0;
  }

 private:
  TlxClockTime time_of(std::uint64_t frames) const { return scale(frames, kSecond, header_.rate); }
  bool size_known() const { return header_.data_size != tlx::au::kUnknownSize; }

  tlx::au::Header header_;
  // Zero until a header is accepted, which locate and duration check; then 1 to 512, from at most
  // 8 bytes per sample and 64 channels.
  std::size_t frame_ = 0;          // bytes per frame
  std::uint64_t frames_done_ = 0;  // frames before the next unit
};

Parse AuReader::parse_header(std::span<const std::uint8_t> bytes, std::uint64_t *data_start, std::string *error) {
  if (bytes.size() < tlx::au::kHeaderSize) return Parse::kNeedMore;
  tlx::au::Header header;
  if (!tlx::au::parse_header(bytes, &header, error)) return Parse::kError;
  // The fixed header is valid here but the annotation is incomplete. Nothing has been stored yet,
  // so the next call simply parses again from the first byte.
  if (bytes.size() < header.data_offset) return Parse::kNeedMore;
  header_ = header;
  frame_ = tlx::au::sample_bytes(header_.encoding) * header_.channels;
  frames_done_ = 0;
  *data_start = header_.data_offset;
  TlxTagList *tags = tlx_tag_list_new_empty();
  tlx_tag_list_set_scope(tags, TLX_TAG_SCOPE_GLOBAL);
  for (const auto &[key, value] : header_.annotation) {
    for (const auto &[name, tag] : kAnnotationTags) {
      // Writers differ in the keys' case ("Title", "title").
      if (g_ascii_strcasecmp(key.c_str(), name) == 0 && g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) {
        // REPLACE lets the last of several lines with the same key win.
        tlx_tag_list_add(tags, TLX_TAG_MERGE_REPLACE, tag, value.c_str(), nullptr);
      }
    }
  }
  if (tlx_tag_list_is_empty(tags)) {
    tlx_tag_list_unref(tags);
  } else {
    // The base class takes over the reference and sends the tags just before the first buffer.
    set_tags(tags);
  }
  return Parse::kDone;
}

TlxCaps *AuReader::caps() {
  const int rate = static_cast<int>(header_.rate), channels = static_cast<int>(header_.channels);
  if (header_.encoding == tlx::au::kMulaw || header_.encoding == tlx::au::kAlaw) {
    return tlx_caps_new_simple(header_.encoding == tlx::au::kAlaw ? "audio/x-alaw" : "audio/x-mulaw", "rate",
                               G_TYPE_INT, rate, "channels", G_TYPE_INT, channels, nullptr);
  }
  TlxAudioFormat format = TLX_AUDIO_FORMAT_UNKNOWN;
  switch (header_.encoding) {
    case tlx::au::kLinear8: format = TLX_AUDIO_FORMAT_U8; break;
    case tlx::au::kLinear16: format = TLX_AUDIO_FORMAT_S16LE; break;
    case tlx::au::kLinear24: format = TLX_AUDIO_FORMAT_S24LE; break;
    case tlx::au::kLinear32: format = TLX_AUDIO_FORMAT_S32LE; break;
    case tlx::au::kFloat: format = TLX_AUDIO_FORMAT_F32LE; break;
    case tlx::au::kDouble: format = TLX_AUDIO_FORMAT_F64LE; break;
    // A null result makes start_stream fail, which ends the stream with an error.
    default: return nullptr;
  }
  TlxAudioInfo info;
  tlx_audio_info_init(&info);
  if (!tlx_audio_info_set_format(&info, format, rate, channels, nullptr)) return nullptr;
  return tlx_audio_info_to_caps(&info);
}

// Each sample's bytes reversed; 8-bit samples moved from signed to unsigned.
void AuReader::convert(std::span<std::uint8_t> payload) {
  const std::size_t width = tlx::au::sample_bytes(header_.encoding);
  if (width == 1) {
    // Flipping the top bit adds 128: -128 (0x80) becomes 0, 0 becomes 128 and 127 becomes 255.
    for (std::uint8_t &b : payload) b ^= 0x80;
    return;
  }
  for (std::size_t i = 0; i + width <= payload.size(); i += width) std::reverse(&payload[i], &payload[i] + width);
}

Parse AuReader::next_unit(std::span<const std::uint8_t> bytes, std::uint64_t position, bool, Unit *unit,
                          std::string *) {
  std::uint64_t available = bytes.size();
  if (size_known()) {
    // Widened before adding, since a 32-bit sum could wrap: 32 + 0xFFFFFFF0 would give 16 and end
    // the data at once.
    const std::uint64_t end = static_cast<std::uint64_t>(header_.data_offset) + header_.data_size;
    if (position >= end) return Parse::kDone;  // the data is over: *unit is empty
    available = std::min(available, end - position);
  }
  // One unit takes all the whole frames at hand. With 16-bit stereo (4 bytes a frame), 4098 bytes
  // give 1024 frames, and the 2 bytes left wait for the next buffer.
  const std::uint64_t frames = available / frame_;
  if (frames == 0) return Parse::kNeedMore;
  unit->size = static_cast<std::size_t>(frames * frame_);
  unit->pts = time_of(frames_done_);
  // The difference of two stream times, so that the next unit's pts is exactly this pts plus this
  // duration and rounding does not add up.
  unit->duration = time_of(frames_done_ + frames) - unit->pts;
  frames_done_ += frames;
  return Parse::kDone;
}

bool AuReader::locate(TlxClockTime time, std::uint64_t *offset, TlxClockTime *unit_time) {
  if (frame_ == 0) return false;
  std::uint64_t frame = scale(time, header_.rate, kSecond);
  // A time past the end lands on the end of the last whole frame. For 16-bit mono at 8000 Hz with
  // 1600 bytes from offset 32, 50 ms gives frame 400 and offset 832, while 1 s is held to frame
  // 800 and offset 1632.
  if (size_known()) frame = std::min<std::uint64_t>(frame, header_.data_size / frame_);
  *offset = header_.data_offset + frame * frame_;
  *unit_time = time_of(frame);
  return true;
}

void AuReader::restart_at(std::uint64_t offset) {
  // Offsets at or before the data's start count as frame 0, which also keeps the unsigned
  // subtraction from wrapping.
  frames_done_ = offset > header_.data_offset && frame_ ? (offset - header_.data_offset) / frame_ : 0;
}

TlxClockTime AuReader::duration() {
  // With no size in the header the length stays unknown, and a backwards seek without a stop is
  // then refused.
  if (!size_known() || frame_ == 0) return TLX_CLOCK_TIME_NONE;
  return time_of(header_.data_size / frame_);
}

}  // namespace

TLX_DEFINE_READER_ELEMENT(TlxAuDemux, tlx_au_demux, AuReader, sink_template, src_template, "AU",
                          "AU reader", "Codec/Demuxer/Audio",
                          "Reads Sun AU files")
