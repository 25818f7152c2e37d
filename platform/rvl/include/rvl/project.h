// Projects: the asset a timeline is extracted from. A project comes from a
// project file (a URI), a timeline description ("rvl:" and its words) or
// nothing (an empty timeline). Extracting it gives the timeline at once and
// loads it later, from the thread-default main context, ending in
// "loaded" (project, timeline) or in "error-loading" (project, timeline,
// GError) or "error-loading-asset" (project, GError, id, extractable GType).
//
// The project file is XML of our own:
//   <rvl-project version="1">
//     <assets><asset id="URI" type="RVLUriClip" duration="NS"/>...
//       <nested-timeline id="URI" content="BASE64 OF THE PROJECT FILE"/>...</assets>
//     <timeline>
//       <track type="audio|video" mixing="true|false" [restrictions="CAPS"]/>
//       <layer priority="0, 1, ... in order">
//         <clip kind="uri" asset="URI" | kind="test" pattern="P"
//               [name=".."] start="NS" inpoint="NS" duration="NS"
//               track-types="audio|video|audio+video" volume="V" alpha="A"/>
//       </layer>
//     </timeline>
//     <encoding-profiles>
//       <encoding-profile [name=".."] [description=".."] format="PROFILE TEXT"/>
//     </encoding-profiles>
//   </rvl-project>
// Times are whole nanoseconds; every number is checked when read.
#pragma once

#include <rvl/asset.h>
#include <rvl/timeline.h>
#include <tlx/pbutils/encoding_profile.h>

G_BEGIN_DECLS

#define RVL_PROJECT_ERROR (rvl_project_error_quark())
GQuark rvl_project_error_quark(void);
typedef enum {
  RVL_PROJECT_ERROR_SYNTAX,  // the file is not a project of ours
  RVL_PROJECT_ERROR_IO,      // the file could not be read or written
  RVL_PROJECT_ERROR_EXISTS,  // saving without overwrite onto an existing file
} RVLProjectError;

// A project of a URI, an "rvl:" description, or NULL (full reference).
RVLProject *rvl_project_new(const gchar *uri);
// The project file's URI (new text), or NULL for descriptions and empty projects.
gchar *rvl_project_get_uri(RVLProject *self);
// Fills timeline from the project and emits the signals above; FALSE with error on failure.
gboolean rvl_project_load(RVLProject *self, RVLTimeline *timeline, GError **error);
// Writes timeline as a project file at uri (formatter_asset must be NULL:
// there is one format). Without overwrite an existing file is kept and
// refused. The project's URI becomes uri.
gboolean rvl_project_save(RVLProject *self, RVLTimeline *timeline, const gchar *uri, RVLAsset *formatter_asset,
                          gboolean overwrite, GError **error);
// Saves with the timeline's project, or a new one when it has none.
gboolean rvl_timeline_save_to_uri(RVLTimeline *timeline, const gchar *uri, RVLAsset *formatter_asset,
                                  gboolean overwrite, GError **error);
// The project's assets whose extractable type is filter or a subtype (new list of new references).
GList *rvl_project_list_assets(RVLProject *self, GType filter);
// Adds asset (a new reference is kept); FALSE when it is there already.
gboolean rvl_project_add_asset(RVLProject *self, RVLAsset *asset);

// The stored encoding profiles in the order added (borrowed list).
const GList *rvl_project_list_encoding_profiles(RVLProject *self);
// Stores profile (a new reference is kept) and saves it with the project;
// a stored profile of the same name is replaced.
gboolean rvl_project_add_encoding_profile(RVLProject *self, TlxEncodingProfile *profile);

G_END_DECLS
