// What a track holds once it plays: its composition and the converters to
// its restriction caps, behind a "src" ghost pad. For the pipeline.
#pragma once

#include <rvl/timeline.h>

// Builds the contents once; FALSE when an element is missing.
gboolean rvl_track_build_contents(RVLTrack *track);
// Takes the contents out again (the track must be in NULL): a track that
// goes to another pipeline starts with elements that never negotiated.
void rvl_track_clear_contents(RVLTrack *track);
// The track's "mxecomposition" (borrowed) or NULL before it is built.
TlxElement *rvl_track_get_composition(RVLTrack *track);
// Hands the composition a plan of the timeline as it stands now.
void rvl_track_update_plan(RVLTrack *track);
// Unrestricted, the track's output keeps the format its clips are mixed in
// (no conversion to the restriction caps).
void rvl_track_set_unrestricted(RVLTrack *track, gboolean unrestricted);
gboolean rvl_track_get_unrestricted(RVLTrack *track);
