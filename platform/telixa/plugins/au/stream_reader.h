// The part the readers of the simple media files share (WAV, AU, Y4M):
// a header at the start, then the data as units of known size, one after
// the other. The reader takes the file's bytes as they are pushed to its
// sink pad, lets the format parse the header, adds its source pad (a
// "sometimes" pad) with the caps, tags and table of contents the header
// gave, and then pushes each unit the format cuts out with its time.
//
// Seeking: a seek in time becomes a seek in bytes sent upstream, to the
// start of the unit that holds the time (the units are key units); with
// the accurate flag an audio reader clips the first buffer to the time
// asked. Upstream must be able to seek in bytes; when it cannot, the seek
// is refused. A negative rate asks upstream for the segment's bytes at
// rate -1, which a byte source sends block by block from the end (each
// buffer with its offset, as a source that plays backwards sends its
// buffers); the reader pushes the whole units of each block last first
// (audio in pieces of at most kBackwardsPiece bytes).
// An instant rate change in the same direction goes to the sinks at once.
#pragma once

#include <tlx/element.h>
#include <tlx/pad.h>
#include <tlx/segment.h>
#include <tlx/taglist.h>
#include <tlx/toc.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tlx::media {


// What a format's parser made of the bytes it was shown.
enum class Parse { kNeedMore, kDone, kError };

// One piece of data cut out of the stream.
struct Unit {
  std::size_t skip = 0;        // bytes before the payload (a frame header), dropped
  std::size_t size = 0;        // payload bytes
  TlxClockTime pts = TLX_CLOCK_TIME_NONE;
  TlxClockTime duration = TLX_CLOCK_TIME_NONE;
};

// a * b / c without overflow for the sizes and rates of a file.
inline std::uint64_t scale(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b / c);
}

// The raw audio and companded (G.711) audio the audio readers give.
#define TLX_READER_AUDIO_CAPS                                                           \
  "audio/x-raw, format=(string){ U8, S16LE, S24LE, S32LE, F32LE, F64LE }, "             \
  "layout=(string)interleaved, rate=(int)[ 1, 2147483647 ], channels=(int)[ 1, 64 ]; " \
  "audio/x-alaw, rate=(int)[ 1, 2147483647 ], channels=(int)[ 1, 64 ]; "                \
  "audio/x-mulaw, rate=(int)[ 1, 2147483647 ], channels=(int)[ 1, 64 ]"

// Backwards, audio is pushed in pieces of at most this many bytes.
constexpr std::size_t kBackwardsPiece = 4096;

// The most bytes a header may take before the data starts.
constexpr std::size_t kMaxHeaderSize = 16u << 20;

class StreamReader {
 public:
  StreamReader() = default;
  virtual ~StreamReader();
  StreamReader(const StreamReader &) = delete;
  StreamReader &operator=(const StreamReader &) = delete;

  // Makes the pads from their templates and adds them to element (from the
  // element's instance init); the source pad is named pad_name. format
  // names the format in error messages ("WAV").
  void attach(TlxElement *element, TlxStaticPadTemplate *sink_template, TlxStaticPadTemplate *src_template,
              const char *pad_name, const char *format);
  // Forgets the stream and removes the source pad (on the way to READY).
  void reset();

 protected:
  // Reads the header from the start of the stream (bytes holds all that
  // arrived so far). kDone with *data_start set to the first byte of the
  // data; kNeedMore to wait for more bytes; kError with a one-line reason.
  virtual Parse parse_header(std::span<const std::uint8_t> bytes, std::uint64_t *data_start,
                             std::string *error) = 0;
  // The caps of the data (new reference), once the header is read.
  virtual TlxCaps *caps() = 0;
  // Cuts the next unit from bytes, which start at stream offset position.
  // at_end: no more bytes will come. kNeedMore with at_end means the data
  // is over (a cut unit at the end is dropped).
  virtual Parse next_unit(std::span<const std::uint8_t> bytes, std::uint64_t position, bool at_end, Unit *unit,
                          std::string *error) = 0;
  // Bytes after the data, at the end of the stream (WAV's trailing
  // chunks); tags or a table of contents found there are still announced.
  virtual void read_trailer(std::span<const std::uint8_t> /*bytes*/) {}
  // Where the data of the unit holding time starts, and that unit's time;
  // false when the format cannot say. Called for a seek, from the thread
  // that seeks, once the header is read: it may read what the header set.
  virtual bool locate(TlxClockTime time, std::uint64_t *offset, TlxClockTime *unit_time) = 0;
  // Takes up the stream at the unit starting at offset (after a seek).
  virtual void restart_at(std::uint64_t offset) = 0;
  // The stream's duration, or TLX_CLOCK_TIME_NONE; asked once the header
  // is read, on the streaming thread.
  virtual TlxClockTime duration() = 0;
  // The bytes of one frame (audio), for clipping to an accurate seek; 0
  // for readers whose units are not cut.
  virtual std::size_t frame_bytes() { return 0; }
  // Bytes from one unit's start to the next (units are all the same size
  // in these formats); 0 when unknown.
  virtual std::uint64_t unit_step() = 0;
  virtual int frame_rate() { return 0; }
  // Whether each unit's bytes are changed on the way (convert is then
  // called on a copy of them, in place).
  virtual bool converts() { return false; }
  virtual void convert(std::span<std::uint8_t> /*payload*/) {}
  // Forgets the format's state.
  virtual void forget() = 0;

  // Tags and a table of contents for the reader to announce (taken).
  void set_tags(TlxTagList *tags);
  void set_toc(TlxToc *toc);
  bool header_done() const { return header_done_; }

