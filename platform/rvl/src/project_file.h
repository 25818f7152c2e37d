// The project file: reading it into a timeline and writing a timeline as one.
// The layout is described in rvl/project.h.
#pragma once

#include <rvl/project.h>

#include <string>
#include <string_view>

namespace rvl {

// A project file bigger than this is refused before it is parsed.
constexpr gsize kMaxProjectFileSize = 16 * 1024 * 1024;

// The project text of timeline, listing the assets of its clips and the
// project's encoding profiles.
std::string write_project(RVLProject *project, RVLTimeline *timeline);

// Adds the tracks, layers and clips of text to timeline, adding each clip's
// asset and each encoding profile to project. FALSE with error: RVL_PROJECT_ERROR_SYNTAX with the line
// for a text that is not a project of ours, or the asset's own error with
// its id in failed_asset when an asset cannot be read.
bool read_project(std::string_view text, RVLProject *project, RVLTimeline *timeline, std::string &failed_asset,
                  GError **error);

}  // namespace rvl
