// Writing the RIFF WAVE header and reading the fmt chunk.
#include "wav_format.h"

#include <algorithm>
#include <cstring>

namespace tlx::wav {
namespace {

void put_le16(std::vector<std::uint8_t> &out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_le32(std::vector<std::uint8_t> &out, std::uint32_t v) {
  // Shifts out the low byte first, so the byte order does not depend on the host: 28 is written as
  // 1c 00 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Reads exactly four characters, so an ID must have at least that many; the NUL of a literal is
// not written.
void put_id(std::vector<std::uint8_t> &out, const char *id) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(id[i]));
}
// Overwrites bytes already in the buffer and never grows it: at + 4 must not pass out.size(), as
// nothing here checks it.
void set_le32(std::vector<std::uint8_t> &out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void set_le64(std::vector<std::uint8_t> &out, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t get_le16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get_le32(const std::uint8_t *p) {
  // The cast matters for the top byte: shifted as an int, a value of 0x80 or more would run into
  // the sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Saturates instead of wrapping, so a count too large for its 32-bit field reads as the maximum
// and not as a small, plausible number.
std::uint32_t clip32(std::uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v); }

std::uint16_t block_align(const Format &f) { return static_cast<std::uint16_t>(f.channels * (f.bits / 8)); }

void put_fmt(std::vector<std::uint8_t> &out, const Format &f) {
  const bool extensible = needs_extensible(f);
  // The three sizes nest: 16 bytes for plain PCM, 18 with an empty extra-size field, 40 with the
  // extensible fields. The early returns below stop at the same points, so a change here needs one
  // there.
  const std::uint32_t size = extensible ? kFmtSizeExtensible : f.tag != kFormatPcm ? kFmtSizeFloat : kFmtSizePcm;
  put_id(out, "fmt ");
  put_le32(out, size);
  put_le16(out, extensible ? kFormatExtensible : f.tag);
  put_le16(out, f.channels);
  put_le32(out, f.rate);
  put_le32(out, clip32(static_cast<std::uint64_t>(f.rate) * block_align(f)));
  put_le16(out, block_align(f));
  put_le16(out, f.bits);
  if (size == kFmtSizePcm) return;
  put_le16(out, extensible ? kExtensibleExtraSize : 0);
  if (!extensible) return;
  put_le16(out, f.bits);
  put_le32(out, f.channel_mask);
  // With the extensible tag in the first field, the real format tag moves here, as the first two
  // bytes of the sub-format GUID.
  put_le16(out, f.tag);
  out.insert(out.end(), std::begin(kSubFormatTail), std::end(kSubFormatTail));
}

// An INFO entry's size counts its text and NUL; the pad byte follows.
std::size_t info_entry_size(const InfoTag &tag) { return kChunkHeaderSize + ((tag.text.size() + 2) & ~std::size_t{1}); }

void put_info(std::vector<std::uint8_t> &out, std::span<const InfoTag> tags) {
  if (tags.empty()) return;
  // Starts at 4 because the LIST size also covers the "INFO" ID. A text of 4 bytes adds 14: 8 for
  // the entry's header, 4 of text, its NUL and a pad byte. A text of 3 adds 12, as its NUL already
  // makes the size even.
  std::size_t size = 4;
  for (const InfoTag &tag : tags) size += info_entry_size(tag);
  put_id(out, "LIST");
  put_le32(out, clip32(size));
  put_id(out, "INFO");
  for (const InfoTag &tag : tags) {
    put_id(out, tag.id.c_str());
    put_le32(out, clip32(tag.text.size() + 1));
    out.insert(out.end(), tag.text.begin(), tag.text.end());
    out.push_back(0);
    if ((tag.text.size() + 1) & 1) out.push_back(0);
  }
}

}  // namespace

bool needs_extensible(const Format &format) {
  // A mask of 0 on one or two channels also counts as unusual, so an unpositioned stereo stream
  // gets the extensible form. Above two channels the mask is not looked at.
  return format.channels > 2 || format.channel_mask != default_channel_mask(format.channels);
}

std::uint32_t default_channel_mask(int channels) {
  return channels == 1 ? kFrontCenter : channels == 2 ? (kFrontLeft | kFrontRight) : 0;
}

std::vector<std::uint8_t> write_header(const Format &format, std::span<const InfoTag> tags, std::uint64_t data_size) {
  std::vector<std::uint8_t> out;
  put_id(out, "RIFF");
  put_le32(out, 0);  // set below, once the header's length is known
  put_id(out, "WAVE");
  put_id(out, "JUNK");
  put_le32(out, kJunkSize);
  out.resize(out.size() + kJunkSize, 0);
  put_fmt(out, format);
  // Every format but plain PCM carries its frame count in a fact chunk.
  const bool has_fact = format.tag != kFormatPcm || needs_extensible(format);
  // A format without channels or with fewer than 8 bits has a block align of 0; it gets 0 frames
  // instead of a division by zero. 400 bytes of 16-bit stereo are 400 / 4 = 100 frames.
  const std::uint64_t frames = block_align(format) ? data_size / block_align(format) : 0;
  if (has_fact) {
    put_id(out, "fact");
    put_le32(out, kFactSize);
    put_le32(out, clip32(frames));
  }
  put_info(out, tags);
  put_id(out, "data");
  put_le32(out, 0);
  // The samples are followed by a pad byte when their size is odd.
  const std::uint64_t riff_size = out.size() - kChunkHeaderSize + data_size + (data_size & 1);
  // For the 400-byte example the header is 80 bytes, so the RIFF size is 80 - 8 + 400 = 472
  // (0x1d8). data_size is smaller than riff_size, so once this test passes both fit their 32-bit
  // fields.
  if (riff_size <= 0xFFFFFFFFu) {
    set_le32(out, kRiffSizeOffset, static_cast<std::uint32_t>(riff_size));
    set_le32(out, out.size() - 4, static_cast<std::uint32_t>(data_size));
    return out;
  }
  // Both IDs are replaced by ones of the same length and the sizes go into the reserved JUNK
  // payload, so no later chunk moves and the header keeps its length.
  std::memcpy(out.data(), "RF64", 4);
  set_le32(out, kRiffSizeOffset, kSizeInRf64);
  std::memcpy(out.data() + kJunkOffset, "ds64", 4);
  const std::size_t ds64 = kJunkOffset + kChunkHeaderSize;
  set_le64(out, ds64, riff_size);
  set_le64(out, ds64 + 8, data_size);
  set_le64(out, ds64 + 16, frames);
  // The data chunk's header ends the buffer, so its size field is always the last four bytes,
  // whatever fact or LIST chunks came before.
  set_le32(out, out.size() - 4, kSizeInRf64);
  return out;
}

bool parse_fmt(std::span<const std::uint8_t> payload, Format *format, std::string *error) {
  if (payload.size() < kFmtSizePcm) {
    *error = "fmt chunk of " + std::to_string(payload.size()) + " bytes is shorter than 16";
    return false;
  }
  const std::uint8_t *p = payload.data();
  // Filled in locally and copied out only after the last check, so a refused chunk leaves the
  // caller's *format untouched.
  Format f;
  std::uint16_t tag = get_le16(p);
  f.channels = get_le16(p + 2);
  f.rate = get_le32(p + 4);
  const std::uint16_t align = get_le16(p + 12);
  f.bits = get_le16(p + 14);
  f.channel_mask = default_channel_mask(f.channels);
  if (tag == kFormatExtensible) {
    // The length test has to come first: the two that follow read up to byte 40 of the payload.
    if (payload.size() < kFmtSizeExtensible || get_le16(p + 16) < kExtensibleExtraSize ||
        std::memcmp(p + 26, kSubFormatTail, sizeof(kSubFormatTail)) != 0) {
      *error = "extensible fmt chunk without a known sub-format";
      return false;
    }
    // The file's own mask replaces the default, even when it is 0, and the sub-format's tag then
    // goes through the same check as a plain one.
    f.channel_mask = get_le32(p + 20);
    tag = get_le16(p + 24);
  }
  if (tag != kFormatPcm && tag != kFormatFloat) {
    *error = "format tag " + std::to_string(tag) + " is not PCM or float";
    return false;
  }
  f.tag = tag;
  if (f.channels == 0 || f.rate == 0) {
    *error = "fmt chunk with no channels or no rate";
    return false;
  }
  // Only whole-byte samples pass: 12 bits is refused even with a matching align. 16-bit stereo
  // must state 2 * 2 = 4.
  if (f.bits % 8 != 0 || f.bits == 0 || align != block_align(f)) {
    *error = "block align " + std::to_string(align) + " does not match " + std::to_string(f.channels) +
             " channels of " + std::to_string(f.bits) + " bits";
    return false;
  }
  *format = f;
  return true;
}

}  // namespace tlx::wav
