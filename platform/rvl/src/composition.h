// "mxecomposition": the element inside each track that plays the clips of
// all layers of the track's kind in time order, fills the gaps with black
// or silence and mixes the layers. It reads the model only when told to
// (rvl_composition_update, on the main thread); its streaming threads work
// on that snapshot.
#pragma once

#include <rvl/timeline.h>
#include <tlx/plugin.h>
#include <tlx/taglist.h>

#include <memory>
#include <string>
#include <vector>

G_BEGIN_DECLS

#define RVL_TYPE_COMPOSITION (rvl_composition_get_type())
G_DECLARE_FINAL_TYPE(RVLComposition, rvl_composition, RVL, COMPOSITION, TlxBin)

G_END_DECLS

namespace rvl {

struct Plan;

// One clip as the composition plays it.
struct ClipSpec {
  bool test = false;     // a test clip: pattern is its pattern
  std::string location;  // the URI, or the test pattern
  guint64 start = 0, inpoint = 0, duration = 0;
  guint layer = 0;  // priority: 0 is on top
  double volume = 1.0, alpha = 1.0;
  std::shared_ptr<const Plan> nested;  // a nested timeline: what its own composition plays
};

// What the composition plays: the clips, the length of the timeline, the
// raw format the layers are mixed in, and whether they are mixed.
struct Plan {
  std::vector<ClipSpec> clips;  // by start, then layer
  guint64 duration = 0;
  TlxCaps *caps = nullptr;  // owned, fixed
  bool mixing = true;
  Plan() = default;
  Plan(const Plan &) = delete;
  Plan &operator=(const Plan &) = delete;
  ~Plan();
};

// The plan of a track as its timeline stands now.
std::unique_ptr<Plan> make_plan(RVLTrack *track);
// A copy of a plan (the clips' nested plans are shared).
std::unique_ptr<Plan> copy_plan(const Plan &plan);

}  // namespace rvl

// Registers the "mxecomposition" factory with plugin.
gboolean rvl_composition_register(TlxPlugin *plugin);
// Elements the composition builds its clips from; the first missing one, or NULL.
const gchar *rvl_composition_missing_factory(void);
// Gives the composition a new plan; while it plays, the new plan takes over
// at the position it has reached.
void rvl_composition_set_plan(RVLComposition *self, std::unique_ptr<rvl::Plan> plan);
// Tags of a clip, passed on unless "drop-tags" is set (takes tags).
void rvl_composition_take_tags(RVLComposition *self, TlxTagList *tags);
