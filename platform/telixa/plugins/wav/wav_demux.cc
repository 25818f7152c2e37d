// The WAV reader. The chunks before "data" are read whole (fmt, LIST
// INFO and adtl, "cue ", ds64; others are skipped); the samples are cut in
// whole frames; chunks after the data (often the cue points and their
// labels) are read at the end of the stream and announced then.
#include "wav_demux.h"

#include <tlx/audio/audio.h>
#include <tlx/caps.h>
#include <tlx/datetime.h>
#include <tlx/taglist.h>
#include <tlx/toc.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "stream_reader.h"
#include "wav_format.h"

namespace {

using tlx::media::Parse;
using tlx::media::scale;
using tlx::media::Unit;

constexpr std::uint16_t kFormatAlaw = 6;
constexpr std::uint16_t kFormatMulaw = 7;
constexpr std::size_t kRiffHeaderSize = 12;  // "RIFF", size, "WAVE"
constexpr std::size_t kCuePointSize = 24;    // id, position, "data", chunk start, block start, sample offset
constexpr std::uint64_t kSecond = 1000000000;

TlxStaticPadTemplate sink_template =
    TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("audio/x-wav"));
TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS,
                                                            TLX_STATIC_CAPS(TLX_READER_AUDIO_CAPS));

std::uint16_t le16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t *p) {
  // The top byte is widened to unsigned first, since 128 or more shifted left by 24 does not fit
  // an int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const std::uint8_t *p) { return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32); }
// Reads four bytes without a length, so the caller has to make sure they are there.
bool is_id(const std::uint8_t *p, const char *id) { return std::memcmp(p, id, 4) == 0; }


// A text field of a chunk: up to its first NUL.
std::string text_of(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  // Without a NUL, find gives npos and substr keeps the whole field.
  return std::string(text.substr(0, text.find('\0')));
}

// Pairs an INFO entry id with the tag it is announced under; read_info drops entries whose id is
// not in the table.
struct InfoField {
  const char *id;
  const char *tag;
};
constexpr InfoField kInfoFields[] = {
    {"INAM", TLX_TAG_TITLE}, {"IART", TLX_TAG_ARTIST}, {"IPRD", TLX_TAG_ALBUM},    {"ICMT", TLX_TAG_COMMENT},
    {"IGNR", TLX_TAG_GENRE}, {"ICRD", TLX_TAG_DATE_TIME}, {"ISFT", TLX_TAG_ENCODER},
};

// Holds what the header said and how far the samples have been handed out. parse_header fills it,
// next_unit cuts frames and advances frames_done_, restart_at sets that count for a new offset,
// and read_trailer adds what the chunks behind the data say.
class WavReader : public tlx::media::StreamReader {
 public:
  ~WavReader() override { g_clear_pointer(&info_, tlx_tag_list_unref); }

 protected:
  Parse parse_header(std::span<const std::uint8_t> bytes, std::uint64_t *data_start, std::string *error) override;
  TlxCaps *caps() override;
  Parse next_unit(std::span<const std::uint8_t> bytes, std::uint64_t position, bool at_end, Unit *unit,
                  std::string *error) override;
  void read_trailer(std::span<const std::uint8_t> bytes) override;
  bool locate(TlxClockTime time, std::uint64_t *offset, TlxClockTime *unit_time) override;
  void restart_at(std::uint64_t offset) override;
  std::uint64_t unit_step() override { return align_; }
  TlxClockTime duration() override;
  std::size_t frame_bytes() override { return align_; }
  int frame_rate() override { return static_cast<int>(rate_); }
  void forget() override;

 private:
  bool read_chunk(std::span<const std::uint8_t> id, std::span<const std::uint8_t> payload, std::string *error);
  bool read_fmt(std::span<const std::uint8_t> payload, std::string *error);
  void read_list(std::span<const std::uint8_t> payload);
  void read_info(std::span<const std::uint8_t> entries);
  void read_labels(std::span<const std::uint8_t> entries);
  bool read_cues(std::span<const std::uint8_t> payload, std::string *error);
  void make_toc();
  // Offset just past the samples, counted like data_start_. kUnknown is passed through, so callers
  // test for it before they compare.
  std::uint64_t data_end() const { return data_size_ == kUnknown ? kUnknown : data_start_ + data_size_; }
  // Takes a frame count from the start of the data, so rounding does not add up from unit to unit.
  TlxClockTime time_of(std::uint64_t frames) const { return scale(frames, kSecond, rate_); }

  static constexpr std::uint64_t kUnknown = G_MAXUINT64;

  bool have_fmt_ = false;
  bool rf64_ = false;
  std::uint16_t tag_ = 0;            // kFormatPcm, kFormatFloat, kFormatAlaw or kFormatMulaw
  std::uint16_t channels_ = 0;
  std::uint32_t rate_ = 0;
  std::uint16_t bits_ = 0;
  std::uint32_t mask_ = 0;           // WAV speaker bits
  std::uint16_t align_ = 0;          // bytes per frame
  // Used only when the data chunk of an RF64 file carries the marker kSizeInRf64 instead of its
  // size.
  std::uint64_t ds64_data_size_ = kUnknown;
  std::uint64_t data_start_ = 0;
  std::uint64_t data_size_ = kUnknown;  // bytes of samples, kUnknown: to the end
  std::uint64_t frames_done_ = 0;       // frames before the next unit
  TlxTagList *info_ = nullptr;          // tags read, owned until announced
  std::vector<std::pair<std::uint32_t, std::uint32_t>> cues_;  // id, sample offset
  std::map<std::uint32_t, std::string> labels_;                // by cue id
};

// parse_header reads again from the first byte on each call, so the containers have to be emptied
// too: cue points from an attempt that ended in kNeedMore would otherwise be listed twice.
void WavReader::forget() {
  have_fmt_ = rf64_ = false;
  tag_ = channels_ = bits_ = align_ = 0;
  rate_ = mask_ = 0;
  ds64_data_size_ = data_size_ = kUnknown;
  data_start_ = frames_done_ = 0;
  cues_.clear();
  labels_.clear();
  g_clear_pointer(&info_, tlx_tag_list_unref);
}

// Decodes the two G.711 tags here and leaves the others to tlx::wav::parse_fmt. have_fmt_ is set
// only once the limits common to both have been checked.
bool WavReader::read_fmt(std::span<const std::uint8_t> payload, std::string *error) {
  if (payload.size() >= 16 && (le16(payload.data()) == kFormatAlaw || le16(payload.data()) == kFormatMulaw)) {
    tag_ = le16(payload.data());
    channels_ = le16(payload.data() + 2);
    rate_ = le32(payload.data() + 4);
    align_ = le16(payload.data() + 12);
    bits_ = le16(payload.data() + 14);
    mask_ = static_cast<std::uint32_t>(tlx::wav::default_channel_mask(channels_));
    // One byte per sample makes a frame as long as the channel count, so stereo needs block align
    // 2. Zero channels or a zero rate would later be divisors in next_unit and time_of.
    if (channels_ == 0 || rate_ == 0 || bits_ != 8 || align_ != channels_) {
      *error = "G.711 fmt chunk of " + std::to_string(channels_) + " channels, " + std::to_string(bits_) +
               " bits and block align " + std::to_string(align_);
      return false;
    }
  } else {
    tlx::wav::Format format;
    if (!tlx::wav::parse_fmt(payload, &format, error)) return false;
    tag_ = format.tag;
    channels_ = format.channels;
    rate_ = format.rate;
    bits_ = format.bits;
    mask_ = format.channel_mask;
    // Computed from the samples rather than taken from the chunk: 6 channels of 32 bits give 24
    // bytes.
    align_ = static_cast<std::uint16_t>(channels_ * (bits_ / 8));
  }
  // The positions array in caps() has room for 64.
  if (channels_ > 64) {
    *error = std::to_string(channels_) + " channels are more than 64";
    return false;
  }
  // frame_rate() and caps() pass the rate on as an int.
  if (rate_ > G_MAXINT) {
    *error = "rate " + std::to_string(rate_) + " is too high";
    return false;
  }
  have_fmt_ = true;
  return true;
}

void WavReader::read_info(std::span<const std::uint8_t> entries) {
  // Made on first use, so several INFO lists before the data add to one tag list. Once that has
  // been announced info_ is null, and a list behind the data starts a new one.
  if (!info_) {
    info_ = tlx_tag_list_new_empty();
    tlx_tag_list_set_scope(info_, TLX_TAG_SCOPE_GLOBAL);
  }
  // pos never passes the end of entries, so the unsigned subtraction cannot wrap; a rest shorter
  // than an entry header ends the loop.
  for (std::size_t pos = 0; entries.size() - pos >= tlx::wav::kChunkHeaderSize;) {
    const std::uint8_t *id = entries.data() + pos;
    const std::uint32_t size = le32(id + 4);
    pos += tlx::wav::kChunkHeaderSize;
    // An entry that claims more than is left ends the list, and the tags before it are kept.
    if (size > entries.size() - pos) break;
    const std::string text = text_of(entries.subspan(pos, size));
    // Entries are padded to an even size, so 5 bytes of text move pos by 6. The min lets the last
    // entry come without its pad byte.
    pos += std::min<std::size_t>(size + (size & 1), entries.size() - pos);
    if (text.empty() || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) continue;
    for (const InfoField &field : kInfoFields) {
      if (!is_id(id, field.id)) continue;
      // Compares the text, not the pointers. The date tag takes a TlxDateTime instead of a string,
      // and a date that cannot be parsed adds no tag.
      if (field.tag == std::string_view(TLX_TAG_DATE_TIME)) {
        if (TlxDateTime *date = tlx_date_time_new_from_iso8601_string(text.c_str())) {
          tlx_tag_list_add(info_, TLX_TAG_MERGE_REPLACE, field.tag, date, nullptr);
          tlx_date_time_unref(date);
        }
      } else {
        // Replacing means that the last of several entries with the same id wins.
        tlx_tag_list_add(info_, TLX_TAG_MERGE_REPLACE, field.tag, text.c_str(), nullptr);
      }
    }
  }
}

// "labl" and "note" entries: a cue id, then the text.
void WavReader::read_labels(std::span<const std::uint8_t> entries) {
  for (std::size_t pos = 0; entries.size() - pos >= tlx::wav::kChunkHeaderSize;) {
    const std::uint8_t *id = entries.data() + pos;
    const std::uint32_t size = le32(id + 4);
    pos += tlx::wav::kChunkHeaderSize;
    if (size > entries.size() - pos) break;
    // Only "labl" entries are stored. The cue id takes 4 bytes of the payload, so an entry of 9
    // bytes has 5 of text; a later label for the same id replaces the earlier one.
    if (is_id(id, "labl") && size >= 4) {
      std::string text = text_of(entries.subspan(pos + 4, size - 4));
      if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) labels_[le32(id + 8)] = text;
    }
    pos += std::min<std::size_t>(size + (size & 1), entries.size() - pos);
  }
}

