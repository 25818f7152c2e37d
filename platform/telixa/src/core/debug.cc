// The debug log: categories and thresholds, one record per call, colours,
// and the printing functions.
#include <tlx/debug.h>

#include <tlx/object.h>
#include <tlx/pad.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/init_internal.h"

// Decides which log messages are wanted and writes each as one formatted record to stderr, stdout
// or a file. Calls that change the patterns or the default level do so under debug_lock, then push
// the result into every registered category and recompute _tlx_debug_min, which holds the highest
// threshold in use, or TLX_LEVEL_NONE while logging is off. The log path compares a level with its
// category's threshold before formatting anything. _tlx_debug_init has to run before the first
// record, as it picks the stream and makes the default category.
gint _tlx_debug_min = TLX_LEVEL_NONE;

namespace {

struct PatternLevel {
  GPatternSpec *pattern;
  TlxDebugLevel level;
};

// Categories, patterns and settings, guarded by debug_lock. The log path
// reads a category's threshold and the global switches without the lock.
GMutex debug_lock;
// Nothing here removes an entry, so a category pointer handed out once stays valid for the life of
// the process.
GHashTable *categories;  // name -> TlxDebugCategory*
GSList *patterns;        // PatternLevel*, most recent first
gint default_threshold = TLX_LEVEL_NONE;
gint debug_active = TRUE;
gint color_mode = TLX_DEBUG_COLOR_MODE_ON;
TlxClockTime start_time;
FILE *log_file;
// Kept apart from debug_lock so that a thread waiting on a slow stream does not hold up one that
// changes thresholds.
GMutex output_lock;

// Indexed by level, in step with kLevelColors: 1 is ERROR, 5 is DEBUG. Index 8 has no name and can
// be chosen only by number.
constexpr const char *kLevelNames[] = {"", "ERROR", "WARN", "FIXME", "INFO", "DEBUG", "LOG", "TRACE", "", "MEMDUMP"};
constexpr guint kLevelColors[] = {0,
                                  TLX_DEBUG_FG_RED | TLX_DEBUG_BOLD,
                                  TLX_DEBUG_FG_YELLOW | TLX_DEBUG_BOLD,
                                  TLX_DEBUG_FG_MAGENTA | TLX_DEBUG_BOLD,
                                  TLX_DEBUG_FG_GREEN | TLX_DEBUG_BOLD,
                                  TLX_DEBUG_FG_CYAN | TLX_DEBUG_BOLD,
                                  TLX_DEBUG_FG_WHITE,
                                  TLX_DEBUG_FG_WHITE,
                                  0,
                                  TLX_DEBUG_FG_WHITE};

// Accepts a number or a level name in any letter case, so "4" and "info" both give level 4. On
// failure ok is FALSE and the returned level must be ignored.
TlxDebugLevel level_from_text(const gchar *text, gboolean *ok) {
  *ok = TRUE;
  gchar *end = nullptr;
  guint64 number = g_ascii_strtoull(text, &end, 10);
  // The end check turns away "5x", and the range check keeps the number usable as an index into
  // the level tables. "-1" wraps to a huge unsigned value and fails here as well.
  if (end != text && *end == '\0' && number < TLX_LEVEL_COUNT) return static_cast<TlxDebugLevel>(number);
  for (gint i = 1; i < TLX_LEVEL_COUNT; ++i) {
    // Unnamed levels are skipped; otherwise the empty text left by "pad:" would match index 8.
    if (kLevelNames[i][0] && g_ascii_strcasecmp(text, kLevelNames[i]) == 0) return static_cast<TlxDebugLevel>(i);
  }
  *ok = FALSE;
  return TLX_LEVEL_NONE;
}

// The threshold for a category name under the current patterns; called with
// debug_lock held.
gint threshold_for_name_locked(const gchar *name) {
  // The newest pattern comes first and the first match wins. After "pad*:3,padx:5" the category
  // padx gets 5; with the two entries swapped it gets 3.
  for (GSList *l = patterns; l; l = l->next) {
    auto *entry = static_cast<PatternLevel *>(l->data);
    if (g_pattern_spec_match_string(entry->pattern, name)) return entry->level;
  }
  return default_threshold;
}

// Scans all categories again because lowering one threshold can lower the maximum. With a default
// of 1 and categories at 2 and 5 the result is 5. Needs debug_lock held.
void recompute_min_locked() {
  gint min = default_threshold;
  if (categories) {
    GHashTableIter iter;
    gpointer value;
    g_hash_table_iter_init(&iter, categories);
    while (g_hash_table_iter_next(&iter, nullptr, &value)) {
      min = MAX(min, g_atomic_int_get(&static_cast<TlxDebugCategory *>(value)->threshold));
    }
  }
  g_atomic_int_set(&_tlx_debug_min, g_atomic_int_get(&debug_active) ? min : TLX_LEVEL_NONE);
}

void reapply_patterns_locked() {
  // With no categories yet there is nothing to update: _tlx_debug_category_new applies the
  // patterns itself when the first one is registered.
  if (!categories) return;
  GHashTableIter iter;
  gpointer value;
  g_hash_table_iter_init(&iter, categories);
  while (g_hash_table_iter_next(&iter, nullptr, &value)) {
    auto *category = static_cast<TlxDebugCategory *>(value);
    // This also overwrites a level set directly through tlx_debug_category_set_threshold.
    g_atomic_int_set(&category->threshold, threshold_for_name_locked(category->name));
  }
  recompute_min_locked();
}

void clear_patterns_locked() {
  for (GSList *l = patterns; l; l = l->next) {
    auto *entry = static_cast<PatternLevel *>(l->data);
    g_pattern_spec_free(entry->pattern);
    g_free(entry);
  }
  g_slist_free(patterns);
  // The next prepend builds on this head, so it must not go on pointing at freed cells.
  patterns = nullptr;
}

// Gives "" for null, "<parent:name>" for a pad, "<name>" for another TlxObject and
// "<Type@address>" for any other GObject. Names and parents are read under the object's own lock,
// so a caller must not hold that lock while logging with the object.
std::string object_tag(GObject *object) {
  if (!object) return "";
  if (TLX_IS_PAD(object)) {
    TlxObject *parent = tlx_object_get_parent(TLX_OBJECT(object));
    gchar *parent_name = parent ? tlx_object_get_name(parent) : nullptr;
    gchar *name = tlx_object_get_name(TLX_OBJECT(object));
    std::string tag = std::string("<") + (parent_name ? parent_name : "") + ":" + (name ? name : "") + ">";
    g_free(name);
    g_free(parent_name);
    // tlx_object_get_parent returned a new reference, which is dropped once the tag is built.
    if (parent) tlx_object_unref(parent);
    return tag;
  }
  if (TLX_IS_OBJECT(object)) {
    gchar *name = tlx_object_get_name(TLX_OBJECT(object));
    std::string tag = std::string("<") + (name ? name : "") + ">";
    g_free(name);
    return tag;
  }
  gchar *tag = g_strdup_printf("<%s@%p>", G_OBJECT_TYPE_NAME(object), static_cast<void *>(object));
  std::string result = tag;
  g_free(tag);
  return result;
}

std::string colored(const std::string &text, guint color, gboolean use_color) {
  if (!use_color) return text;
  gchar *escape = tlx_debug_construct_term_color(color);
  // The closing reset keeps the colour from running into the text that follows.
  std::string result = escape + text + "\033[00m";
  g_free(escape);
  return result;
}

void write_output(FILE *stream, const gchar *text) {
  g_mutex_lock(&output_lock);
  fputs(text, stream);
  // Flushing each record means that those written before a crash are not lost in the stdio buffer.
  fflush(stream);
  g_mutex_unlock(&output_lock);
}

}  // namespace

