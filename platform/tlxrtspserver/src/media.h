// One client's pipeline: the factory's source, then for each decoded audio
// or video stream a queue, a converter, its packetizer (rtp-l16 after
// audioformat, rtp-raw-video after videoformat) and a sink that hands each
// packet, at its time on the pipeline clock, to the stream's output. Other
// streams are dropped (after a queue too).
#pragma once

#include <tlx/rtsp/rtsp_server.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rtp_output.h"
#include "sdp.h"

namespace tlx::rtsp {

struct MediaStream;

struct MediaBuilder;

class Media {
 public:
  enum class Readiness { kPending, kReady, kFailed };

  // Builds the pipeline and starts its preroll, which poll() follows. NULL
  // with error set when the factory makes no source or the pipeline does
  // not start.
  static std::unique_ptr<Media> start(TlxRtspMediaFactory *factory, const std::string &path, gint64 timeout_us,
                                      GError **error);
  // Whether the preroll is done, without waiting: kFailed (with error set)
  // when an element is missing, the source fails, there is no audio or
  // video stream, or the time-out has passed. The streams and the duration are
  // known once it is kReady.
  Readiness poll(GError **error);
  Media();
  ~Media();
  Media(const Media &) = delete;
  Media &operator=(const Media &) = delete;

  const std::string &path() const { return path_; }
  std::size_t n_streams() const { return streams_.size(); }
  const SdpStream &stream_format(std::size_t stream) const;
  std::optional<std::uint64_t> duration() const { return duration_; }
  std::uint64_t position() const;  // ns; 0 when unknown

  void set_output(std::size_t stream, std::shared_ptr<RtpOutput> output);
  bool has_output(std::size_t stream) const;
  std::uint32_t ssrc(std::size_t stream) const;
  std::uint16_t next_sequence(std::size_t stream) const;
  std::uint32_t next_timestamp(std::size_t stream) const;
  // The stream's RTP timestamp of the moment npt_ns, from the packet that
  // waits to go out (else next_timestamp).
  std::uint32_t timestamp_at(std::size_t stream, std::uint64_t npt_ns) const;

  bool play();
  bool pause();
  bool playing() const { return playing_; }

  // Moves the stream to start_ns with a flushing, accurate seek that stops
  // at end_ns when given; the pipeline is paused for it and prerolls
  // again, which poll_seek() follows. False when the seek is refused.
  bool seek(std::uint64_t start_ns, std::optional<std::uint64_t> end_ns, gint64 timeout_us);
  // kReady once every stream holds its first packet from the new place
  // (or its end), kFailed when that takes longer than the time-out.
  Readiness poll_seek();
  // Nothing was sent yet and no seek made: the stream stands at its start.
  bool at_start() const;
  // Where the stream stops: the end of the last seek, else the duration.
  std::optional<std::uint64_t> end() const { return end_ ? end_ : duration_; }

 private:
  std::string path_;
  TlxElement *pipeline_ = nullptr;  // owned
  std::vector<std::unique_ptr<MediaStream>> streams_;
  std::optional<std::uint64_t> duration_;
  bool playing_ = false;
  Readiness readiness_ = Readiness::kPending;
  gint64 deadline_us_ = 0;                 // monotonic end of the preroll's (or seek's) time
  bool seeked_ = false;
  std::optional<std::uint64_t> end_;      // of the last seek
  std::vector<unsigned> flushes_before_;  // each stream's flush count when the seek began
  TlxElement *source_ = nullptr;           // borrowed: the pipeline holds it
  std::unique_ptr<MediaBuilder> builder_;  // while the pipeline can call it
  gulong pad_added_ = 0, no_more_pads_ = 0;
  bool prerolled();
  void finish_preroll();
  friend struct MediaBuilder;
};

}  // namespace tlx::rtsp
