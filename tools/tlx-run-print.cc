// Tag, table-of-contents and position printing for tlx-run. The texts here
// are the tool's fixed formats and are not translated.
#include "tlx-run-print.h"

#include <tlx/datetime.h>
#include <tlx/sample.h>
#include <tlx/taglist.h>
#include <tlx/toc.h>

#include <string>

#include "tlx-run-state.h"

namespace tlx::run {

namespace {

constexpr guint kMaxTocIndent = 40;
constexpr gsize kZoneTextSize = 32;      // at most 31 characters
constexpr gsize kClockTextSize = 32;
constexpr gsize kPositionTextLength = 9;  // h:mm:ss.t for times below ten hours

const gchar *tag_nick(const gchar *tag) {
  const gchar *nick = tlx_tag_get_nick(tag);
  return nick != nullptr ? nick : tag;
}

gchar *sample_text(TlxSample *sample) {
  TlxBuffer *buffer = tlx_sample_get_buffer(sample);
  if (buffer == nullptr) return g_strdup("NULL buffer");
  const auto size = static_cast<unsigned long long>(tlx_buffer_get_size(buffer));
  TlxCaps *caps = tlx_sample_get_caps(sample);
  if (caps == nullptr) return g_strdup_printf("buffer of %llu bytes", size);
  g_autofree gchar *caps_text = tlx_caps_to_string(caps);
  return g_strdup_printf("buffer of %llu bytes, type: %s", size, caps_text);
}

gchar *date_time_text(const TlxDateTime *date_time) {
  if (!tlx_date_time_has_time(date_time)) return tlx_date_time_to_iso8601_string(date_time);
  gchar zone[kZoneTextSize];
  const gfloat offset = tlx_date_time_get_time_zone_offset(date_time);
  if (offset == 0.0f) {
    g_strlcpy(zone, "(UTC)", sizeof(zone));
  } else {
    // A negative offset carries its own minus sign.
    g_snprintf(zone, sizeof(zone), "(UTC %s%gh)", offset > 0 ? "+" : "", static_cast<double>(offset));
  }
  // A time of day given to the minute has no seconds: they count as 0.
  const gint second = tlx_date_time_has_second(date_time) ? tlx_date_time_get_second(date_time) : 0;
  return g_strdup_printf("%04u-%02u-%02u %02u:%02u:%02u %s", static_cast<guint>(tlx_date_time_get_year(date_time)),
                         static_cast<guint>(tlx_date_time_get_month(date_time)),
                         static_cast<guint>(tlx_date_time_get_day(date_time)),
                         static_cast<guint>(tlx_date_time_get_hour(date_time)),
                         static_cast<guint>(tlx_date_time_get_minute(date_time)), static_cast<guint>(second), zone);
}

// The text of one value of a tag, newly allocated, or NULL when it has none.
gchar *tag_value_text(const TlxTagList *list, const gchar *tag, guint index) {
  const GType type = tlx_tag_get_type(tag);
  if (type == G_TYPE_STRING) {
    gchar *text = nullptr;
    if (!tlx_tag_list_get_string_index(list, tag, index, &text)) {
      g_warning("Couldn't fetch string for %s tag", tag);
      return nullptr;
    }
    return text;
  }
  if (type == TLX_TYPE_SAMPLE) {
    g_autoptr(TlxSample) sample = nullptr;
    if (!tlx_tag_list_get_sample_index(list, tag, index, &sample)) {
      g_warning("Couldn't fetch sample for %s tag", tag);
      return nullptr;
    }
    return sample_text(sample);
  }
  if (type == TLX_TYPE_DATE_TIME) {
    g_autoptr(TlxDateTime) date_time = nullptr;
    if (!tlx_tag_list_get_date_time_index(list, tag, index, &date_time)) return nullptr;
    return date_time_text(date_time);
  }
  const GValue *value = tlx_tag_list_get_value_index(list, tag, index);
  return value != nullptr ? g_strdup_value_contents(value) : nullptr;
}

// The clock time text cut after its ninth character.
void format_position(gchar (&text)[kClockTextSize], gint64 time) {
  g_snprintf(text, sizeof(text), "%" TLX_TIME_FORMAT, TLX_TIME_ARGS(time));
  text[kPositionTextLength] = '\0';
}

}  // namespace

void print_tag(const TlxTagList *list, const gchar *tag, gpointer data) {
  const LaunchState &state = *static_cast<const LaunchState *>(data);
  const guint count = tlx_tag_list_get_tag_size(list, tag);
  for (guint i = 0; i < count; ++i) {
    g_autofree gchar *text = tag_value_text(list, tag, i);
    if (text == nullptr) continue;
    // Further values line up under the first.
    print_unless_quiet(state, "%16s: %s\n", i == 0 ? tag_nick(tag) : "", text);
  }
}

namespace {

// What the table-of-contents walk hands to each entry.
struct TocLevel {
  const LaunchState &state;
  guint depth;  // blanks before the entry's line
};

void print_toc_tag(const TlxTagList *list, const gchar *tag, gpointer depth) {
  g_auto(GValue) value = G_VALUE_INIT;
  if (!tlx_tag_list_copy_value(&value, list, tag)) return;
  g_autofree gchar *text = G_VALUE_HOLDS_STRING(&value) ? g_value_dup_string(&value) : tlx_value_serialize(&value);
  // Printed also when quiet. A value without a text form is left out.
  if (text != nullptr) tlx_print("%*s%s: %s\n", 2 * static_cast<int>(GPOINTER_TO_UINT(depth)), " ", tag_nick(tag), text);
}

// Callback of g_list_foreach over table-of-contents entries; level is a TocLevel.
void print_toc_entry(gpointer data, gpointer level_data) {
  auto *entry = static_cast<TlxTocEntry *>(data);
  const TocLevel &level = *static_cast<const TocLevel *>(level_data);
  const LaunchState &state = level.state;
  const guint indent = MIN(level.depth, kMaxTocIndent);
  gint64 start = -1;
  gint64 stop = -1;
  tlx_toc_entry_get_start_stop_times(entry, &start, &stop);
  const std::string blanks(indent, ' ');
  print_unless_quiet(state, "%s%s:", blanks.c_str(), tlx_toc_entry_type_get_nick(tlx_toc_entry_get_entry_type(entry)));
  if (start != -1) print_unless_quiet(state, " start: %" TLX_TIME_FORMAT, TLX_TIME_ARGS(start));
  if (stop != -1) print_unless_quiet(state, " stop: %" TLX_TIME_FORMAT, TLX_TIME_ARGS(stop));
  print_unless_quiet(state, "\n");
  if (TlxTagList *tags = tlx_toc_entry_get_tags(entry)) {
    tlx_tag_list_foreach(tags, print_toc_tag, GUINT_TO_POINTER(indent + 2));
  }
  TocLevel sub_level{state, indent + 2};
  g_list_foreach(tlx_toc_entry_get_sub_entries(entry), print_toc_entry, &sub_level);
}

}  // namespace

void print_toc(const LaunchState &state, TlxToc *toc) {
  TocLevel top{state, 0};
  g_list_foreach(tlx_toc_get_entries(toc), print_toc_entry, &top);
}

gboolean query_pipeline_position(gpointer data) {
  const PositionReport &report = *static_cast<const PositionReport *>(data);
  const LaunchState &state = report.state;
  if (state.buffering) return TRUE;
  gint64 position = -1;
  gint64 duration = -1;
  tlx_element_query_position(state.pipeline, TLX_FORMAT_TIME, &position);
  tlx_element_query_duration(state.pipeline, TLX_FORMAT_TIME, &duration);
  if (position < 0) return TRUE;
  gchar position_text[kClockTextSize];
  gchar duration_text[kClockTextSize];
  format_position(position_text, position);
  format_position(duration_text, duration);
  const char line_end = report.line_end_is_return ? '\r' : '\n';
  if (duration <= 0 || duration < position) {
    print_unless_quiet(state, "%s / %s%c", position_text, duration_text, line_end);
  } else {
    print_unless_quiet(state, "%s / %s (%.1f %%)%c", position_text, duration_text,
                       static_cast<double>(position) * 100.0 / static_cast<double>(duration), line_end);
  }
  return TRUE;
}

}  // namespace tlx::run
