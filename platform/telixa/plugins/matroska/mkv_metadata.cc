#include "mkv_metadata.h"

namespace tlx::mkv {

namespace {

using ebml::Bytes;
using ebml::Children;
namespace id = ebml::id;

// Reads an unsigned child, naming it in the error.
bool unsigned_of(Bytes payload, const char *what, std::uint64_t *value, std::string *error) {
  if (ebml::read_unsigned(payload, value)) return true;
  *error = std::string(what) + " has " + std::to_string(payload.size()) + " bytes, more than an integer takes";
  return false;
}

bool float_of(Bytes payload, const char *what, double *value, std::string *error) {
  if (ebml::read_float(payload, value)) return true;
  *error = std::string(what) + " has " + std::to_string(payload.size()) + " bytes, which is no float";
  return false;
}

// Calls visit(id, payload) for each child until it returns false; false
// then, or when a child does not fit (the walk's fault in *error).
template <typename Visit>
bool each_child(Bytes payload, std::string *error, Visit &&visit) {
  Children children(payload);
  std::uint32_t cid;
  Bytes value;
  while (children.next(&cid, &value)) {
    if (!visit(cid, value)) return false;
  }
  if (children.error().empty()) return true;
  *error = children.error();
  return false;
}

bool read_video(Bytes payload, Track *track, std::string *error) {
  return each_child(payload, error, [&](std::uint32_t cid, Bytes value) {
    bool ok = true;
    switch (cid) {
      case id::kPixelWidth: ok = unsigned_of(value, "PixelWidth", &track->width, error); break;
      case id::kPixelHeight: ok = unsigned_of(value, "PixelHeight", &track->height, error); break;
      case id::kDisplayWidth: ok = unsigned_of(value, "DisplayWidth", &track->display_width, error); break;
      case id::kDisplayHeight: ok = unsigned_of(value, "DisplayHeight", &track->display_height, error); break;
      case id::kColourSpace: track->colour_space.assign(value.begin(), value.end()); break;
      default: break;
    }
    return ok;
  });
}

bool read_audio(Bytes payload, Track *track, std::string *error) {
  return each_child(payload, error, [&](std::uint32_t cid, Bytes value) {
    bool ok = true;
    switch (cid) {
      case id::kSamplingFrequency: ok = float_of(value, "SamplingFrequency", &track->sampling_frequency, error); break;
      case id::kChannels: ok = unsigned_of(value, "Channels", &track->channels, error); break;
      case id::kBitDepth: ok = unsigned_of(value, "BitDepth", &track->bit_depth, error); break;
      default: break;
    }
    return ok;
  });
}

bool read_track(Bytes payload, Track *track, std::string *error) {
  const bool walked_ok = each_child(payload, error, [&](std::uint32_t cid, Bytes value) {
    bool ok = true;
    switch (cid) {
      case id::kTrackNumber: ok = unsigned_of(value, "TrackNumber", &track->number, error); break;
      case id::kTrackUid: ok = unsigned_of(value, "TrackUID", &track->uid, error); break;
      case id::kTrackType: ok = unsigned_of(value, "TrackType", &track->type, error); break;
      case id::kCodecId: track->codec_id = ebml::read_text(value); break;
      case id::kLanguage: track->language = ebml::read_text(value); break;
      case id::kName: track->name = ebml::read_text(value); break;
      case id::kDefaultDuration: ok = unsigned_of(value, "DefaultDuration", &track->default_duration, error); break;
      case id::kVideo: ok = read_video(value, track, error); break;
      case id::kAudio: ok = read_audio(value, track, error); break;
      default: break;
    }
    return ok;
  });
  if (!walked_ok) return false;
  if (track->number == 0) {
    *error = "a track has no track number";
    return false;
  }
  return true;
}

bool read_simple_tag(Bytes payload, Tag *tag, std::string *error) {
  SimpleTag simple;
  const bool walked_ok = each_child(payload, error, [&](std::uint32_t cid, Bytes value) {
    if (cid == id::kTagName) simple.name = ebml::read_text(value);
    if (cid == id::kTagString) simple.value = ebml::read_text(value);
    return true;
  });
  if (!walked_ok) return false;
  if (!simple.name.empty()) tag->tags.push_back(std::move(simple));
  return true;
}

bool read_targets(Bytes payload, Tag *tag, std::string *error) {
  return each_child(payload, error, [&](std::uint32_t cid, Bytes value) {
    if (cid != id::kTagTrackUid) return true;
    std::uint64_t uid = 0;
    if (!unsigned_of(value, "TagTrackUID", &uid, error)) return false;
    // A zero UID stands for every track: the tag is the file's.
    if (uid != 0) tag->track_uids.push_back(uid);
    return true;
  });
}

bool read_tag(Bytes payload, Tag *tag, std::string *error) {
  return each_child(payload, error, [&](std::uint32_t cid, Bytes value) {
    bool ok = true;
    if (cid == id::kTargets) ok = read_targets(value, tag, error);
    if (cid == id::kSimpleTag) ok = read_simple_tag(value, tag, error);
    return ok;
  });
}

std::string chapter_title(Bytes payload, std::string *error, bool *ok) {
  std::string title;
  *ok = each_child(payload, error, [&](std::uint32_t cid, Bytes value) {
    if (cid == id::kChapString && title.empty()) title = ebml::read_text(value);
    return true;
  });
  return title;
}

bool read_chapter(Bytes payload, int depth, Chapter *chapter, std::string *error) {
  if (depth > ebml::kMaxDepth) {
    *error = "chapters nest deeper than " + std::to_string(ebml::kMaxDepth) + " levels";
    return false;
  }
  std::uint64_t number = 0;
  return each_child(payload, error, [&](std::uint32_t cid, Bytes value) {
    bool ok = true;
    switch (cid) {
      case id::kChapterUid:
        ok = unsigned_of(value, "ChapterUID", &number, error);
        if (ok && chapter->uid.empty()) chapter->uid = std::to_string(number);
        break;
      case id::kChapterStringUid: chapter->uid = ebml::read_text(value); break;
      case id::kChapterTimeStart: ok = unsigned_of(value, "ChapterTimeStart", &chapter->start, error); break;
      case id::kChapterTimeEnd: {
        std::uint64_t end = 0;
        ok = unsigned_of(value, "ChapterTimeEnd", &end, error);
        chapter->end = end > static_cast<std::uint64_t>(INT64_MAX) ? -1 : static_cast<std::int64_t>(end);
        break;
      }
      case id::kChapterDisplay:
        if (chapter->title.empty()) chapter->title = chapter_title(value, error, &ok);
        break;
      case id::kChapterAtom:
        chapter->children.emplace_back();
        ok = read_chapter(value, depth + 1, &chapter->children.back(), error);
        break;
      default: break;
    }
    return ok;
  });
}

bool read_edition(Bytes payload, Edition *edition, std::string *error) {
  return each_child(payload, error, [&](std::uint32_t cid, Bytes value) {
    bool ok = true;
    if (cid == id::kEditionUid) {
      std::uint64_t number = 0;
      ok = unsigned_of(value, "EditionUID", &number, error);
      edition->uid = std::to_string(number);
    } else if (cid == id::kChapterAtom) {
      edition->chapters.emplace_back();
      ok = read_chapter(value, 1, &edition->chapters.back(), error);
    }
    return ok;
  });
}

bool read_attached_file(Bytes payload, Attachment *file, std::string *error) {
  return each_child(payload, error, [&](std::uint32_t cid, Bytes value) {
    switch (cid) {
      case id::kFileName: file->name = ebml::read_text(value); break;
      case id::kFileMediaType: file->media_type = ebml::read_text(value); break;
      case id::kFileDescription: file->description = ebml::read_text(value); break;
      case id::kFileData: file->data.assign(value.begin(), value.end()); break;
      default: break;
    }
    return true;
  });
}

}  // namespace

bool read_info(Bytes payload, Info *info, std::string *error) {
  const bool walked_ok = each_child(payload, error, [&](std::uint32_t cid, Bytes value) {
    bool ok = true;
    switch (cid) {
      case id::kTimestampScale: ok = unsigned_of(value, "TimestampScale", &info->timestamp_scale, error); break;
      case id::kDuration: ok = float_of(value, "Duration", &info->duration, error); break;
      case id::kTitle: info->title = ebml::read_text(value); break;
      default: break;
    }
    return ok;
  });
  if (!walked_ok) return false;
  if (info->timestamp_scale == 0) {
    *error = "the timestamp scale is 0";
    return false;
  }
  return true;
}

bool read_tracks(Bytes payload, std::vector<Track> *tracks, std::string *error) {
  return each_child(payload, error, [&](std::uint32_t cid, Bytes value) {
    if (cid != id::kTrackEntry) return true;
    Track track;
    if (!read_track(value, &track, error)) return false;
    tracks->push_back(std::move(track));
    return true;
  });
}

bool read_tags(Bytes payload, std::vector<Tag> *tags, std::string *error) {
  return each_child(payload, error, [&](std::uint32_t cid, Bytes value) {
    if (cid != id::kTag) return true;
    Tag tag;
    if (!read_tag(value, &tag, error)) return false;
    tags->push_back(std::move(tag));
    return true;
  });
}

bool read_chapters(Bytes payload, std::vector<Edition> *editions, std::string *error) {
  return each_child(payload, error, [&](std::uint32_t cid, Bytes value) {
    if (cid != id::kEditionEntry) return true;
    Edition edition;
    if (!read_edition(value, &edition, error)) return false;
    editions->push_back(std::move(edition));
    return true;
  });
}

bool read_attachments(Bytes payload, std::vector<Attachment> *attachments, std::string *error) {
  return each_child(payload, error, [&](std::uint32_t cid, Bytes value) {
    if (cid != id::kAttachedFile) return true;
    Attachment file;
    if (!read_attached_file(value, &file, error)) return false;
    attachments->push_back(std::move(file));
    return true;
  });
}

bool read_seek_head(Bytes payload, std::vector<SeekEntry> *entries, std::string *error) {
  return each_child(payload, error, [&](std::uint32_t cid, Bytes value) {
    if (cid != id::kSeek) return true;
    std::uint64_t element = 0, position = 0;
    bool have_id = false, have_position = false;
    const bool ok = each_child(value, error, [&](std::uint32_t field, Bytes bytes) {
      if (field == id::kSeekId) {
        // The ID's own bytes, at most four.
        have_id = bytes.size() <= ebml::kMaxIdLength && ebml::read_unsigned(bytes, &element);
      } else if (field == id::kSeekPosition) {
        if (!unsigned_of(bytes, "SeekPosition", &position, error)) return false;
        have_position = true;
      }
      return true;
    });
    if (!ok) return false;
    if (have_id && have_position) entries->push_back({static_cast<std::uint32_t>(element), position});
    return true;
  });
}

}  // namespace tlx::mkv
