// The description reader as the project loader uses it.
#pragma once

#include <rvl/formatter.h>

#include <string>

// rvl_command_line_formatter_load that also gives, when an asset could not
// be read, that asset's id in failed_asset (empty otherwise).
gboolean rvl_formatter_load_description(RVLTimeline *timeline, const gchar *description, std::string &failed_asset,
                                        GError **error);
