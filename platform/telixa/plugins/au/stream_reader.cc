// The readers' shared streaming: header, source pad, units, trailer,
// seeks and queries.
#include "stream_reader.h"

#include "pending_state.h"

#include <tlx/buffer.h>
#include <tlx/event.h>
#include <tlx/message.h>
#include <tlx/query.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace tlx::media {

namespace {

// The bytes held are compacted once this many have been used.
constexpr std::size_t kCompactAfter = 1u << 16;

StreamReader *reader_of(TlxPad *pad, gpointer data) {
  (void)pad;
  return static_cast<StreamReader *>(data);
}

}  // namespace

StreamReader::~StreamReader() {
  if (tags_) tlx_tag_list_unref(tags_);
  if (toc_) tlx_toc_unref(toc_);
  g_mutex_clear(&lock_);
}

void StreamReader::attach(TlxElement *element, TlxStaticPadTemplate *sink_template, TlxStaticPadTemplate *src_template,
                          const char *pad_name, const char *format) {
  element_ = element;
  pad_name_ = pad_name;
  format_ = format;
  g_mutex_init(&lock_);
  tlx_segment_init(&segment_, TLX_FORMAT_TIME);
  sinkpad_ = tlx_pad_new_from_static_template(sink_template, "sink");
  tlx_pad_set_chain_function_full(sinkpad_, on_chain, this, nullptr);
  tlx_pad_set_event_function_full(sinkpad_, on_sink_event, this, nullptr);
  tlx_element_add_pad(element, sinkpad_);
  srcpad_ = tlx_pad_new_from_static_template(src_template, pad_name);
  tlx_pad_set_event_function_full(srcpad_, on_src_event, this, nullptr);
  tlx_pad_set_query_function_full(srcpad_, on_src_query, this, nullptr);
  tlx_element_add_pad(element, srcpad_);
}

void StreamReader::reset() {
  drop_held();
  position_ = 0;
  header_done_ = in_trailer_ = failed_ = past_stop_ = false;
  need_segment_ = true;
  g_clear_pointer(&tags_, tlx_tag_list_unref);
  g_clear_pointer(&toc_, tlx_toc_unref);
  g_mutex_lock(&lock_);
  tlx_segment_init(&segment_, TLX_FORMAT_TIME);
  clip_to_ = TLX_CLOCK_TIME_NONE;
  seek_pending_ = false;
  backwards_ = false;
  started_ = false;
  last_end_ = 0;
  g_mutex_unlock(&lock_);
  forget();
}

void StreamReader::set_tags(TlxTagList *tags) {
  if (tags_) tlx_tag_list_unref(tags_);
  tags_ = tags;
}

void StreamReader::set_toc(TlxToc *toc) {
  if (toc_) tlx_toc_unref(toc_);
  toc_ = toc;
}

std::span<const std::uint8_t> StreamReader::held() const {
  return std::span<const std::uint8_t>(held_).subspan(held_from_);
}

void StreamReader::consume(std::size_t n) {
  held_from_ += n;
  position_ += n;
  if (held_from_ == held_.size()) {
    held_.clear();
    held_from_ = 0;
  } else if (held_from_ >= kCompactAfter) {
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(held_from_));
    held_from_ = 0;
  }
}

void StreamReader::drop_held() {
  held_.clear();
  held_.shrink_to_fit();
  held_from_ = 0;
}

void StreamReader::fail(const std::string &reason) {
  failed_ = true;
  TLX_ELEMENT_ERROR(element_, STREAM, FORMAT, ("Cannot read the %s stream: %s", format_, reason.c_str()), (NULL));
  abort_waiting_state_changes(element_);
  drop_held();
}

TlxFlowReturn StreamReader::on_chain(TlxPad *pad, TlxObject *, TlxBuffer *buffer) {
  return reader_of(pad, pad->chaindata)->take(buffer);
}

