// TlxDateTime: a date and time where the later fields may be absent (a year
// alone, a date without a time, a time without seconds).
#pragma once

#include <glib-object.h>
#include <tlx/types.h>

G_BEGIN_DECLS

#define TLX_TYPE_DATE_TIME (tlx_date_time_get_type())

GType tlx_date_time_get_type(void);

// tzoffset in hours east of UTC; month, day, hour, minute may be -1 (absent,
// along with every later field) and seconds -1.0.
TlxDateTime *tlx_date_time_new(gfloat tzoffset, gint year, gint month, gint day, gint hour, gint minute,
                               gdouble seconds);
TlxDateTime *tlx_date_time_new_y(gint year);
TlxDateTime *tlx_date_time_new_ym(gint year, gint month);
TlxDateTime *tlx_date_time_new_ymd(gint year, gint month, gint day);
TlxDateTime *tlx_date_time_new_from_g_date_time(GDateTime *dt);  // takes dt
// NULL when the text is not an ISO 8601 date or date-time.
TlxDateTime *tlx_date_time_new_from_iso8601_string(const gchar *string);
TlxDateTime *tlx_date_time_ref(TlxDateTime *datetime);
void tlx_date_time_unref(TlxDateTime *datetime);

gboolean tlx_date_time_has_year(const TlxDateTime *datetime);
gboolean tlx_date_time_has_month(const TlxDateTime *datetime);
gboolean tlx_date_time_has_day(const TlxDateTime *datetime);
gboolean tlx_date_time_has_time(const TlxDateTime *datetime);
gboolean tlx_date_time_has_second(const TlxDateTime *datetime);
gint tlx_date_time_get_year(const TlxDateTime *datetime);
gint tlx_date_time_get_month(const TlxDateTime *datetime);
gint tlx_date_time_get_day(const TlxDateTime *datetime);
gint tlx_date_time_get_hour(const TlxDateTime *datetime);
gint tlx_date_time_get_minute(const TlxDateTime *datetime);
gint tlx_date_time_get_second(const TlxDateTime *datetime);
gint tlx_date_time_get_microsecond(const TlxDateTime *datetime);
gfloat tlx_date_time_get_time_zone_offset(const TlxDateTime *datetime);  // hours
// "2024", "2024-05", "2024-05-06", "2024-05-06T10:11Z", "2024-05-06T10:11:12+0530" (new text).
gchar *tlx_date_time_to_iso8601_string(const TlxDateTime *datetime);
GDateTime *tlx_date_time_to_g_date_time(TlxDateTime *datetime);  // new, NULL without a full date

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxDateTime, tlx_date_time_unref)

G_END_DECLS
