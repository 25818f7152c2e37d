// The table of raw sample formats.
#include "tlx/audio/audio_format.h"

#include <cstring>
#include <iterator>

namespace {

// Answers lookups of raw sample formats, by enum value or by name, from one constant table. The
// row number equals the enum value, so a lookup by value is a plain index while a lookup by name
// scans the rows. Row 0 stands for no format and is never handed out as an info. Returned infos
// and names point into the table, so callers must not free them and may compare infos by address.
constexpr auto kSignedInt =
    static_cast<TlxAudioFormatFlags>(TLX_AUDIO_FORMAT_FLAG_INTEGER | TLX_AUDIO_FORMAT_FLAG_SIGNED);
constexpr auto kFloat = static_cast<TlxAudioFormatFlags>(TLX_AUDIO_FORMAT_FLAG_FLOAT | TLX_AUDIO_FORMAT_FLAG_SIGNED);

// Indexed by TlxAudioFormat.
constexpr TlxAudioFormatInfo kFormats[] = {
    {TLX_AUDIO_FORMAT_UNKNOWN, "UNKNOWN", "unknown", static_cast<TlxAudioFormatFlags>(0), 0, 0, 0, 0},
    {TLX_AUDIO_FORMAT_S16LE, "S16LE", "16-bit signed little-endian", kSignedInt, G_LITTLE_ENDIAN, 16, 16, 0},
    {TLX_AUDIO_FORMAT_S16BE, "S16BE", "16-bit signed big-endian", kSignedInt, G_BIG_ENDIAN, 16, 16, 0},
    {TLX_AUDIO_FORMAT_S24LE, "S24LE", "24-bit signed little-endian, 3 bytes", kSignedInt, G_LITTLE_ENDIAN, 24, 24, 0},
    {TLX_AUDIO_FORMAT_S32LE, "S32LE", "32-bit signed little-endian", kSignedInt, G_LITTLE_ENDIAN, 32, 32, 0},
    {TLX_AUDIO_FORMAT_F32LE, "F32LE", "32-bit float little-endian", kFloat, G_LITTLE_ENDIAN, 32, 32, 0},
    {TLX_AUDIO_FORMAT_F64LE, "F64LE", "64-bit float little-endian", kFloat, G_LITTLE_ENDIAN, 64, 64, 0},
    {TLX_AUDIO_FORMAT_U8, "U8", "8-bit unsigned", TLX_AUDIO_FORMAT_FLAG_INTEGER, G_BYTE_ORDER, 8, 8, 0x80},
};
// Catches a missing or surplus row, but not two swapped ones: new rows must stand in the enum's
// order.
static_assert(std::size(kFormats) == TLX_AUDIO_FORMAT_LAST);

}  // namespace

TlxAudioFormat tlx_audio_format_from_string(const gchar *name) {
  if (!name) return TLX_AUDIO_FORMAT_UNKNOWN;
  for (int i = 1; i < TLX_AUDIO_FORMAT_LAST; ++i) {
    if (strcmp(kFormats[i].name, name) == 0) return kFormats[i].format;
  }
  return TLX_AUDIO_FORMAT_UNKNOWN;
}

const TlxAudioFormatInfo *tlx_audio_format_get_info(TlxAudioFormat format) {
  int index = static_cast<int>(format);
  // Row 0 is refused along with values outside the table, so UNKNOWN yields NULL here and in
  // to_string.
  if (index <= 0 || index >= TLX_AUDIO_FORMAT_LAST) return nullptr;
  return &kFormats[index];
}

const gchar *tlx_audio_format_to_string(TlxAudioFormat format) {
  const TlxAudioFormatInfo *info = tlx_audio_format_get_info(format);
  return info ? info->name : nullptr;
}

void tlx_audio_format_fill_silence(const TlxAudioFormatInfo *info, gpointer dest, gsize size) {
  g_return_if_fail(info != nullptr);
  // One repeated byte is enough: silence is zero bytes in the signed and float formats, and 0x80
  // in U8, whose samples are one byte wide.
  memset(dest, info->silence, size);
}