TlxFlowReturn StreamReader::take(TlxBuffer *buffer) {
  if (failed_) {
    tlx_buffer_unref(buffer);
    return TLX_FLOW_ERROR;
  }
  g_mutex_lock(&lock_);
  const bool backwards = backwards_;
  if (seek_pending_ && backwards) {
    seek_pending_ = false;
    drop_held();
    held_at_ = G_MAXUINT64;
  }
  if (seek_pending_) {
    // The first bytes after a seek: the format takes up the stream there.
    seek_pending_ = false;
    past_stop_ = false;
    drop_held();
    position_ = seek_offset_;
    in_trailer_ = false;
    restart_at(seek_offset_);
  }
  g_mutex_unlock(&lock_);
  if (backwards && header_done_) return take_backwards(buffer);
  if (past_stop_) {
    tlx_buffer_unref(buffer);
    return TLX_FLOW_OK;
  }
  if (header_done_ && !in_trailer_ && held().empty()) return push_units(buffer, false);
  TlxMapInfo map;
  if (tlx_buffer_map(buffer, &map, TLX_MAP_READ)) {
    held_.insert(held_.end(), map.data, map.data + map.size);
    tlx_buffer_unmap(buffer, &map);
  }
  tlx_buffer_unref(buffer);
  if (!header_done_) return read_header(false);
  if (in_trailer_) {
    // What follows the data is kept only up to the header's bound.
    if (held().size() > kMaxHeaderSize) consume(held().size() - kMaxHeaderSize);
    return TLX_FLOW_OK;
  }
  return push_units(nullptr, false);
}

TlxFlowReturn StreamReader::read_header(bool at_end) {
  std::uint64_t data_start = 0;
  std::string error;
  switch (parse_header(held(), &data_start, &error)) {
    case Parse::kError:
      fail(error);
      return TLX_FLOW_ERROR;
    case Parse::kNeedMore:
      if (at_end) {
        fail("the stream ends inside the header, after " + std::to_string(held().size()) + " bytes");
        return TLX_FLOW_ERROR;
      }
      if (held().size() > kMaxHeaderSize) {
        fail("the header is larger than " + std::to_string(kMaxHeaderSize) + " bytes");
        return TLX_FLOW_ERROR;
      }
      return TLX_FLOW_OK;
    case Parse::kDone:
      break;
  }
  if (data_start > held().size()) {
    fail("the data would start past the bytes read");
    return TLX_FLOW_ERROR;
  }
  consume(static_cast<std::size_t>(data_start));
  data_start_ = data_start;
  header_done_ = true;
  if (!start_stream()) {
    fail("its caps could not be announced");
    return TLX_FLOW_ERROR;
  }
  return push_units(nullptr, at_end);
}

bool StreamReader::start_stream() {
  g_autoptr(TlxCaps) caps = this->caps();
  if (!caps) return false;
  TlxPad *pad = srcpad_;
  g_autofree gchar *path = tlx_object_get_path_string(TLX_OBJECT(element_));
  g_autofree gchar *id = g_strdup_printf("%s/%s", path, pad_name_);
  tlx_pad_push_event(pad, tlx_event_new_stream_start(id));
  tlx_pad_push_event(pad, tlx_event_new_caps(caps));
  const TlxClockTime length = duration();
  g_mutex_lock(&lock_);
  segment_.duration = length;
  started_ = true;
  g_mutex_unlock(&lock_);
  return true;
}

// The segment before the first buffer and after each seek, then what the
// stream's tags and table of contents are.
void StreamReader::announce_pending() {
  g_mutex_lock(&lock_);
  const bool announce = need_segment_;
  need_segment_ = false;
  TlxSegment segment = segment_;
  g_mutex_unlock(&lock_);
  if (announce) tlx_pad_push_event(srcpad_, tlx_event_new_segment(&segment));
  if (tags_) {
    tlx_pad_push_event(srcpad_, tlx_event_new_tag(tags_));
    tags_ = nullptr;
  }
  if (toc_) {
    tlx_element_post_message(element_, tlx_message_new_toc(TLX_OBJECT(element_), toc_, FALSE));
    tlx_pad_push_event(srcpad_, tlx_event_new_toc(toc_, FALSE));
    g_clear_pointer(&toc_, tlx_toc_unref);
  }
}

