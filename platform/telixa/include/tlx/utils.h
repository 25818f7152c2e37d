// Small helpers programs use around the framework.
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

// Sets the property from its text, as a pipeline description would (enums
// and flags by nick or name). Warns and does nothing when the object has no
// such property or the text does not fit.
void tlx_util_set_object_arg(GObject *object, const gchar *name, const gchar *value);
// Reads text into value (initialised to the wanted type); FALSE when it
// does not fit.
gboolean tlx_util_set_value_from_string(GValue *value, const gchar *value_str);
// A file: URI for a file name (relative names against the working
// directory); NULL with error set when it can't be made.
gchar *tlx_filename_to_uri(const gchar *filename, GError **error);
// Compares file names as a person would order them: case-insensitive,
// numbers by value ("track2" before "track10").
gint tlx_util_filename_compare(const gchar *a, const gchar *b);

G_END_DECLS