// The first four bytes name the kind of list; other kinds, and payloads too short to name one, are
// passed over without an error.
void WavReader::read_list(std::span<const std::uint8_t> payload) {
  if (payload.size() < 4) return;
  if (is_id(payload.data(), "INFO")) read_info(payload.subspan(4));
  if (is_id(payload.data(), "adtl")) read_labels(payload.subspan(4));
}

bool WavReader::read_cues(std::span<const std::uint8_t> payload, std::string *error) {
  if (payload.size() < 4) {
    *error = "cue chunk of " + std::to_string(payload.size()) + " bytes has no count";
    return false;
  }
  const std::uint32_t count = le32(payload.data());
  // Dividing the room instead of multiplying the count avoids an overflow: a payload of 52 bytes
  // has 48 behind the count and holds at most 2 points.
  if (count > (payload.size() - 4) / kCuePointSize) {
    *error = "cue chunk of " + std::to_string(payload.size()) + " bytes cannot hold " + std::to_string(count) +
             " points";
    return false;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t *point = payload.data() + 4 + i * kCuePointSize;
    // Points are appended in file order, so a second cue chunk adds to the first.
    cues_.emplace_back(le32(point), le32(point + 20));
  }
  return true;
}

// Expects a whole payload without its pad byte. False ends parse_header with an error, while
// read_trailer carries on; an id that is not known here counts as success.
bool WavReader::read_chunk(std::span<const std::uint8_t> id, std::span<const std::uint8_t> payload,
                           std::string *error) {
  if (is_id(id.data(), "fmt ")) return read_fmt(payload, error);
  if (is_id(id.data(), "LIST")) read_list(payload);
  if (is_id(id.data(), "cue ")) return read_cues(payload, error);
  if (is_id(id.data(), "ds64") && rf64_) {
    if (payload.size() < 24) {
      *error = "ds64 chunk of " + std::to_string(payload.size()) + " bytes is shorter than 24";
      return false;
    }
    ds64_data_size_ = le64(payload.data() + 8);
  }
  return true;
}

