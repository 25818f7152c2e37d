// Date-times with optional fields, and their ISO 8601 text.
#include <tlx/datetime.h>

#include <cmath>
#include <cstdio>
#include <string>

// Holds dates whose finer fields may be missing, and converts them to and from ISO 8601 text and
// GDateTime. A date may stop after the year, month or day, or go on to hours and minutes, with
// seconds optional; -1 marks what is missing. Text is read into local variables, checked, and then
// passed to the same constructor that direct callers use. Instances are shared through an atomic
// reference count, and the date fields stay as they were built.
struct _TlxDateTime {
  gint refcount;
  gfloat tzoffset;  // hours east of UTC
  gint year;        // 1..9999
  gint month;       // 1..12, or -1
  gint day;         // 1..31, or -1
  gint hour;        // 0..23, or -1 (no time)
  gint minute;      // 0..59, or -1
  gdouble seconds;  // 0..<60, or -1 (no seconds)
};

G_DEFINE_BOXED_TYPE(TlxDateTime, tlx_date_time, tlx_date_time_ref, tlx_date_time_unref)

namespace {

// A missing month rules out a day or an hour, and a missing day rules out an hour: 2024 with month
// -1 and day 5 is refused. The day limit depends on the year, so 29 February passes for 2024 and
// fails for 2023.
bool fields_valid(gint year, gint month, gint day, gint hour, gint minute, gdouble seconds) {
  if (year < 1 || year > 9999) return false;
  if (month == -1) return day == -1 && hour == -1;
  if (month < 1 || month > 12) return false;
  if (day == -1) return hour == -1;
  if (day < 1 || day > g_date_get_days_in_month(static_cast<GDateMonth>(month), static_cast<GDateYear>(year))) return false;
  if (hour == -1) return minute == -1 && seconds == -1;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return false;
  return seconds == -1 || (seconds >= 0 && seconds < 60);
}

}  // namespace

// Bad fields or an offset outside -12..14 give nullptr and a GLib critical message, so unchecked
// input should be tested beforehand, as the ISO 8601 parser does. The caller owns the first
// reference.
TlxDateTime *tlx_date_time_new(gfloat tzoffset, gint year, gint month, gint day, gint hour, gint minute,
                               gdouble seconds) {
  g_return_val_if_fail(fields_valid(year, month, day, hour, minute, seconds), nullptr);
  g_return_val_if_fail(tzoffset >= -12.0f && tzoffset <= 14.0f, nullptr);
  auto *dt = g_new0(TlxDateTime, 1);
  dt->refcount = 1;
  *dt = {1, tzoffset, year, month, day, hour, minute, seconds};
  return dt;
}

TlxDateTime *tlx_date_time_new_y(gint year) { return tlx_date_time_new(0, year, -1, -1, -1, -1, -1); }
TlxDateTime *tlx_date_time_new_ym(gint year, gint month) { return tlx_date_time_new(0, year, month, -1, -1, -1, -1); }
TlxDateTime *tlx_date_time_new_ymd(gint year, gint month, gint day) {
  return tlx_date_time_new(0, year, month, day, -1, -1, -1);
}

// Consumes the caller's reference to g, even when the constructor refuses the values.
TlxDateTime *tlx_date_time_new_from_g_date_time(GDateTime *g) {
  g_return_val_if_fail(g != nullptr, nullptr);
  // GLib counts the offset in microseconds: +05:30 is 19800000000, which divided by 3600000000
  // gives 5.5 hours.
  gfloat offset = static_cast<gfloat>(g_date_time_get_utc_offset(g) / (gdouble)G_TIME_SPAN_HOUR);
  TlxDateTime *dt = tlx_date_time_new(offset, g_date_time_get_year(g), g_date_time_get_month(g),
                                      g_date_time_get_day_of_month(g), g_date_time_get_hour(g),
                                      g_date_time_get_minute(g), g_date_time_get_seconds(g));
  g_date_time_unref(g);
  return dt;
}

TlxDateTime *tlx_date_time_ref(TlxDateTime *datetime) {
  g_return_val_if_fail(datetime != nullptr, nullptr);
  g_atomic_int_inc(&datetime->refcount);
  return datetime;
}

void tlx_date_time_unref(TlxDateTime *datetime) {
  g_return_if_fail(datetime != nullptr);
  if (g_atomic_int_dec_and_test(&datetime->refcount)) g_free(datetime);
}

gboolean tlx_date_time_has_year(const TlxDateTime *) { return TRUE; }
gboolean tlx_date_time_has_month(const TlxDateTime *dt) { return dt->month != -1; }
gboolean tlx_date_time_has_day(const TlxDateTime *dt) { return dt->day != -1; }
gboolean tlx_date_time_has_time(const TlxDateTime *dt) { return dt->hour != -1; }
gboolean tlx_date_time_has_second(const TlxDateTime *dt) { return dt->seconds >= 0; }
gint tlx_date_time_get_year(const TlxDateTime *dt) { return dt->year; }
gint tlx_date_time_get_month(const TlxDateTime *dt) { return dt->month; }
gint tlx_date_time_get_day(const TlxDateTime *dt) { return dt->day; }
gint tlx_date_time_get_hour(const TlxDateTime *dt) { return dt->hour; }
gint tlx_date_time_get_minute(const TlxDateTime *dt) { return dt->minute; }
gint tlx_date_time_get_second(const TlxDateTime *dt) { return dt->seconds >= 0 ? static_cast<gint>(dt->seconds) : -1; }
gint tlx_date_time_get_microsecond(const TlxDateTime *dt) {
  if (dt->seconds < 0) return -1;
  // Rounding absorbs binary error: 12.1 is stored slightly low, and truncation would give 99999
  // where this gives 100000.
  return static_cast<gint>(std::lround((dt->seconds - std::floor(dt->seconds)) * 1e6)) % 1000000;
}
gfloat tlx_date_time_get_time_zone_offset(const TlxDateTime *dt) { return dt->tzoffset; }