// Pushes every whole unit of the held bytes, or of whole (taken) when
// nothing is held. A unit that is all of whole goes on as whole itself,
// the reader keeping no reference: a buffer still referenced here would
// be copied whole on its way (its times are set, and a conversion may
// write to it).
TlxFlowReturn StreamReader::push_units(TlxBuffer *whole, bool at_end) {
  TlxMapInfo map = {};
  std::span<const std::uint8_t> bytes = held();
  const bool from_whole = whole != nullptr;
  if (whole) {
    if (!tlx_buffer_map(whole, &map, TLX_MAP_READ)) {
      tlx_buffer_unref(whole);
      return TLX_FLOW_OK;
    }
    bytes = {map.data, map.size};
  }
  TlxFlowReturn ret = TLX_FLOW_OK;
  std::size_t used = 0;
  g_mutex_lock(&lock_);
  const TlxClockTime stop = segment_.stop;
  g_mutex_unlock(&lock_);
  while (ret == TLX_FLOW_OK && !past_stop_) {
    Unit unit;
    std::string error;
    const Parse parsed = next_unit(bytes.subspan(used), position_ + used, at_end, &unit, &error);
    if (parsed == Parse::kError) {
      fail(error);
      ret = TLX_FLOW_ERROR;
      break;
    }
    if (parsed == Parse::kNeedMore) break;
    if (unit.skip == 0 && unit.size == 0) {
      in_trailer_ = true;
      break;
    }
    // A unit from the segment's stop on is not played: the rest is dropped.
    if (stop != TLX_CLOCK_TIME_NONE && unit.pts != TLX_CLOCK_TIME_NONE && unit.pts >= stop) {
      past_stop_ = true;
      break;
    }
    const bool all_of_whole = whole && used == 0 && unit.skip == 0 && unit.size == bytes.size();
    announce_pending();
    if (all_of_whole) {
      // Nothing of whole is left: the next unit starts after it.
      tlx_buffer_unmap(whole, &map);
      TlxBuffer *out = tlx_buffer_make_writable(std::exchange(whole, nullptr));
      position_ += unit.size;
      bytes = {};
      convert_buffer(out);
      ret = push_unit(unit, out);
      continue;
    }
    TlxBuffer *out = tlx_buffer_new_memdup(bytes.data() + used + unit.skip, unit.size);
    used += unit.skip + unit.size;
    convert_buffer(out);
    ret = push_unit(unit, out);
  }
  if (from_whole) {
    // What is left of the buffer waits for the rest of its unit.
    if (ret == TLX_FLOW_OK && used < bytes.size()) held_.insert(held_.end(), bytes.begin() + used, bytes.end());
    position_ += used;
    if (whole) {
      tlx_buffer_unmap(whole, &map);
      tlx_buffer_unref(whole);
    }
  } else if (!failed_) {
    consume(used);
  }
  return ret;
}

void StreamReader::convert_buffer(TlxBuffer *out) {
  if (!converts()) return;
  TlxMapInfo map;
  if (tlx_buffer_map(out, &map, TLX_MAP_WRITE)) {
    convert({map.data, map.size});
    tlx_buffer_unmap(out, &map);
  }
}

// Backwards play: upstream sends the bytes of the segment block by block
// from its end, each buffer with its offset and each block just before the
// one sent last. The held bytes are always those from held_at_ on, up to
// the unit already pushed; the whole units among them (aligned on the
// data's start) are cut forward and pushed last first, and what is left
// before them waits for the block before.
TlxFlowReturn StreamReader::take_backwards(TlxBuffer *buffer) {
  const std::uint64_t offset = buffer->offset;
  if (offset == TLX_BUFFER_OFFSET_NONE) {
    tlx_buffer_unref(buffer);
    fail("backwards play needs the offset of each buffer");
    return TLX_FLOW_ERROR;
  }
  TlxMapInfo map;
  if (!tlx_buffer_map(buffer, &map, TLX_MAP_READ)) {
    tlx_buffer_unref(buffer);
    return TLX_FLOW_OK;
  }
  // A block that does not end where the held bytes start is a new run.
  std::vector<std::uint8_t> joined(map.data, map.data + map.size);
  if (offset + map.size == held_at_) joined.insert(joined.end(), held().begin(), held().end());
  tlx_buffer_unmap(buffer, &map);
  tlx_buffer_unref(buffer);
  drop_held();
  held_ = std::move(joined);
  held_at_ = offset;
  const std::uint64_t step = unit_step();
  if (step == 0) return TLX_FLOW_OK;
  // The first unit boundary at or after held_at_.
  const std::uint64_t into = held_at_ > data_start_ ? (held_at_ - data_start_) % step : 0;
  const std::uint64_t first = held_at_ < data_start_ ? data_start_ : held_at_ + (into ? step - into : 0);
  const std::uint64_t end = held_at_ + held_.size();
  if (first >= end) return TLX_FLOW_OK;
  std::span<const std::uint8_t> bytes = std::span<const std::uint8_t>(held_).subspan(first - held_at_);
  restart_at(first);
  std::vector<Cut> cuts;
  for (std::size_t used = 0; used < bytes.size();) {
    Unit unit;
    std::string error;
    const Parse parsed = next_unit(bytes.subspan(used), first + used, false, &unit, &error);
    if (parsed == Parse::kError) {
      fail(error);
      return TLX_FLOW_ERROR;
    }
    if (parsed != Parse::kDone || unit.skip + unit.size == 0) break;
    split_backwards(used, unit, &cuts);
    used += unit.skip + unit.size;
  }
  TlxFlowReturn ret = TLX_FLOW_OK;
  for (auto cut = cuts.rbegin(); cut != cuts.rend() && ret == TLX_FLOW_OK; ++cut) {
    announce_pending();
    TlxBuffer *out = tlx_buffer_new_memdup(bytes.data() + cut->at + cut->unit.skip, cut->unit.size);
    convert_buffer(out);
    ret = push_unit(cut->unit, out);
  }
  held_.resize(static_cast<std::size_t>(first - held_at_));
  return ret;
}

