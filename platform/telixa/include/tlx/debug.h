// Printing and the debug log: categories with a threshold, records written
// to standard error (or the file in TLX_DEBUG_FILE), colour modes, and graph
// dumps of bins as dot files.
#pragma once

#include <glib-object.h>
#include <tlx/types.h>

G_BEGIN_DECLS

typedef enum {
  TLX_LEVEL_NONE = 0,
  TLX_LEVEL_ERROR = 1,
  TLX_LEVEL_WARNING = 2,
  TLX_LEVEL_FIXME = 3,
  TLX_LEVEL_INFO = 4,
  TLX_LEVEL_DEBUG = 5,
  TLX_LEVEL_LOG = 6,
  TLX_LEVEL_TRACE = 7,
  TLX_LEVEL_MEMDUMP = 9,
  TLX_LEVEL_COUNT
} TlxDebugLevel;

// Category colours: a foreground (0-7), a background (0x00-0x70), bold and
// underline bits.
typedef enum {
  TLX_DEBUG_FG_BLACK = 0x0000,
  TLX_DEBUG_FG_RED = 0x0001,
  TLX_DEBUG_FG_GREEN = 0x0002,
  TLX_DEBUG_FG_YELLOW = 0x0003,
  TLX_DEBUG_FG_BLUE = 0x0004,
  TLX_DEBUG_FG_MAGENTA = 0x0005,
  TLX_DEBUG_FG_CYAN = 0x0006,
  TLX_DEBUG_FG_WHITE = 0x0007,
  TLX_DEBUG_BG_BLACK = 0x0000,
  TLX_DEBUG_BG_RED = 0x0010,
  TLX_DEBUG_BG_GREEN = 0x0020,
  TLX_DEBUG_BG_YELLOW = 0x0030,
  TLX_DEBUG_BG_BLUE = 0x0040,
  TLX_DEBUG_BG_MAGENTA = 0x0050,
  TLX_DEBUG_BG_CYAN = 0x0060,
  TLX_DEBUG_BG_WHITE = 0x0070,
  TLX_DEBUG_BOLD = 0x0100,
  TLX_DEBUG_UNDERLINE = 0x0200,
} TlxDebugColorFlags;
#define TLX_DEBUG_FG_MASK 0x000F
#define TLX_DEBUG_BG_MASK 0x00F0
#define TLX_DEBUG_FORMAT_MASK 0xFF00

typedef enum {
  TLX_DEBUG_COLOR_MODE_OFF = 0,
  TLX_DEBUG_COLOR_MODE_ON = 1,
  TLX_DEBUG_COLOR_MODE_UNIX = 2,
} TlxDebugColorMode;

// Details of a graph dump; 15 is "all".
typedef enum {
  TLX_DEBUG_GRAPH_SHOW_MEDIA_TYPE = 1 << 0,
  TLX_DEBUG_GRAPH_SHOW_CAPS_DETAILS = 1 << 1,
  TLX_DEBUG_GRAPH_SHOW_NON_DEFAULT_PARAMS = 1 << 2,
  TLX_DEBUG_GRAPH_SHOW_STATES = 1 << 3,
  TLX_DEBUG_GRAPH_SHOW_ALL = (1 << 4) - 1,
} TlxDebugGraphDetails;

typedef struct _TlxDebugCategory TlxDebugCategory;
struct _TlxDebugCategory {
  gint threshold;  // TlxDebugLevel; read without a lock on the log path
  guint color;     // TlxDebugColorFlags
  const gchar *name;
  const gchar *description;
};

// The highest threshold of any category: a log site whose level is above it
// writes nothing, and checks it before calling tlx_debug_log.
extern gint _tlx_debug_min;
// The category of log sites that name none.
extern TlxDebugCategory *TLX_CAT_DEFAULT;

// A category that lives as long as the process; the same name gives the
// same category. Its threshold comes from the TLX_DEBUG patterns.
TlxDebugCategory *_tlx_debug_category_new(const gchar *name, guint color, const gchar *description);
TlxDebugCategory *_tlx_debug_get_category(const gchar *name);  // NULL when unknown
void tlx_debug_category_set_threshold(TlxDebugCategory *category, TlxDebugLevel level);
TlxDebugLevel tlx_debug_category_get_threshold(TlxDebugCategory *category);
const gchar *tlx_debug_category_get_name(TlxDebugCategory *category);

// Writes one record when level is at or below the category's threshold.
void tlx_debug_log(TlxDebugCategory *category, TlxDebugLevel level, const gchar *file, const gchar *function,
                   gint line, GObject *object, const gchar *format, ...) G_GNUC_PRINTF(7, 8);
void tlx_debug_log_valist(TlxDebugCategory *category, TlxDebugLevel level, const gchar *file,
                          const gchar *function, gint line, GObject *object, const gchar *format,
                          va_list args) G_GNUC_PRINTF(7, 0);

void tlx_debug_set_default_threshold(TlxDebugLevel level);
TlxDebugLevel tlx_debug_get_default_threshold(void);
// Applies a list "pattern:level,pattern:level" (a bare number sets the
// default threshold; patterns take * and ?).
void tlx_debug_set_threshold_from_string(const gchar *list, gboolean reset);
void tlx_debug_set_active(gboolean active);
gboolean tlx_debug_is_active(void);
// "ERROR", "WARN", "FIXME", "INFO", "DEBUG", "LOG", "TRACE", "MEMDUMP".
const gchar *tlx_debug_level_get_name(TlxDebugLevel level);

