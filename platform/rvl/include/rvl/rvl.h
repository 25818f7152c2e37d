// The editing library: one header for all of it.
#pragma once

#include <rvl/asset.h>
#include <rvl/enums.h>
#include <rvl/formatter.h>
#include <rvl/pipeline.h>
#include <rvl/project.h>
#include <rvl/timeline.h>
#include <rvl/validate.h>

G_BEGIN_DECLS

// Registers the library's types; FALSE when the framework is not ready.
// Safe to call more than once.
gboolean rvl_init(void);
gboolean rvl_init_check(int *argc, char ***argv, GError **error);
gboolean rvl_is_initialized(void);
// Undoes rvl_init; does nothing when the library was not initialised.
void rvl_deinit(void);
// The library's command-line options ("rvl"; a new group).
GOptionGroup *rvl_init_get_option_group(void);

G_END_DECLS