// A chapter per cue point, in time order, each lasting to the next (the
// last to the end of the data); its label is its title.
void WavReader::make_toc() {
  // Times depend on rate_ and the last stop on data_size_, so parse_header calls this only after
  // setting both.
  if (cues_.empty() || rate_ == 0) return;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> cues = cues_;
  // Sorts a copy, so cues_ keeps its file order for a later call from read_trailer. The sort is
  // stable: points at the same offset stay in file order.
  std::stable_sort(cues.begin(), cues.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
  TlxToc *toc = tlx_toc_new(TLX_TOC_SCOPE_GLOBAL);
  const TlxClockTime end = duration();
  for (std::size_t i = 0; i < cues.size(); ++i) {
    g_autofree gchar *uid = g_strdup_printf("cue%u", cues[i].first);
    TlxTocEntry *entry = tlx_toc_entry_new(TLX_TOC_ENTRY_TYPE_CHAPTER, uid);
    // With cues at frames 0 and 8000 and a rate of 8000, the first chapter runs from 0 to 1 s and
    // the second from 1 s to the end. If the data size is unknown, the last stop is given as -1.
    const TlxClockTime stop = i + 1 < cues.size() ? time_of(cues[i + 1].second) : end;
    tlx_toc_entry_set_start_stop_times(entry, static_cast<gint64>(time_of(cues[i].second)),
                                       stop == TLX_CLOCK_TIME_NONE ? -1 : static_cast<gint64>(stop));
    if (auto label = labels_.find(cues[i].first); label != labels_.end()) {
      TlxTagList *tags = tlx_tag_list_new_empty();
      tlx_tag_list_add(tags, TLX_TAG_MERGE_REPLACE, TLX_TAG_TITLE, label->second.c_str(), nullptr);
      tlx_toc_entry_set_tags(entry, tags);
    }
    tlx_toc_append_entry(toc, entry);
  }
  set_toc(toc);
}

// The RIFF header, then chunks up to "data", each read once it is whole.
Parse WavReader::parse_header(std::span<const std::uint8_t> bytes, std::uint64_t *data_start, std::string *error) {
  if (bytes.size() < kRiffHeaderSize) return Parse::kNeedMore;
  rf64_ = is_id(bytes.data(), "RF64");
  if ((!rf64_ && !is_id(bytes.data(), "RIFF")) || !is_id(bytes.data() + 8, "WAVE")) {
    *error = "no RIFF WAVE header";
    return Parse::kError;
  }
  // Clears rf64_ with the rest, which is why the next line sets it again: the ds64 chunk and the
  // data size below depend on it.
  forget();
  rf64_ = is_id(bytes.data(), "RF64");
  for (std::size_t pos = kRiffHeaderSize;;) {
    if (bytes.size() - pos < tlx::wav::kChunkHeaderSize) return Parse::kNeedMore;
    auto id = bytes.subspan(pos, 4);
    const std::uint32_t size = le32(bytes.data() + pos + 4);
    pos += tlx::wav::kChunkHeaderSize;
    if (is_id(id.data(), "data")) {
      // Without a format, align_ would still be 0 and next_unit would divide by it.
      if (!have_fmt_) {
        *error = "data chunk before the fmt chunk";
        return Parse::kError;
      }
      data_start_ = *data_start = pos;
      // In RF64 the marker sends the reader to the ds64 size, which is itself kUnknown if no such
      // chunk came before. Elsewhere the marker, like a size of 0, means the length is not known
      // and the samples run to the end of the stream.
      data_size_ = rf64_ && size == tlx::wav::kSizeInRf64 ? ds64_data_size_
                   : size == 0 || size == tlx::wav::kSizeInRf64 ? kUnknown
                                                                : size;
      make_toc();
      if (info_ && !tlx_tag_list_is_empty(info_)) set_tags(tlx_tag_list_ref(info_));
      // Dropped even when empty, so read_trailer announces only tags it has read itself.
      g_clear_pointer(&info_, tlx_tag_list_unref);
      return Parse::kDone;
    }
    // Widened before the pad byte is added, since 0xffffffff + 1 would wrap to 0 in 32 bits.
    const std::uint64_t padded = static_cast<std::uint64_t>(size) + (size & 1);
    if (padded > bytes.size() - pos) {
      // A chunk that could not fit the header limit fails at once instead of being waited for.
      if (padded > tlx::media::kMaxHeaderSize) {
        *error = "chunk of " + std::to_string(size) + " bytes before the data";
        return Parse::kError;
      }
      return Parse::kNeedMore;
    }
    if (!read_chunk(id, bytes.subspan(pos, size), error)) return Parse::kError;
    pos += static_cast<std::size_t>(padded);
  }
}

TlxCaps *WavReader::caps() {
  if (tag_ == kFormatAlaw || tag_ == kFormatMulaw) {
    return tlx_caps_new_simple(tag_ == kFormatAlaw ? "audio/x-alaw" : "audio/x-mulaw", "rate", G_TYPE_INT,
                               static_cast<int>(rate_), "channels", G_TYPE_INT, static_cast<int>(channels_), nullptr);
  }
  TlxAudioFormat format = TLX_AUDIO_FORMAT_UNKNOWN;
  if (tag_ == tlx::wav::kFormatFloat) {
    format = bits_ == 32 ? TLX_AUDIO_FORMAT_F32LE : bits_ == 64 ? TLX_AUDIO_FORMAT_F64LE : format;
  } else {
    format = bits_ == 8    ? TLX_AUDIO_FORMAT_U8
             : bits_ == 16 ? TLX_AUDIO_FORMAT_S16LE
             : bits_ == 24 ? TLX_AUDIO_FORMAT_S24LE
             : bits_ == 32 ? TLX_AUDIO_FORMAT_S32LE
                           : format;
  }
  // Our positions follow the WAV speaker bits in order.
  TlxAudioChannelPosition positions[64];
  // Positions are built only for a mask other than the default for this channel count, and only if
  // the library can map it; otherwise null is passed.
  const bool positioned = mask_ != static_cast<std::uint32_t>(tlx::wav::default_channel_mask(channels_)) &&
                          tlx_audio_channel_positions_from_mask(channels_, mask_, positions);
  TlxAudioInfo info;
  tlx_audio_info_init(&info);
  if (!tlx_audio_info_set_format(&info, format, static_cast<int>(rate_), channels_, positioned ? positions : nullptr))
    return nullptr;
  return tlx_audio_info_to_caps(&info);
}

// A unit is as many whole frames as the bytes hold, not a single frame: 1000 bytes at 24 per frame
// give 41 frames or 984 bytes, and the other 16 stay out of the unit.
Parse WavReader::next_unit(std::span<const std::uint8_t> bytes, std::uint64_t position, bool, Unit *unit,
                           std::string *) {
  const std::uint64_t end = data_end();
  if (end != kUnknown && position >= end) return Parse::kDone;  // the data is over: *unit is empty
  std::uint64_t available = bytes.size();
  // Keeps the chunks behind the data from being played as samples.
  if (end != kUnknown) available = std::min(available, end - position);
  const std::uint64_t frames = available / align_;
  if (frames == 0) return Parse::kNeedMore;
  unit->size = static_cast<std::size_t>(frames * align_);
  unit->pts = time_of(frames_done_);
  // The difference of two positions, so the unit ends exactly at the pts of the next; scaling the
  // frames on their own could be a nanosecond off through rounding.
  unit->duration = time_of(frames_done_ + frames) - unit->pts;
  frames_done_ += frames;
  return Parse::kDone;
}

void WavReader::read_trailer(std::span<const std::uint8_t> bytes) {
  const std::uint64_t end = data_end();
  // Odd data is followed by a pad byte. It is skipped only if it is zero, which no chunk id read
  // here starts with, so a file that leaves the pad out is read as well.
  std::size_t pos = end != kUnknown && (data_size_ & 1) && !bytes.empty() && bytes[0] == 0 ? 1 : 0;
  const std::size_t cues_before = cues_.size(), labels_before = labels_.size();
  while (bytes.size() - pos >= tlx::wav::kChunkHeaderSize) {
    auto id = bytes.subspan(pos, 4);
    const std::uint32_t size = le32(bytes.data() + pos + 4);
    pos += tlx::wav::kChunkHeaderSize;
    if (size > bytes.size() - pos) break;
    std::string ignored;
    // An error here is dropped: a bad cue chunk costs chapters, not the samples before it.
    if (is_id(id.data(), "LIST") || is_id(id.data(), "cue ")) read_chunk(id, bytes.subspan(pos, size), &ignored);
    pos += std::min<std::size_t>(size + (size & 1), bytes.size() - pos);
  }
  // Builds the chapters anew from all cues and labels, so a label behind the data can also name a
  // point read before it.
  if (cues_.size() != cues_before || labels_.size() != labels_before) make_toc();
  if (info_ && !tlx_tag_list_is_empty(info_)) set_tags(tlx_tag_list_ref(info_));
  g_clear_pointer(&info_, tlx_tag_list_unref);
}

// 1.5 s at 8000 Hz with frames of 4 bytes is frame 12000, at data_start_ + 48000. The time given
// back is computed from that frame, so it fits the offset even if the request fell between two
// frames. If the data size is known, a later time is held to the end of the data.
bool WavReader::locate(TlxClockTime time, std::uint64_t *offset, TlxClockTime *unit_time) {
  if (rate_ == 0 || align_ == 0) return false;
  std::uint64_t frame = scale(time, rate_, kSecond);
  if (data_size_ != kUnknown) frame = std::min(frame, data_size_ / align_);
  *offset = data_start_ + frame * align_;
  *unit_time = time_of(frame);
  return true;
}

// The way back from locate: 48000 bytes past data_start_ at 4 per frame are 12000 frames, from
// which next_unit counts on. An offset not past data_start_ gives 0.
void WavReader::restart_at(std::uint64_t offset) {
  frames_done_ = offset > data_start_ && align_ ? (offset - data_start_) / align_ : 0;
}

// A rest shorter than a frame is not counted. The zero checks make it callable before a format has
// been read.
TlxClockTime WavReader::duration() {
  if (data_size_ == kUnknown || align_ == 0 || rate_ == 0) return TLX_CLOCK_TIME_NONE;
  return time_of(data_size_ / align_);
}

}  // namespace

TLX_DEFINE_READER_ELEMENT(TlxWavDemux, tlx_wav_demux, WavReader, sink_template, src_template, "WAV",
                          "WAV reader", "Codec/Demuxer/Audio",
                          "Reads the samples, tags and cue points of RIFF WAVE files")