// Backwards, audio goes out in pieces of at most kBackwardsPiece bytes, so
// that the last samples come first whatever the size of upstream's blocks.
void StreamReader::split_backwards(std::size_t at, const Unit &unit, std::vector<Cut> *cuts) {
  const std::size_t frame = frame_bytes();
  const int rate = frame_rate();
  if (frame == 0 || rate <= 0 || unit.skip != 0 || unit.size <= kBackwardsPiece) {
    cuts->push_back({at, unit});
    return;
  }
  const std::size_t piece = std::max(frame, kBackwardsPiece / frame * frame);
  for (std::size_t done = 0; done < unit.size; done += piece) {
    Unit part;
    part.size = std::min(piece, unit.size - done);
    part.pts = unit.pts + scale(done / frame, 1000000000, static_cast<std::uint64_t>(rate));
    const TlxClockTime end = unit.pts + scale((done + part.size) / frame, 1000000000, static_cast<std::uint64_t>(rate));
    part.duration = end - part.pts;
    cuts->push_back({at + done, part});
  }
}

// Sets the unit's times on out (taken) and pushes it; after an accurate
// seek the samples before its time are cut.
TlxFlowReturn StreamReader::push_unit(const Unit &unit, TlxBuffer *out) {
  out = tlx_buffer_make_writable(out);
  out->pts = unit.pts;
  out->duration = unit.duration;
  g_mutex_lock(&lock_);
  const TlxClockTime clip = clip_to_;
  clip_to_ = TLX_CLOCK_TIME_NONE;
  g_mutex_unlock(&lock_);
  const std::size_t frame = frame_bytes();
  if (clip != TLX_CLOCK_TIME_NONE && frame > 0 && frame_rate() > 0 && unit.pts < clip) {
    const auto frames = static_cast<std::size_t>(static_cast<unsigned __int128>(clip - unit.pts) * frame_rate() / 1000000000);
    const std::size_t cut = std::min<std::size_t>(frames * frame, unit.size);
    if (cut > 0) {
      TlxBuffer *rest = tlx_buffer_new_allocate(unit.size - cut);
      TlxMapInfo map;
      if (tlx_buffer_map(out, &map, TLX_MAP_READ)) {
        tlx_buffer_fill(rest, 0, map.data + cut, unit.size - cut);
        tlx_buffer_unmap(out, &map);
      }
      const TlxClockTime shift = static_cast<TlxClockTime>(cut / frame) * 1000000000 / frame_rate();
      rest->pts = unit.pts + shift;
      rest->duration = unit.duration - shift;
      tlx_buffer_unref(out);
      out = rest;
    }
  }
  // Where playback got to: the end of the last unit, backwards its start.
  g_mutex_lock(&lock_);
  if (out->pts != TLX_CLOCK_TIME_NONE) {
    last_end_ = backwards_ ? out->pts : out->pts + (out->duration != TLX_CLOCK_TIME_NONE ? out->duration : 0);
  }
  g_mutex_unlock(&lock_);
  return tlx_pad_push(srcpad_, out);
}

void StreamReader::end_of_stream() {
  if (!header_done_) {
    if (read_header(true) != TLX_FLOW_OK || !header_done_) return;
  }
  g_mutex_lock(&lock_);
  const bool backwards = backwards_;
  g_mutex_unlock(&lock_);
  if (backwards) {
    drop_held();
    announce_pending();
    tlx_pad_push_event(srcpad_, tlx_event_new_eos());
    return;
  }
  if (!in_trailer_ && !past_stop_ && push_units(nullptr, true) != TLX_FLOW_OK) return;
  if (in_trailer_ && !held().empty()) read_trailer(held());
  drop_held();
  announce_pending();
  tlx_pad_push_event(srcpad_, tlx_event_new_eos());
}