// The default category, made when the log is set up.
TlxDebugCategory *TLX_CAT_DEFAULT = nullptr;

void _tlx_debug_init(void) {
  static gsize done = 0;
  // Threads that arrive during set-up wait here until g_once_init_leave; later calls return at
  // once.
  if (!g_once_init_enter(&done)) return;
  start_time = tlx_util_get_timestamp();
  if (const gchar *file = g_getenv("TLX_DEBUG_FILE"); file && *file) {
    log_file = g_strcmp0(file, "-") == 0 ? stdout : fopen(file, "w");
  }
  // Covers both an unset variable and a file that could not be opened, so log_file is never null
  // after set-up.
  if (!log_file) log_file = stderr;
  if (g_getenv("TLX_DEBUG_NO_COLOR")) tlx_debug_set_colored(FALSE);
  // Read after TLX_DEBUG_NO_COLOR, so a recognised mode wins: with both set, "on" leaves colours
  // on.
  if (const gchar *mode = g_getenv("TLX_DEBUG_COLOR_MODE")) tlx_debug_set_color_mode_from_string(mode);
  TLX_CAT_DEFAULT = _tlx_debug_category_new("default", TLX_DEBUG_UNDERLINE, nullptr);
  if (const gchar *list = g_getenv("TLX_DEBUG")) tlx_debug_set_threshold_from_string(list, FALSE);
  g_once_init_leave(&done, 1);
}

