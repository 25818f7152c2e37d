// The framework's shared type names and enumerations, declared once so that
// headers can refer to each other's types.
#pragma once

#include <glib-object.h>

// Gives the framework's headers one common vocabulary: opaque struct names, time units, and
// enumerations for states, flow results, pads, ranks and progress. The structs are only
// forward-declared, so a header can pass pointers to them without including the header that
// defines them. Times are unsigned nanosecond counts with one value set aside for unset, and a
// state transition packs two states into one integer that macros can take apart again.
G_BEGIN_DECLS

typedef struct _TlxElement TlxElement;
typedef struct _TlxElementClass TlxElementClass;
typedef struct _TlxBin TlxBin;
typedef struct _TlxPipeline TlxPipeline;
typedef struct _TlxPad TlxPad;
typedef struct _TlxPadTemplate TlxPadTemplate;
typedef struct _TlxBus TlxBus;
typedef struct _TlxClock TlxClock;
typedef struct _TlxMessage TlxMessage;
typedef struct _TlxEvent TlxEvent;
typedef struct _TlxQuery TlxQuery;
typedef struct _TlxBuffer TlxBuffer;
typedef struct _TlxContext TlxContext;
typedef struct _TlxTagList TlxTagList;
typedef struct _TlxToc TlxToc;
typedef struct _TlxTocEntry TlxTocEntry;
typedef struct _TlxSample TlxSample;
typedef struct _TlxDateTime TlxDateTime;
typedef struct _TlxElementFactory TlxElementFactory;
typedef struct _TlxPlugin TlxPlugin;

// A time in nanoseconds; TLX_CLOCK_TIME_NONE when unset.
typedef guint64 TlxClockTime;
// Signed, so the difference between two times can be negative; the unit constants below have this
// type too.
typedef gint64 TlxClockTimeDiff;
// All bits set, the largest guint64: an unset time compares greater than every set one, and adding
// to it wraps around. Test with TLX_CLOCK_TIME_IS_VALID before doing arithmetic.
#define TLX_CLOCK_TIME_NONE ((TlxClockTime)-1)
#define TLX_CLOCK_TIME_IS_VALID(t) (((TlxClockTime)(t)) != TLX_CLOCK_TIME_NONE)
// 1000000 * 1000 = 1000000000; the smaller units divide this down to TLX_NSECOND = 1.
#define TLX_SECOND ((TlxClockTimeDiff)G_USEC_PER_SEC * G_GINT64_CONSTANT(1000))
#define TLX_MSECOND ((TlxClockTimeDiff)(TLX_SECOND / G_GINT64_CONSTANT(1000)))
#define TLX_USECOND ((TlxClockTimeDiff)(TLX_SECOND / G_GINT64_CONSTANT(1000000)))
#define TLX_NSECOND ((TlxClockTimeDiff)(TLX_SECOND / G_GINT64_CONSTANT(1000000000)))

// The clock time text: "%u:%02u:%02u.%09u" with TLX_TIME_ARGS.
#define TLX_TIME_FORMAT "u:%02u:%02u.%09u"
// Expands to four guint arguments and evaluates t several times, so t must have no side effects.
// 3723000000005 gives 1, 2, 3 and 5, printed as 1:02:03.000000005; an unset time prints as
// 99:99:99.999999999. TLX_TIME_FORMAT lacks its leading percent sign, which the caller has to
// write.
#define TLX_TIME_ARGS(t)                                                                      \
  TLX_CLOCK_TIME_IS_VALID(t) ? (guint)(((TlxClockTime)(t)) / (TLX_SECOND * 60 * 60)) : 99u, \
      TLX_CLOCK_TIME_IS_VALID(t) ? (guint)((((TlxClockTime)(t)) / (TLX_SECOND * 60)) % 60) : 99u, \
      TLX_CLOCK_TIME_IS_VALID(t) ? (guint)((((TlxClockTime)(t)) / TLX_SECOND) % 60) : 99u,  \
      TLX_CLOCK_TIME_IS_VALID(t) ? (guint)(((TlxClockTime)(t)) % TLX_SECOND) : 999999999u

typedef enum {
  TLX_STATE_VOID_PENDING = 0,
  TLX_STATE_NULL = 1,
  TLX_STATE_READY = 2,
  TLX_STATE_PAUSED = 3,
  TLX_STATE_PLAYING = 4,
} TlxState;

typedef enum {
  // Zero, so a plain truth test separates failure from the other results, ASYNC and NO_PREROLL
  // included.
  TLX_STATE_CHANGE_FAILURE = 0,
  TLX_STATE_CHANGE_SUCCESS = 1,
  TLX_STATE_CHANGE_ASYNC = 2,
  TLX_STATE_CHANGE_NO_PREROLL = 3,
} TlxStateChangeReturn;

