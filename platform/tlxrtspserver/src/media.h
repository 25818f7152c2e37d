// One client's pipeline: the factory's source, then for each decoded audio
// stream a converter, the rtp-l16 packetizer and a sink that hands each
// packet, at its time on the pipeline clock, to the stream's output.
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

class Media {
 public:
  // Builds the pipeline and prerolls it (waiting up to timeout_us). NULL
  // with error set when an element is missing, the source fails, it has
  // no audio stream, or it does not preroll in time.
  static std::unique_ptr<Media> prepare(TlxRtspMediaFactory *factory, const std::string &path, gint64 timeout_us,
                                        GError **error);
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

  bool play();
  bool pause();
  bool playing() const { return playing_; }

 private:
  std::string path_;
  TlxElement *pipeline_ = nullptr;  // owned
  std::vector<std::unique_ptr<MediaStream>> streams_;
  std::optional<std::uint64_t> duration_;
  bool playing_ = false;
  friend struct MediaBuilder;
};

}  // namespace tlx::rtsp