TlxClockTime _tlx_debug_elapsed(void) { return tlx_util_get_timestamp() - start_time; }

// Registering a name again returns the existing category and ignores the new colour and
// description.
TlxDebugCategory *_tlx_debug_category_new(const gchar *name, guint color, const gchar *description) {
  g_return_val_if_fail(name != nullptr, nullptr);
  g_mutex_lock(&debug_lock);
  if (!categories) categories = g_hash_table_new(g_str_hash, g_str_equal);
  auto *category = static_cast<TlxDebugCategory *>(g_hash_table_lookup(categories, name));
  if (!category) {
    category = g_new0(TlxDebugCategory, 1);
    // The interned string outlives the caller's buffer, which matters because it also serves as
    // the table key.
    category->name = g_intern_string(name);
    category->description = g_intern_string(description ? description : "no description");
    category->color = color;
    // Patterns given earlier, such as those from TLX_DEBUG, thus reach categories registered
    // later.
    category->threshold = threshold_for_name_locked(name);
    g_hash_table_insert(categories, const_cast<gchar *>(category->name), category);
    recompute_min_locked();
  }
  g_mutex_unlock(&debug_lock);
  return category;
}

TlxDebugCategory *_tlx_debug_get_category(const gchar *name) {
  g_mutex_lock(&debug_lock);
  auto *category = categories ? static_cast<TlxDebugCategory *>(g_hash_table_lookup(categories, name)) : nullptr;
  g_mutex_unlock(&debug_lock);
  return category;
}

// The level holds until the patterns or the default next change, when reapply_patterns_locked
// works it out afresh.
void tlx_debug_category_set_threshold(TlxDebugCategory *category, TlxDebugLevel level) {
  g_return_if_fail(category != nullptr);
  g_mutex_lock(&debug_lock);
  g_atomic_int_set(&category->threshold, level);
  recompute_min_locked();
  g_mutex_unlock(&debug_lock);
}

TlxDebugLevel tlx_debug_category_get_threshold(TlxDebugCategory *category) {
  return static_cast<TlxDebugLevel>(g_atomic_int_get(&category->threshold));
}

const gchar *tlx_debug_category_get_name(TlxDebugCategory *category) { return category->name; }

void tlx_debug_set_default_threshold(TlxDebugLevel level) {
  g_mutex_lock(&debug_lock);
  default_threshold = level;
  reapply_patterns_locked();
  g_mutex_unlock(&debug_lock);
}

TlxDebugLevel tlx_debug_get_default_threshold(void) {
  g_mutex_lock(&debug_lock);
  gint level = default_threshold;
  g_mutex_unlock(&debug_lock);
  return static_cast<TlxDebugLevel>(level);
}