gchar *tlx_date_time_to_iso8601_string(const TlxDateTime *dt) {
  g_return_val_if_fail(dt != nullptr, nullptr);
  GString *s = g_string_new(nullptr);
  g_string_append_printf(s, "%04d", dt->year);
  if (dt->month != -1) g_string_append_printf(s, "-%02d", dt->month);
  if (dt->day != -1) g_string_append_printf(s, "-%02d", dt->day);
  if (dt->hour != -1) {
    g_string_append_printf(s, "T%02d:%02d", dt->hour, dt->minute);
    if (dt->seconds >= 0) {
      g_string_append_printf(s, ":%02d", tlx_date_time_get_second(dt));
      gint usec = tlx_date_time_get_microsecond(dt);
      if (usec) g_string_append_printf(s, ".%06d", usec);
    }
    if (dt->tzoffset == 0) {
      g_string_append_c(s, 'Z');
    } else {
      // Whole minutes are split without the sign, which is printed separately: -3.5 hours becomes
      // 210, then -0330.
      gint minutes = static_cast<gint>(std::lround(std::fabs(dt->tzoffset) * 60));
      g_string_append_printf(s, "%c%02d%02d", dt->tzoffset > 0 ? '+' : '-', minutes / 60, minutes % 60);
    }
  }
  return g_string_free(s, FALSE);
}

TlxDateTime *tlx_date_time_new_from_iso8601_string(const gchar *string) {
  g_return_val_if_fail(string != nullptr, nullptr);
  gint year = -1, month = -1, day = -1, hour = -1, minute = -1;
  gdouble seconds = -1;
  gfloat tz = 0;
  int used = 0;
  // %n reports how many characters were read, so a shorter year such as 987 is refused.
  if (sscanf(string, "%4d%n", &year, &used) != 1 || used != 4) return nullptr;
  const gchar *p = string + used;
  if (*p == '-') {
    if (sscanf(p, "-%2d%n", &month, &used) != 1 || used != 3) return nullptr;
    p += used;
  }
  if (month != -1 && *p == '-') {
    if (sscanf(p, "-%2d%n", &day, &used) != 1 || used != 3) return nullptr;
    p += used;
  }
  if (day != -1 && (*p == 'T' || *p == ' ')) {
    if (sscanf(p + 1, "%2d:%2d%n", &hour, &minute, &used) != 2 || used != 5) return nullptr;
    p += 1 + used;
    if (*p == ':') {
      gchar *end = nullptr;
      // g_ascii_strtod expects a dot before the fraction whatever the locale is.
      seconds = g_ascii_strtod(p + 1, &end);
      if (end == p + 1) return nullptr;
      p = end;
    }
    if (*p == 'Z') {
      ++p;
    } else if (*p == '+' || *p == '-') {
      gint hh = 0, mm = 0;
      int n = 0;
      if (sscanf(p + 1, "%2d%n", &hh, &n) != 1 || n != 2) return nullptr;
      const gchar *q = p + 1 + n;
      if (*q == ':') ++q;
      // The minutes may be left out, as in +05. After a single digit q stays put, and the leftover
      // digit fails the end-of-text check below.
      if (sscanf(q, "%2d%n", &mm, &n) == 1 && n == 2) q += n;
      // Offsets run from -12:00 to +14:00; texts from outside may hold anything.
      if (hh < 0 || mm < 0 || mm > 59) return nullptr;
      // p must still point at the sign here. For -03:30 this gives 3 + 0.5, negated to -3.5.
      tz = static_cast<gfloat>(hh + mm / 60.0) * (*p == '-' ? -1 : 1);
      if (tz < -12.0f || tz > 14.0f) return nullptr;
      p = q;
    }
  }
  // Leftover text is an error. Checking the fields here makes bad text a quiet nullptr instead of
  // a critical message from the constructor.
  if (*p != '\0' || !fields_valid(year, month, day, hour, minute, seconds)) return nullptr;
  return tlx_date_time_new(tz, year, month, day, hour, minute, seconds);
}

// Needs both a day and a time, or returns nullptr; missing seconds become 0. The caller owns the
// result.
GDateTime *tlx_date_time_to_g_date_time(TlxDateTime *dt) {
  if (dt->day == -1 || dt->hour == -1) return nullptr;
  gint minutes = static_cast<gint>(std::lround(std::fabs(dt->tzoffset) * 60));
  // GLib wants seconds east of UTC: -3.5 hours is 210 minutes, then -12600.
  GTimeZone *zone = g_time_zone_new_offset((dt->tzoffset < 0 ? -1 : 1) * minutes * 60);
  GDateTime *g = g_date_time_new(zone, dt->year, dt->month, dt->day, dt->hour, dt->minute,
                                 dt->seconds < 0 ? 0 : dt->seconds);
  g_time_zone_unref(zone);
  return g;
}