  TlxElement *element_ = nullptr;  // the element this reader lives in
  TlxPad *sinkpad_ = nullptr;      // borrowed
  TlxPad *srcpad_ = nullptr;       // borrowed

 private:
  static TlxFlowReturn on_chain(TlxPad *pad, TlxObject *parent, TlxBuffer *buffer);
  static gboolean on_sink_event(TlxPad *pad, TlxObject *parent, TlxEvent *event);
  static gboolean on_src_event(TlxPad *pad, TlxObject *parent, TlxEvent *event);
  static gboolean on_src_query(TlxPad *pad, TlxObject *parent, TlxQuery *query);

  TlxFlowReturn take(TlxBuffer *buffer);
  TlxFlowReturn read_header(bool at_end);
  bool start_stream();
  TlxFlowReturn push_units(TlxBuffer *whole, bool at_end);
  TlxFlowReturn push_unit(const Unit &unit, TlxBuffer *whole);
  void announce_pending();
  void fail(const std::string &reason);
  void end_of_stream();
  bool seek(TlxEvent *event);
  bool change_rate_instantly(gdouble rate, guint flags);
  bool byte_range(const TlxSegment &segment, std::uint64_t *from, TlxClockTime *from_time, std::uint64_t *to);
  // A unit cut from the held bytes, at offset at of them.
  struct Cut {
    std::size_t at;
    Unit unit;
  };
  TlxFlowReturn take_backwards(TlxBuffer *buffer);
  void split_backwards(std::size_t at, const Unit &unit, std::vector<Cut> *cuts);
  void convert_buffer(TlxBuffer *out);
  bool answer_query(TlxQuery *query);
  TlxClockTime stream_length();
  void drop_held();
  std::span<const std::uint8_t> held() const;
  void consume(std::size_t n);

  const char *pad_name_ = nullptr;
  const char *format_ = nullptr;

  // Streaming thread only (under the sink pad's stream lock).
  std::vector<std::uint8_t> held_;  // bytes not yet used, from held_from_
  std::size_t held_from_ = 0;
  std::uint64_t position_ = 0;      // stream offset of the first held byte
  std::uint64_t held_at_ = G_MAXUINT64;  // backwards: stream offset of the first held byte
  std::uint64_t data_start_ = 0;    // stream offset of the data's first byte
  bool header_done_ = false;
  bool in_trailer_ = false;         // the data is over: the rest is the trailer
  bool past_stop_ = false;          // the segment's stop is reached: the rest is dropped
  bool failed_ = false;
  bool need_segment_ = true;
  TlxTagList *tags_ = nullptr;      // to announce, owned
  TlxToc *toc_ = nullptr;           // to announce, owned
  // A seek under way; guarded by lock_.
  GMutex lock_ = {};
  TlxSegment segment_ = {};         // the time segment to announce
  TlxClockTime clip_to_ = TLX_CLOCK_TIME_NONE;  // an accurate seek's time: earlier samples are cut
  bool seek_pending_ = false;       // the next bytes come from seek_offset_
  bool started_ = false;            // the header is read and announced
  bool backwards_ = false;          // the segment plays at a negative rate
  std::uint64_t seek_offset_ = 0;
  TlxClockTime last_end_ = 0;       // end time of the last unit pushed
};

}  // namespace tlx::media

// Defines the element type of a reader: the instance holds a ReaderClass
// (built in init, destroyed in finalize), attached to the pads of the two
// templates, and forgets its stream on the way to READY. The metadata
// strings are the element's long name, class and description.
#define TLX_DEFINE_READER_ELEMENT(TypeName, type_name, ReaderClass, sink_templ, src_templ, format, longname, klass, \
                                  description)                                                                   \
  struct TypeName {                                                                                              \
    TlxElement parent;                                                                                           \
    ReaderClass reader;                                                                                          \
  };                                                                                                             \
  struct TypeName##Class {                                                                                       \
    TlxElementClass parent_class;                                                                                \
  };                                                                                                             \
  G_DEFINE_TYPE(TypeName, type_name, TLX_TYPE_ELEMENT)                                                           \
  static TlxStateChangeReturn type_name##_change_state(TlxElement *element, TlxStateChange transition) {         \
    TlxStateChangeReturn ret = TLX_ELEMENT_CLASS(type_name##_parent_class)->change_state(element, transition);    \
    if (transition == TLX_STATE_CHANGE_PAUSED_TO_READY) reinterpret_cast<TypeName *>(element)->reader.reset();    \
    return ret;                                                                                                  \
  }                                                                                                              \
  static void type_name##_finalize(GObject *object) {                                                            \
    std::destroy_at(&reinterpret_cast<TypeName *>(object)->reader);                                              \
    G_OBJECT_CLASS(type_name##_parent_class)->finalize(object);                                                  \
  }                                                                                                              \
  static void type_name##_class_init(TypeName##Class *k) {                                                       \
    G_OBJECT_CLASS(k)->finalize = type_name##_finalize;                                                          \
    TlxElementClass *element_class = TLX_ELEMENT_CLASS(k);                                                       \
    element_class->change_state = type_name##_change_state;                                                      \
    tlx_element_class_add_static_pad_template(element_class, &sink_templ);                                       \
    tlx_element_class_add_static_pad_template(element_class, &src_templ);                                        \
    tlx_element_class_set_metadata(element_class, longname, klass, description, "The Telixa developers");        \
  }                                                                                                              \
  static void type_name##_init(TypeName *self) {                                                                 \
    std::construct_at(&self->reader);                                                                            \
    self->reader.attach(TLX_ELEMENT(self), &sink_templ, &src_templ, "src", format);                              \
  }
