// The command-line formatter: timelines from and to timeline descriptions,
// the text after "rvl:" in a project URI, e.g.
//   rvl: +track audio +clip /media/a.wav inpoint=1 duration=2.5 +clip b.wav
#pragma once

#include <rvl/timeline.h>

G_BEGIN_DECLS

#define RVL_FORMATTER_ERROR (rvl_formatter_error_quark())
GQuark rvl_formatter_error_quark(void);
typedef enum {
  RVL_FORMATTER_ERROR_SYNTAX,  // a word that is not part of the language
  RVL_FORMATTER_ERROR_VALUE,   // a known word with a bad value
} RVLFormatterError;

// Adds the tracks, layers and clips of description (with or without the
// "rvl:" in front) to timeline. FALSE with an error naming the bad word;
// an asset that cannot be read gives its RVL_ASSET_ERROR. The timeline
// may then hold what came before the bad word.
gboolean rvl_command_line_formatter_load(RVLTimeline *timeline, const gchar *description, GError **error);
// A new timeline from description (full reference), or NULL with error.
RVLTimeline *rvl_command_line_formatter_parse(const gchar *description, GError **error);
// The help of the topics named in commands ("track", "clip", "test-clip",
// "set-", "profile", "transition"; other words are ignored), or of all of
// them when nargs is 0 (new text).
gchar *rvl_command_line_formatter_get_help(gint nargs, gchar **commands);
// The description of timeline ("rvl: " and its words; new text), which
// rvl_command_line_formatter_parse reads back to the same timeline.
gchar *rvl_command_line_formatter_get_timeline_uri(RVLTimeline *timeline);

G_END_DECLS