// Takes entries such as "3,tlxbus:5,pad*:2": a bare level sets the default, the others add
// patterns. Without reset, earlier patterns stay but rank below the new ones. Entries that do not
// parse are skipped silently.
void tlx_debug_set_threshold_from_string(const gchar *list, gboolean reset) {
  g_return_if_fail(list != nullptr);
  g_mutex_lock(&debug_lock);
  if (reset) {
    clear_patterns_locked();
    default_threshold = TLX_LEVEL_NONE;
  }
  gchar **items = g_strsplit(list, ",", 0);
  for (gchar **item = items; *item; ++item) {
    gchar *text = g_strstrip(*item);
    if (!*text) continue;
    gboolean ok;
    // Splitting at the last colon lets the pattern contain colons itself: "a::b:4" gives "a::b"
    // and 4.
    const gchar *colon = strrchr(text, ':');
    if (!colon) {
      TlxDebugLevel level = level_from_text(text, &ok);
      if (ok) default_threshold = level;
      continue;
    }
    std::string pattern(text, colon - text);
    TlxDebugLevel level = level_from_text(colon + 1, &ok);
    if (!ok || pattern.empty()) continue;
    // A lone star discards the patterns before it, so "pad*:5,*:2" leaves everything at 2, while
    // "*:2,pad*:5" keeps 5 for the pads.
    if (pattern == "*") {
      clear_patterns_locked();
      default_threshold = level;
      continue;
    }
    auto *entry = g_new0(PatternLevel, 1);
    entry->pattern = g_pattern_spec_new(pattern.c_str());
    entry->level = level;
    patterns = g_slist_prepend(patterns, entry);
  }
  g_strfreev(items);
  // Applied once after the whole list, so that no category passes through the levels of a
  // half-read list.
  reapply_patterns_locked();
  g_mutex_unlock(&debug_lock);
}

void tlx_debug_set_active(gboolean active) {
  g_mutex_lock(&debug_lock);
  // Category thresholds stay as they are while logging is off, so switching it on again restores
  // the earlier selection.
  g_atomic_int_set(&debug_active, active);
  recompute_min_locked();
  g_mutex_unlock(&debug_lock);
}

gboolean tlx_debug_is_active(void) { return g_atomic_int_get(&debug_active); }

const gchar *tlx_debug_level_get_name(TlxDebugLevel level) {
  if (level < 0 || level >= TLX_LEVEL_COUNT) return "";
  return kLevelNames[level];
}

void tlx_debug_set_colored(gboolean is_colored) {
  tlx_debug_set_color_mode(is_colored ? TLX_DEBUG_COLOR_MODE_ON : TLX_DEBUG_COLOR_MODE_OFF);
}

gboolean tlx_debug_is_colored(void) { return g_atomic_int_get(&color_mode) != TLX_DEBUG_COLOR_MODE_OFF; }

void tlx_debug_set_color_mode(TlxDebugColorMode mode) { g_atomic_int_set(&color_mode, mode); }

// "auto" means the same as "on". Null or an unknown word returns FALSE and leaves the mode
// unchanged.
gboolean tlx_debug_set_color_mode_from_string(const gchar *mode) {
  if (g_strcmp0(mode, "off") == 0 || g_strcmp0(mode, "disable") == 0) {
    tlx_debug_set_color_mode(TLX_DEBUG_COLOR_MODE_OFF);
  } else if (g_strcmp0(mode, "on") == 0 || g_strcmp0(mode, "auto") == 0) {
    tlx_debug_set_color_mode(TLX_DEBUG_COLOR_MODE_ON);
  } else if (g_strcmp0(mode, "unix") == 0) {
    tlx_debug_set_color_mode(TLX_DEBUG_COLOR_MODE_UNIX);
  } else {
    return FALSE;
  }
  return TRUE;
}

TlxDebugColorMode tlx_debug_get_color_mode(void) {
  return static_cast<TlxDebugColorMode>(g_atomic_int_get(&color_mode));
}

// Builds the escape from a leading reset plus the attributes asked for: bold with foreground 1
// gives "\033[00;01;31m". A background of 2, stored four bits up, adds ";42". The caller frees the
// string.
gchar *tlx_debug_construct_term_color(guint colorinfo) {
  GString *color = g_string_new("\033[00");
  if (colorinfo & TLX_DEBUG_BOLD) g_string_append(color, ";01");
  if (colorinfo & TLX_DEBUG_UNDERLINE) g_string_append(color, ";04");
  if (colorinfo & TLX_DEBUG_FG_MASK) g_string_append_printf(color, ";3%1d", colorinfo & TLX_DEBUG_FG_MASK);
  if (colorinfo & TLX_DEBUG_BG_MASK) g_string_append_printf(color, ";4%1d", (colorinfo & TLX_DEBUG_BG_MASK) >> 4);
  g_string_append_c(color, 'm');
  return g_string_free(color, FALSE);
}