// A transition as (current << 3) | next.
typedef enum {
  TLX_STATE_CHANGE_NULL_TO_READY = (TLX_STATE_NULL << 3) | TLX_STATE_READY,
  TLX_STATE_CHANGE_READY_TO_PAUSED = (TLX_STATE_READY << 3) | TLX_STATE_PAUSED,
  TLX_STATE_CHANGE_PAUSED_TO_PLAYING = (TLX_STATE_PAUSED << 3) | TLX_STATE_PLAYING,
  TLX_STATE_CHANGE_PLAYING_TO_PAUSED = (TLX_STATE_PLAYING << 3) | TLX_STATE_PAUSED,
  TLX_STATE_CHANGE_PAUSED_TO_READY = (TLX_STATE_PAUSED << 3) | TLX_STATE_READY,
  TLX_STATE_CHANGE_READY_TO_NULL = (TLX_STATE_READY << 3) | TLX_STATE_NULL,
} TlxStateChange;
// Three low bits are enough for next as long as TlxState values stay below 8. PAUSED to PLAYING is
// (3 << 3) | 4 = 28; 28 >> 3 = 3 and 28 & 7 = 4 give the two states back. Equal states give a
// value without an enumerator, such as 27 for PAUSED to PAUSED.
#define TLX_STATE_TRANSITION(cur, next) ((TlxStateChange)(((cur) << 3) | (next)))
#define TLX_STATE_TRANSITION_CURRENT(t) ((TlxState)((t) >> 3))
#define TLX_STATE_TRANSITION_NEXT(t) ((TlxState)((t) & 0x7))

typedef enum {
  TLX_FORMAT_UNDEFINED = 0,
  TLX_FORMAT_DEFAULT = 1,
  TLX_FORMAT_BYTES = 2,
  TLX_FORMAT_TIME = 3,
  TLX_FORMAT_BUFFERS = 4,
  TLX_FORMAT_PERCENT = 5,
} TlxFormat;

typedef enum {
  // The other results are negative, end of stream included, so a test for < 0 catches more than
  // errors.
  TLX_FLOW_OK = 0,
  TLX_FLOW_NOT_LINKED = -1,
  TLX_FLOW_FLUSHING = -2,
  TLX_FLOW_EOS = -3,
  TLX_FLOW_NOT_NEGOTIATED = -4,
  TLX_FLOW_ERROR = -5,
} TlxFlowReturn;

typedef enum {
  TLX_PAD_UNKNOWN = 0,
  TLX_PAD_SRC = 1,
  TLX_PAD_SINK = 2,
} TlxPadDirection;

typedef enum {
  TLX_PAD_ALWAYS = 0,
  TLX_PAD_SOMETIMES = 1,
  TLX_PAD_REQUEST = 2,
} TlxPadPresence;

typedef enum {
  TLX_RANK_NONE = 0,
  TLX_RANK_MARGINAL = 64,
  TLX_RANK_SECONDARY = 128,
  TLX_RANK_PRIMARY = 256,
} TlxRank;

typedef enum {
  TLX_PROGRESS_TYPE_START = 0,
  TLX_PROGRESS_TYPE_CONTINUE = 1,
  TLX_PROGRESS_TYPE_COMPLETE = 2,
  TLX_PROGRESS_TYPE_CANCELED = 3,
  TLX_PROGRESS_TYPE_ERROR = 4,
} TlxProgressType;

GType tlx_state_get_type(void);
GType tlx_state_change_return_get_type(void);
GType tlx_format_get_type(void);
GType tlx_pad_direction_get_type(void);
GType tlx_pad_presence_get_type(void);
GType tlx_progress_type_get_type(void);
GType tlx_rank_get_type(void);
#define TLX_TYPE_STATE (tlx_state_get_type())
#define TLX_TYPE_STATE_CHANGE_RETURN (tlx_state_change_return_get_type())
#define TLX_TYPE_FORMAT (tlx_format_get_type())
#define TLX_TYPE_PAD_DIRECTION (tlx_pad_direction_get_type())
#define TLX_TYPE_PAD_PRESENCE (tlx_pad_presence_get_type())
#define TLX_TYPE_PROGRESS_TYPE (tlx_progress_type_get_type())
#define TLX_TYPE_RANK (tlx_rank_get_type())

// "VOID_PENDING", "NULL", "READY", "PAUSED", "PLAYING" (static text).
const gchar *tlx_state_get_name(TlxState state);
// "FAILURE", "SUCCESS", "ASYNC", "NO PREROLL".
const gchar *tlx_state_change_return_get_name(TlxStateChangeReturn result);
// "ok", "not-linked", "flushing", "eos", "not-negotiated", "error".
const gchar *tlx_flow_get_name(TlxFlowReturn ret);

// Monotonic time in nanoseconds.
TlxClockTime tlx_util_get_timestamp(void);

G_END_DECLS