gboolean StreamReader::on_sink_event(TlxPad *pad, TlxObject *, TlxEvent *event) {
  StreamReader *reader = reader_of(pad, pad->eventdata);
  switch (TLX_EVENT_TYPE(event)) {
    case TLX_EVENT_EOS:
      tlx_event_unref(event);
      if (reader->failed_) return FALSE;
      reader->end_of_stream();
      return !reader->failed_;
    case TLX_EVENT_FLUSH_START:
    case TLX_EVENT_FLUSH_STOP:
      if (TLX_EVENT_TYPE(event) == TLX_EVENT_FLUSH_STOP) reader->drop_held();
      return tlx_pad_push_event(reader->srcpad_, event);
    default:
      // Upstream's stream, caps, byte segments and tags say nothing of the
      // data inside: the reader announces its own.
      tlx_event_unref(event);
      return TRUE;
  }
}

gboolean StreamReader::on_src_event(TlxPad *pad, TlxObject *, TlxEvent *event) {
  StreamReader *reader = reader_of(pad, pad->eventdata);
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_SEEK) {
    const bool done = reader->seek(event);
    tlx_event_unref(event);
    return done;
  }
  return tlx_pad_push_event(reader->sinkpad_, event);
}

// An instant rate change: the sinks take the new rate from the running
// time they are at, without a flush or a new segment. Refused when the
// direction would change (that needs the bytes in the other order).
bool StreamReader::change_rate_instantly(gdouble rate, guint flags) {
  g_mutex_lock(&lock_);
  const gdouble segment_rate = segment_.rate;
  const bool started = started_;
  g_mutex_unlock(&lock_);
  if (!started || (rate > 0) != (segment_rate > 0)) return false;
  return tlx_pad_push_event(srcpad_, tlx_event_new_instant_rate_change(rate / segment_rate,
                                                                       flags & TLX_SEGMENT_INSTANT_FLAGS));
}

// The bytes a time segment needs: from the start of the unit holding its
// start to the end of the unit holding its stop (to the data's end without
// a stop). False when the format cannot say.
bool StreamReader::byte_range(const TlxSegment &segment, std::uint64_t *from, TlxClockTime *from_time,
                              std::uint64_t *to) {
  if (!locate(segment.start, from, from_time)) return false;
  *to = G_MAXUINT64;
  if (segment.stop == TLX_CLOCK_TIME_NONE) return true;
  TlxClockTime stop_time = 0;
  if (!locate(segment.stop, to, &stop_time)) return false;
  if (stop_time < segment.stop) *to += unit_step();
  return true;
}