void tlx_debug_log(TlxDebugCategory *category, TlxDebugLevel level, const gchar *file, const gchar *function,
                   gint line, GObject *object, const gchar *format, ...) {
  va_list args;
  va_start(args, format);
  tlx_debug_log_valist(category, level, file, function, line, object, format, args);
  va_end(args);
}

// One record per call:
// "<elapsed> <pid> <thread> <LEVEL> <category> <file>:<line>:<function>:<object> <message>\n"
void tlx_debug_log_valist(TlxDebugCategory *category, TlxDebugLevel level, const gchar *file,
                          const gchar *function, gint line, GObject *object, const gchar *format,
                          va_list args) {
  // The default category is itself null before _tlx_debug_init, and the record is then dropped by
  // the next test.
  if (!category) category = TLX_CAT_DEFAULT;
  // A threshold of 4 lets ERROR to INFO through and stops DEBUG, which is 5. Testing first spares
  // unwanted messages the cost of formatting.
  if (!category || level <= TLX_LEVEL_NONE || level > g_atomic_int_get(&category->threshold)) return;
  if (!g_atomic_int_get(&debug_active)) return;
  gchar *message = g_strdup_vprintf(format, args);
  TlxClockTime elapsed = tlx_util_get_timestamp() - start_time;
  // Keeps only the part after the last slash: "src/core/pad.cc" is logged as "pad.cc".
  const gchar *base = file ? strrchr(file, '/') : nullptr;
  base = base ? base + 1 : (file ? file : "");
  // Escapes are written only to a terminal, so a log sent to a file stays plain text.
  gboolean use_color = tlx_debug_is_colored() && isatty(fileno(log_file));
  // Padded before colouring, since the escape bytes would otherwise count towards the column
  // width.
  gchar *level_text = g_strdup_printf("%-7s", tlx_debug_level_get_name(level));
  gchar *category_text = g_strdup_printf("%20s", category->name);
  // The strings returned by colored and object_tag live until the end of this statement; taking
  // their c_str pointers out beforehand would leave them dangling.
  gchar *record = g_strdup_printf(
      "%" TLX_TIME_FORMAT " %5d %14p %s %s %s:%d:%s:%s %s\n", TLX_TIME_ARGS(elapsed), static_cast<int>(getpid()),
      static_cast<void *>(g_thread_self()), colored(level_text, kLevelColors[level], use_color).c_str(),
      colored(category_text, category->color, use_color).c_str(), base, line, function ? function : "",
      object_tag(object).c_str(), message);
  write_output(log_file, record);
  g_free(record);
  g_free(category_text);
  g_free(level_text);
  g_free(message);
}

namespace {

// Through g_print and g_printerr, so that lines from several threads never
// mix.
void print_valist(bool to_stderr, bool newline, const gchar *format, va_list args) {
  // Formatted once here and then passed on as a "%s" argument, so a percent sign in the result is
  // not read as a directive.
  gchar *text = g_strdup_vprintf(format, args);
  if (to_stderr) {
    g_printerr("%s%s", text, newline ? "\n" : "");
  } else {
    g_print("%s%s", text, newline ? "\n" : "");
  }
  g_free(text);
}

}  // namespace

// va_start has to be used inside the variadic function itself, so each printer gets its own body
// around print_valist.
#define TLX_DEFINE_PRINT(name, to_stderr, newline) \
  void name(const gchar *format, ...) {            \
    va_list args;                                  \
    va_start(args, format);                        \
    print_valist(to_stderr, newline, format, args); \
    va_end(args);                                  \
  }

TLX_DEFINE_PRINT(tlx_print, false, false)
TLX_DEFINE_PRINT(tlx_printerr, true, false)
TLX_DEFINE_PRINT(tlx_println, false, true)
TLX_DEFINE_PRINT(tlx_printerrln, true, true)

gchar *tlx_info_strdup_vprintf(const gchar *format, va_list args) {
  // A null format yields null, which the caller must allow for; any other result is freed by the
  // caller.
  if (!format) return nullptr;
  return g_strdup_vprintf(format, args);
}

gchar *tlx_info_strdup_printf(const gchar *format, ...) {
  va_list args;
  va_start(args, format);
  gchar *text = tlx_info_strdup_vprintf(format, args);
  va_end(args);
  return text;
}
