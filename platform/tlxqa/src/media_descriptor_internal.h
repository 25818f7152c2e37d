// The content of a media descriptor, shared by the writer, the parser, the
// comparison and the monitors that check a run against a descriptor.
#pragma once

#include <tlx/qa/media_descriptor.h>
#include <tlx/caps.h>
#include <tlx/types.h>

#include <string>
#include <utility>
#include <vector>

struct QaFrame {
  gint64 pts = -1;  // nanoseconds, -1 for none
  gint64 dts = -1;
  gint64 duration = -1;
  bool is_keyframe = true;
  guint64 size = 0;
  std::string checksum;  // MD5 of the frame's bytes, 32 lower-case hex digits
};

// A tag as its name and its value's text.
using QaTag = std::pair<std::string, std::string>;

struct QaStream {
  std::string type;  // "audio", "video", "subtitles" or "unknown"
  std::string caps;
  std::string id;
  std::vector<QaFrame> frames;
  std::vector<QaTag> tags;
};

struct QaMediaInfo {
  std::string uri;
  gint64 duration = -1;
  bool seekable = false;
  bool frame_detection = false;
  bool skip_parsers = false;
  std::string container_caps;  // empty for a file of one raw stream
  std::vector<QaStream> streams;
  std::vector<QaTag> tags;
};

// The content (borrowed; filled once, before anyone else sees the descriptor).
QaMediaInfo &qa_media_descriptor_info(TlxQaMediaDescriptor *descriptor);
// The descriptor's text.
std::string qa_media_info_serialize(const QaMediaInfo &info);
// The MD5 of the bytes as a descriptor writes it.
std::string qa_frame_checksum(const guint8 *data, gsize size);

// The index of the first stream not yet claimed whose caps equal caps, now
// claimed for one decoded pad; -1 when there is none.
int qa_media_descriptor_claim_stream(TlxQaMediaDescriptor *descriptor, const TlxCaps *caps);