bool StreamReader::seek(TlxEvent *event) {
  gdouble rate;
  TlxFormat format;
  TlxSeekFlags flags;
  TlxSeekType start_type, stop_type;
  gint64 start, stop;
  tlx_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  if (format != TLX_FORMAT_TIME || rate == 0.0) return false;
  if (flags & TLX_SEEK_FLAG_INSTANT_RATE_CHANGE) return change_rate_instantly(rate, flags);
  if (start_type == TLX_SEEK_TYPE_SET && start < 0) return false;
  g_mutex_lock(&lock_);
  TlxSegment segment = segment_;
  const TlxSegment old = segment_;
  const TlxClockTime reached = last_end_;
  const bool started = started_;
  g_mutex_unlock(&lock_);
  if (!started) return false;
  if (!tlx_segment_do_seek(&segment, rate, TLX_FORMAT_TIME, flags, start_type, static_cast<guint64>(start), stop_type,
                           static_cast<guint64>(stop), nullptr)) {
    return false;
  }
  const bool backwards = rate < 0;
  // Backwards play starts from the stop: it must be known.
  if (backwards && segment.stop == TLX_CLOCK_TIME_NONE) segment.stop = segment.duration;
  if (backwards && segment.stop == TLX_CLOCK_TIME_NONE) return false;
  std::uint64_t from = 0, to = 0;
  TlxClockTime from_time = 0;
  if (!byte_range(segment, &from, &from_time, &to)) return false;
  const bool accurate = !backwards && (flags & TLX_SEEK_FLAG_ACCURATE) && frame_bytes() > 0;
  if (!accurate) segment.start = from_time;
  segment.time = segment.start;
  segment.position = backwards ? segment.stop : segment.start;
  // Without a flush the running time goes on from where playback got to.
  const bool flush = flags & TLX_SEEK_FLAG_FLUSH;
  segment.base = flush ? 0 : tlx_segment_to_running_time(&old, TLX_FORMAT_TIME, reached);
  if (segment.base == TLX_CLOCK_TIME_NONE) segment.base = 0;
  g_mutex_lock(&lock_);
  segment_ = segment;
  need_segment_ = true;
  clip_to_ = accurate ? segment.start : TLX_CLOCK_TIME_NONE;
  seek_pending_ = true;
  seek_offset_ = from;
  const bool was_backwards = backwards_;
  backwards_ = backwards;
  g_mutex_unlock(&lock_);
  // Forwards the bytes from the first unit on; backwards those of the
  // segment, which upstream sends from their end.
  const auto byte_flags = static_cast<TlxSeekFlags>(flags & TLX_SEEK_FLAG_FLUSH);
  TlxEvent *bytes =
      backwards ? tlx_event_new_seek(-1.0, TLX_FORMAT_BYTES, byte_flags, TLX_SEEK_TYPE_SET, static_cast<gint64>(from),
                                     TLX_SEEK_TYPE_SET, static_cast<gint64>(to))
                : tlx_event_new_seek(1.0, TLX_FORMAT_BYTES, byte_flags, TLX_SEEK_TYPE_SET, static_cast<gint64>(from),
                                     to == G_MAXUINT64 ? TLX_SEEK_TYPE_NONE : TLX_SEEK_TYPE_SET,
                                     to == G_MAXUINT64 ? -1 : static_cast<gint64>(to));
  tlx_event_set_seqnum(bytes, tlx_event_get_seqnum(event));
  if (tlx_pad_push_event(sinkpad_, bytes)) return true;
  g_mutex_lock(&lock_);
  segment_ = old;
  seek_pending_ = false;
  backwards_ = was_backwards;
  clip_to_ = TLX_CLOCK_TIME_NONE;
  g_mutex_unlock(&lock_);
  return false;
}

// The duration found when the stream started (queries come from other
// threads than the one reading the header).
TlxClockTime StreamReader::stream_length() {
  g_mutex_lock(&lock_);
  const TlxClockTime length = started_ ? segment_.duration : TLX_CLOCK_TIME_NONE;
  g_mutex_unlock(&lock_);
  return length;
}

gboolean StreamReader::on_src_query(TlxPad *pad, TlxObject *parent, TlxQuery *query) {
  StreamReader *reader = reader_of(pad, pad->querydata);
  if (reader->answer_query(query)) return TRUE;
  return tlx_pad_query_default(pad, parent, query);
}

bool StreamReader::answer_query(TlxQuery *query) {
  TlxFormat format = TLX_FORMAT_UNDEFINED;
  switch (TLX_QUERY_TYPE(query)) {
    case TLX_QUERY_DURATION: {
      tlx_query_parse_duration(query, &format, nullptr);
      const TlxClockTime length = stream_length();
      if (format != TLX_FORMAT_TIME || length == TLX_CLOCK_TIME_NONE) return false;
      tlx_query_set_duration(query, format, static_cast<gint64>(length));
      return true;
    }
    case TLX_QUERY_POSITION: {
      tlx_query_parse_position(query, &format, nullptr);
      if (format != TLX_FORMAT_TIME) return false;
      g_mutex_lock(&lock_);
      const TlxClockTime reached = last_end_;
      g_mutex_unlock(&lock_);
      tlx_query_set_position(query, format, static_cast<gint64>(reached));
      return true;
    }
    case TLX_QUERY_SEEKING: {
      tlx_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
      if (format != TLX_FORMAT_TIME) return false;
      g_autoptr(TlxQuery) upstream = tlx_query_new_seeking(TLX_FORMAT_BYTES);
      gboolean seekable = FALSE;
      if (tlx_pad_peer_query(sinkpad_, upstream)) tlx_query_parse_seeking(upstream, nullptr, &seekable, nullptr, nullptr);
      const TlxClockTime length = stream_length();
      tlx_query_set_seeking(query, TLX_FORMAT_TIME, seekable, 0,
                            length == TLX_CLOCK_TIME_NONE ? -1 : static_cast<gint64>(length));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace tlx::media