void tlx_debug_set_colored(gboolean colored);
gboolean tlx_debug_is_colored(void);
void tlx_debug_set_color_mode(TlxDebugColorMode mode);
// "off", "on", "auto" (= on), "unix"; FALSE for any other text.
gboolean tlx_debug_set_color_mode_from_string(const gchar *mode);
TlxDebugColorMode tlx_debug_get_color_mode(void);
// The terminal escape sequence for the colour flags (new text), e.g.
// "\033[01;31;44m" for bold red on blue.
gchar *tlx_debug_construct_term_color(guint colorinfo);

// Writes "<TLX_DEBUG_DUMP_DOT_DIR>/<stem>.dot" describing the bin (or with a
// timestamp prefix); nothing when the variable is unset or the stem holds a
// directory separator. Safe to call from any thread.
void tlx_debug_bin_to_dot_file(TlxBin *bin, TlxDebugGraphDetails details, const gchar *file_name);
void tlx_debug_bin_to_dot_file_with_ts(TlxBin *bin, TlxDebugGraphDetails details, const gchar *file_name);
gchar *tlx_debug_bin_to_dot_data(TlxBin *bin, TlxDebugGraphDetails details);  // new text

// printf to standard output / standard error, thread-safe as g_print is.
void tlx_print(const gchar *format, ...) G_GNUC_PRINTF(1, 2);
void tlx_printerr(const gchar *format, ...) G_GNUC_PRINTF(1, 2);
void tlx_println(const gchar *format, ...) G_GNUC_PRINTF(1, 2);
void tlx_printerrln(const gchar *format, ...) G_GNUC_PRINTF(1, 2);
// g_strdup_vprintf, or NULL when the format can't be expanded.
gchar *tlx_info_strdup_vprintf(const gchar *format, va_list args) G_GNUC_PRINTF(1, 0);
gchar *tlx_info_strdup_printf(const gchar *format, ...) G_GNUC_PRINTF(1, 2);

#define TLX_DEBUG_CATEGORY_STATIC(cat) static TlxDebugCategory *cat = NULL
#define TLX_DEBUG_CATEGORY(cat) TlxDebugCategory *cat = NULL
#define TLX_DEBUG_CATEGORY_EXTERN(cat) extern TlxDebugCategory *cat
#define TLX_DEBUG_CATEGORY_INIT(cat, name, color, description) \
  G_STMT_START {                                               \
    if (cat == NULL) cat = _tlx_debug_category_new(name, color, description); \
  } G_STMT_END

#define TLX_CAT_LEVEL_LOG(cat, level, object, ...)                                          \
  G_STMT_START {                                                                            \
    if (G_UNLIKELY((level) <= _tlx_debug_min))                                              \
      tlx_debug_log((cat), (level), __FILE__, __func__, __LINE__, (GObject *)(object), __VA_ARGS__); \
  } G_STMT_END

#define TLX_CAT_ERROR_OBJECT(cat, obj, ...) TLX_CAT_LEVEL_LOG(cat, TLX_LEVEL_ERROR, obj, __VA_ARGS__)
#define TLX_CAT_WARNING_OBJECT(cat, obj, ...) TLX_CAT_LEVEL_LOG(cat, TLX_LEVEL_WARNING, obj, __VA_ARGS__)
#define TLX_CAT_INFO_OBJECT(cat, obj, ...) TLX_CAT_LEVEL_LOG(cat, TLX_LEVEL_INFO, obj, __VA_ARGS__)
#define TLX_CAT_DEBUG_OBJECT(cat, obj, ...) TLX_CAT_LEVEL_LOG(cat, TLX_LEVEL_DEBUG, obj, __VA_ARGS__)
#define TLX_CAT_LOG_OBJECT(cat, obj, ...) TLX_CAT_LEVEL_LOG(cat, TLX_LEVEL_LOG, obj, __VA_ARGS__)
#define TLX_ERROR_OBJECT(obj, ...) TLX_CAT_ERROR_OBJECT(TLX_CAT_DEFAULT, obj, __VA_ARGS__)
#define TLX_WARNING_OBJECT(obj, ...) TLX_CAT_WARNING_OBJECT(TLX_CAT_DEFAULT, obj, __VA_ARGS__)
#define TLX_INFO_OBJECT(obj, ...) TLX_CAT_INFO_OBJECT(TLX_CAT_DEFAULT, obj, __VA_ARGS__)
#define TLX_DEBUG_OBJECT(obj, ...) TLX_CAT_DEBUG_OBJECT(TLX_CAT_DEFAULT, obj, __VA_ARGS__)
#define TLX_LOG_OBJECT(obj, ...) TLX_CAT_LOG_OBJECT(TLX_CAT_DEFAULT, obj, __VA_ARGS__)
#define TLX_ERROR(...) TLX_ERROR_OBJECT(NULL, __VA_ARGS__)
#define TLX_WARNING(...) TLX_WARNING_OBJECT(NULL, __VA_ARGS__)
#define TLX_INFO(...) TLX_INFO_OBJECT(NULL, __VA_ARGS__)
#define TLX_DEBUG(...) TLX_DEBUG_OBJECT(NULL, __VA_ARGS__)
#define TLX_LOG(...) TLX_LOG_OBJECT(NULL, __VA_ARGS__)

G_END_DECLS
