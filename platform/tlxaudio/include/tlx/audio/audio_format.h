// Raw audio sample formats: the names used in caps ("S16LE", ...) and what
// each sample looks like in memory.
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

typedef enum {
  TLX_AUDIO_FORMAT_UNKNOWN = 0,
  TLX_AUDIO_FORMAT_S16LE,  // signed 16-bit, little-endian
  TLX_AUDIO_FORMAT_S16BE,  // signed 16-bit, big-endian
  TLX_AUDIO_FORMAT_S24LE,  // signed 24-bit packed in 3 bytes, little-endian
  TLX_AUDIO_FORMAT_S32LE,  // signed 32-bit, little-endian
  TLX_AUDIO_FORMAT_F32LE,  // IEEE 754 single, little-endian, full scale +-1.0
  TLX_AUDIO_FORMAT_F64LE,  // IEEE 754 double, little-endian, full scale +-1.0
  TLX_AUDIO_FORMAT_U8,     // unsigned 8-bit, silence at 0x80
} TlxAudioFormat;

#define TLX_AUDIO_FORMAT_LAST (TLX_AUDIO_FORMAT_U8 + 1)

typedef enum {
  TLX_AUDIO_FORMAT_FLAG_INTEGER = 1 << 0,
  TLX_AUDIO_FORMAT_FLAG_FLOAT = 1 << 1,
  TLX_AUDIO_FORMAT_FLAG_SIGNED = 1 << 2,
} TlxAudioFormatFlags;

typedef struct {
  TlxAudioFormat format;
  const gchar *name;         // the caps name, "S16LE"
  const gchar *description;  // "16-bit signed little-endian"
  TlxAudioFormatFlags flags;
  gint endianness;  // G_LITTLE_ENDIAN or G_BIG_ENDIAN (U8: G_BYTE_ORDER)
  gint width;       // bits per sample in memory: 8, 16, 24, 32 or 64
  gint depth;       // significant bits, equal to width here
  guint8 silence;   // the byte that fills silence (0x80 for U8, else 0)
} TlxAudioFormatInfo;

// All the raw formats, comma-separated for caps: "{ S16LE, S16BE, ... }".
#define TLX_AUDIO_FORMATS_ALL "{ F32LE, F64LE, S32LE, S24LE, S16LE, S16BE, U8 }"
// The caps of raw interleaved audio in any of the formats.
#define TLX_AUDIO_CAPS_MAKE(formats)     \
  "audio/x-raw, format=(string)" formats \
  ", layout=(string)interleaved, "       \
  "rate=(int)[ 1, 2147483647 ], channels=(int)[ 1, 64 ]"

// TLX_AUDIO_FORMAT_UNKNOWN for a name that is not one of ours (or NULL).
TlxAudioFormat tlx_audio_format_from_string(const gchar *name);
// The caps name, or NULL for TLX_AUDIO_FORMAT_UNKNOWN and values out of range.
const gchar *tlx_audio_format_to_string(TlxAudioFormat format);
// Static information, or NULL for TLX_AUDIO_FORMAT_UNKNOWN and values out of range.
const TlxAudioFormatInfo *tlx_audio_format_get_info(TlxAudioFormat format);
// Fills size bytes at dest with silence of the format.
void tlx_audio_format_fill_silence(const TlxAudioFormatInfo *info, gpointer dest, gsize size);

G_END_DECLS
