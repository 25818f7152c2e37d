// Scenario actions that edit the timeline of the editing pipeline under
// test. Edits take effect in what plays at the next "commit" (clips are
// played from the plan the pipeline took at its last commit).
#include <rvl/rvl.h>
#include <tlx/qa/issue.h>
#include <tlx/qa/reporter.h>
#include <tlx/qa/scenario.h>

#include <string>

namespace {

// How long a test clip lasts when its action gives no "duration": a pattern has no file whose
// length could serve.
constexpr guint64 kTestClipDuration = TLX_SECOND;

// A quark is a number GLib hands out at run time, so it is looked up by a call and not kept as a
// constant; the same string gives the same quark each time.
GQuark execution_error() { return g_quark_from_static_string(TLX_QA_ISSUE_SCENARIO_EXECUTION_ERROR); }

// Reports why the action failed: the scenario goes on, the run fails.
gint refuse(TlxQaScenario *scenario, TlxQaAction *action, const std::string &why) {
  // The reason is passed through "%s", so a percent sign in a clip name or a path is printed and
  // not read as a format. The value returned in the next line says that the failure has already
  // been reported.
  tlx_qa_report(TLX_QA_REPORTER(scenario), execution_error(), "'%s': %s", action->type, why.c_str());
  return TLX_QA_EXECUTE_ACTION_ERROR_REPORTED;
}

// A time field in seconds (double or int); FALSE when absent.
bool seconds_field(const TlxStructure *s, const char *field, guint64 *ns) {
  // The result is written only on success. Callers depend on this: they preset the variable with a
  // default or with the clip's present value and may ignore what is returned.
  gdouble value = 0;
  gint whole = 0;
  if (tlx_structure_get_double(s, field, &value)) {
    // A negative double ends the search here, and a negative int fails the test below, so both
    // look to the caller like an absent field.
    if (value < 0) return false;
    *ns = static_cast<guint64>(value * TLX_SECOND + 0.5);
    return true;
  }
  // Reached when the field is not a double, so that start=2 works as well as start=2.0. The int is
  // widened to 64 bits before it is multiplied; the product would not fit in an int.
  if (tlx_structure_get_int(s, field, &whole) && whole >= 0) {
    *ns = static_cast<guint64>(whole) * TLX_SECOND;
    return true;
  }
  return false;
}

// Reads an int field that must be zero or more. As in seconds_field, the output stays as it was on
// failure, which lets add_clip fall back to layer 0.
bool uint_field(const TlxStructure *s, const char *field, guint *value) {
  gint v = 0;
  if (!tlx_structure_get_int(s, field, &v) || v < 0) return false;
  *value = static_cast<guint>(v);
  return true;
}

// The editing pipeline's timeline (new reference), or NULL.
RVLTimeline *scenario_timeline(TlxQaScenario *scenario) {
  // The scenario gives out a reference to the pipeline, which g_autoptr drops on every way out of
  // the function.
  g_autoptr(TlxElement) pipeline = tlx_qa_scenario_get_pipeline(scenario);
  if (pipeline == nullptr || !RVL_IS_PIPELINE(pipeline)) return nullptr;
  RVLTimeline *timeline = rvl_pipeline_get_timeline(RVL_PIPELINE(pipeline));
  // The timeline gets a reference of its own before the pipeline's is dropped, so it stays valid
  // for the whole edit.
  return timeline ? RVL_TIMELINE(g_object_ref(timeline)) : nullptr;
}

using EditFunction = gint (*)(TlxQaScenario *, TlxQaAction *, RVLTimeline *);

// Makes a function of the plain signature the registry takes out of one that also wants the
// timeline. The edit is a template argument, so each action type gets its own instance and needs
// no lookup by name. The timeline is held until the edit returns, and the edits themselves never
// have to test it for NULL.
template <EditFunction edit>
gint with_timeline(TlxQaScenario *scenario, TlxQaAction *action) {
  g_autoptr(RVLTimeline) timeline = scenario_timeline(scenario);
  if (timeline == nullptr) return refuse(scenario, action, "the pipeline is not an editing pipeline with a timeline");
  return edit(scenario, action, timeline);
}

// Finds a layer by the priority it reports, not by its place in the list. The references that come
// with the list are dropped before returning, so the result is borrowed: use it only while the
// layer stays in the timeline.
RVLLayer *layer_at(RVLTimeline *timeline, guint priority) {
  GList *layers = rvl_timeline_get_layers(timeline);
  RVLLayer *found = nullptr;
  for (GList *l = layers; l && !found; l = l->next) {
    if (rvl_layer_get_priority(RVL_LAYER(l->data)) == priority) found = RVL_LAYER(l->data);
  }
  g_list_free_full(layers, g_object_unref);
  return found;  // the timeline holds it
}

// The clip of that name (new reference) or NULL.
RVLClip *clip_named(RVLTimeline *timeline, const gchar *name) {
  // Walks the layers in list order and the clips of each in turn, and stops at the first match. An
  // unnamed clip does no harm, since g_strcmp0 accepts NULL.
  GList *layers = rvl_timeline_get_layers(timeline);
  RVLClip *found = nullptr;
  for (GList *l = layers; l && !found; l = l->next) {
    GList *clips = rvl_layer_get_clips(RVL_LAYER(l->data));
    for (GList *c = clips; c && !found; c = c->next) {
      g_autofree gchar *clip_name = rvl_timeline_element_get_name(RVL_TIMELINE_ELEMENT(c->data));
      // The reference is taken before the lists are freed, as the lists' own references go with
      // them.
      if (g_strcmp0(clip_name, name) == 0) found = RVL_CLIP(g_object_ref(c->data));
    }
    g_list_free_full(clips, g_object_unref);
  }
  g_list_free_full(layers, g_object_unref);
  return found;
}

gint add_layer(TlxQaScenario *, TlxQaAction *, RVLTimeline *timeline) {
  rvl_timeline_append_layer(timeline);
  return TLX_QA_EXECUTE_ACTION_OK;
}

gint remove_layer(TlxQaScenario *scenario, TlxQaAction *action, RVLTimeline *timeline) {
  guint priority = 0;
  if (!uint_field(action->structure, "priority", &priority)) return refuse(scenario, action, "no 'priority'");
  RVLLayer *layer = layer_at(timeline, priority);
  if (layer == nullptr) return refuse(scenario, action, "no layer of priority " + std::to_string(priority));
  rvl_timeline_remove_layer(timeline, layer);
  return TLX_QA_EXECUTE_ACTION_OK;
}

// A clip of the asset: a file (URI or path) or, with type=RVLTestClip, a
// test pattern. Its default duration is the file's from its in-point.
RVLClip *make_clip(const TlxStructure *s, guint64 inpoint, guint64 *default_duration, std::string *why) {
  // On failure the result is NULL and the reason is in "why"; add_clip turns that into the report.
  // The default duration is written only on success.
  const gchar *id = tlx_structure_get_string(s, "asset-id");
  const gchar *type = tlx_structure_get_string(s, "type");
  if (id == nullptr) {
    *why = "no 'asset-id'";
    return nullptr;
  }
  // Here the id is the name of the pattern. The in-point plays no part in the default duration, as
  // there is no file to run out of.
  if (g_strcmp0(type, "RVLTestClip") == 0) {
    *default_duration = kTestClipDuration;
    return RVL_CLIP(g_object_ref_sink(rvl_test_clip_new(id)));
  }
  // Without a type the clip is taken to be a file, as with RVLUriClip; another type is refused by
  // name.
  if (type && g_strcmp0(type, "RVLUriClip") != 0) {
    *why = std::string("not a clip type: ") + type;
    return nullptr;
  }
  g_autofree gchar *uri = g_uri_is_valid(id, G_URI_FLAGS_NONE, nullptr) ? g_strdup(id) : nullptr;
  if (uri == nullptr) {
    g_autofree gchar *absolute = g_canonicalize_filename(id, nullptr);
    uri = g_filename_to_uri(absolute, nullptr, nullptr);
  }
  g_autoptr(GError) error = nullptr;
  // Each step runs only if the one before it gave something, so a single test of the clip below
  // covers a bad path, a failed request and a failed extraction. With no URI there is no GError
  // either, hence the fallback message.
  g_autoptr(RVLAsset) asset = uri ? rvl_asset_request(RVL_TYPE_URI_CLIP, uri, &error) : nullptr;
  GObject *clip = asset ? rvl_asset_extract(asset, &error) : nullptr;
  if (clip == nullptr) {
    *why = error ? error->message : std::string("not a URI or a file path: ") + id;
    return nullptr;
  }
  guint64 length = rvl_uri_clip_asset_get_duration(RVL_URI_CLIP_ASSET(asset));
  // Keeps the subtraction below from wrapping round. In a file of 3 s, an in-point of 1 s leaves 2
  // s, while one of 3 s is refused, even if the action gives its own duration. The clip is a raw
  // pointer here and must be released by hand.
  if (inpoint >= length) {
    g_object_unref(clip);
    *why = "the in-point is at or after the end of the file";
    return nullptr;
  }
  *default_duration = length - inpoint;
  return RVL_CLIP(clip);
}

gint add_clip(TlxQaScenario *scenario, TlxQaAction *action, RVLTimeline *timeline) {
  const TlxStructure *s = action->structure;
  guint priority = 0, start_given = 0;
  // The result is ignored on purpose of the default: without the field the priority stays 0, the
  // first layer.
  uint_field(s, "layer-priority", &priority);
  guint64 start = 0, inpoint = 0, duration = 0, default_duration = 0;
  start_given = seconds_field(s, "start", &start);
  seconds_field(s, "inpoint", &inpoint);
  std::string why;
  // The in-point has to be read before this call, which measures the default duration from it.
  // From here on, every refusal also releases the clip, and nothing has been added to the timeline
  // yet.
  g_autoptr(RVLClip) clip = make_clip(s, inpoint, &default_duration, &why);
  if (clip == nullptr) return refuse(scenario, action, why);
  if (!seconds_field(s, "duration", &duration)) duration = default_duration;
  RVLLayer *layer = layer_at(timeline, priority);
  if (layer == nullptr) return refuse(scenario, action, "no layer of priority " + std::to_string(priority));
  if (!start_given) start = 0;
  // The second test keeps the clip's end, start plus duration, within 64 bits. It is written as a
  // subtraction because the sum itself could wrap: with a start 5 below the maximum, a duration of
  // 5 passes and 6 is refused.
  if (duration == 0 || duration > G_MAXUINT64 - start) return refuse(scenario, action, "not a usable duration");
  if (const gchar *name = tlx_structure_get_string(s, "name")) {
    // The other actions find clips by name alone and take the first match, so a second clip of the
    // same name could not be reached.
    if (g_autoptr(RVLClip) same = clip_named(timeline, name)) return refuse(scenario, action, "a clip has that name");
    rvl_timeline_element_set_name(RVL_TIMELINE_ELEMENT(clip), name);
  }
  // The times are set before the clip joins the layer, so it arrives at its final place.
  // g_object_set is variadic and converts nothing: these variables must stay 64 bits wide. The
  // property is "in-point", though the action's field is "inpoint".
  g_object_set(clip, "start", start, "in-point", inpoint, "duration", duration, nullptr);
  rvl_layer_add_clip(layer, clip);  // the layer adds its own reference
  return TLX_QA_EXECUTE_ACTION_OK;
}

gint remove_clip(TlxQaScenario *scenario, TlxQaAction *action, RVLTimeline *timeline) {
  const gchar *name = tlx_structure_get_string(action->structure, "clip-name");
  // The reference from clip_named keeps the clip alive while its layer lets go of it. A clip found
  // this way came out of a layer's list, so it has a layer to be removed from.
  g_autoptr(RVLClip) clip = name ? clip_named(timeline, name) : nullptr;
  if (clip == nullptr) return refuse(scenario, action, std::string("no clip named ") + (name ? name : "(none given)"));
  rvl_layer_remove_clip(rvl_clip_get_layer(clip), clip);
  return TLX_QA_EXECUTE_ACTION_OK;
}

// Moves (start), trims (inpoint, duration) or moves to another layer.
gint edit_clip(TlxQaScenario *scenario, TlxQaAction *action, RVLTimeline *timeline) {
  const TlxStructure *s = action->structure;
  const gchar *name = tlx_structure_get_string(s, "clip-name");
  g_autoptr(RVLClip) clip = name ? clip_named(timeline, name) : nullptr;
  if (clip == nullptr) return refuse(scenario, action, std::string("no clip named ") + (name ? name : "(none given)"));
  auto *element = RVL_TIMELINE_ELEMENT(clip);
  // The present values are read first and then overwritten by the fields that are given. With a
  // clip at 2 s lasting 3 s, start=5 alone moves it to 5 s and leaves its duration and in-point as
  // they were.
  guint64 start = rvl_timeline_element_get_start(element), inpoint = rvl_timeline_element_get_inpoint(element),
          duration = rvl_timeline_element_get_duration(element);
  seconds_field(s, "start", &start);
  seconds_field(s, "inpoint", &inpoint);
  seconds_field(s, "duration", &duration);
  if (duration == 0 || duration > G_MAXUINT64 - start) return refuse(scenario, action, "not a usable duration");
  guint priority = 0;
  RVLLayer *target = nullptr;
  // The target is looked up before anything is changed, so an unknown layer leaves the clip
  // untouched and not half edited.
  if (uint_field(s, "new-layer-priority", &priority)) {
    target = layer_at(timeline, priority);
    if (target == nullptr) return refuse(scenario, action, "no layer of priority " + std::to_string(priority));
  }
  g_object_set(clip, "start", start, "in-point", inpoint, "duration", duration, nullptr);
  RVLLayer *layer = rvl_clip_get_layer(clip);
  // A clip is taken out of its old layer before the new one gets it; the reference held here keeps
  // it alive in between. Naming the layer it is already in changes nothing.
  if (target && target != layer) {
    if (layer) rvl_layer_remove_clip(layer, clip);
    rvl_layer_add_clip(target, clip);
  }
  return TLX_QA_EXECUTE_ACTION_OK;
}

gint commit(TlxQaScenario *, TlxQaAction *, RVLTimeline *timeline) {
  // Unlike refuse(), this reports nothing itself, so a failure is returned as the plain error and
  // not as one already reported.
  return rvl_timeline_commit(timeline) ? TLX_QA_EXECUTE_ACTION_OK : TLX_QA_EXECUTE_ACTION_ERROR;
}

gint serialize_project(TlxQaScenario *scenario, TlxQaAction *action, RVLTimeline *timeline) {
  const gchar *uri = tlx_structure_get_string(action->structure, "uri");
  if (uri == nullptr) return refuse(scenario, action, "no 'uri'");
  g_autoptr(GError) error = nullptr;
  // The message is read without a test, so this relies on the error being set whenever saving
  // fails.
  if (!rvl_timeline_save_to_uri(timeline, uri, nullptr, TRUE, &error)) return refuse(scenario, action, error->message);
  return TLX_QA_EXECUTE_ACTION_OK;
}

// The parameter tables describe the fields for the registry, and an empty entry ends each one.
// Fields marked TRUE are those whose absence the edit refuses. The tables have static storage, so
// pointers to them stay valid after registration.
const TlxQaActionParameter kRemoveLayer[] = {
    {"priority", "The priority of the layer to remove", TRUE, "int", nullptr, nullptr, {}},
    {},
};
// The defaults here are text. The values used when a field is absent are set in add_clip and
// make_clip, so a change in one place needs the other.
const TlxQaActionParameter kAddClip[] = {
    {"name", "The clip's name", FALSE, "string", nullptr, nullptr, {}},
    {"asset-id", "The file (URI or path), or the pattern of a test clip", TRUE, "string", nullptr, nullptr, {}},
    {"type", "RVLUriClip or RVLTestClip", FALSE, "string", nullptr, "RVLUriClip", {}},
    {"layer-priority", "The layer to add it to", FALSE, "int", nullptr, "0", {}},
    {"start", "Where it starts in the timeline, in seconds", FALSE, "double or int", nullptr, "0", {}},
    {"inpoint", "Where it starts in its file, in seconds", FALSE, "double or int", nullptr, "0", {}},
    {"duration", "How long it lasts, in seconds", FALSE, "double or int", nullptr, "the file's, from the in-point",
     {}},
    {},
};
const TlxQaActionParameter kClipName[] = {
    {"clip-name", "The name of the clip", TRUE, "string", nullptr, nullptr, {}},
    {},
};
// No defaults are given, because an absent field keeps the clip's present value.
const TlxQaActionParameter kEditClip[] = {
    {"clip-name", "The name of the clip", TRUE, "string", nullptr, nullptr, {}},
    {"start", "Its new start, in seconds", FALSE, "double or int", nullptr, nullptr, {}},
    {"inpoint", "Its new in-point, in seconds", FALSE, "double or int", nullptr, nullptr, {}},
    {"duration", "Its new duration, in seconds", FALSE, "double or int", nullptr, nullptr, {}},
    {"new-layer-priority", "The layer to move it to", FALSE, "int", nullptr, nullptr, {}},
    {},
};
const TlxQaActionParameter kSerialize[] = {
    {"uri", "Where to save the project", TRUE, "string", nullptr, nullptr, {}},
    {},
};

}  // namespace

// Ties each action name to its edit, wrapped by with_timeline, and to its parameter table. Actions
// that read no fields pass NULL for the table.
void rvl_validate_register_action_types(void) {
  const char *rvl = "rvl";
  // Edits do not wait for preroll: those at the start of a scenario shape
  // the timeline before anything plays.
  tlx_qa_register_action_type("add-layer", rvl, with_timeline<add_layer>, nullptr,
                              "Adds a layer below the others.", 0);
  tlx_qa_register_action_type("remove-layer", rvl, with_timeline<remove_layer>, kRemoveLayer,
                              "Removes a layer and its clips.", 0);
  tlx_qa_register_action_type("add-clip", rvl, with_timeline<add_clip>, kAddClip, "Adds a clip to a layer.", 0);
  tlx_qa_register_action_type("remove-clip", rvl, with_timeline<remove_clip>, kClipName,
                              "Removes a clip from its layer.", 0);
  tlx_qa_register_action_type("edit-clip", rvl, with_timeline<edit_clip>, kEditClip,
                              "Moves, trims or changes the layer of a clip.", 0);
  tlx_qa_register_action_type("commit", rvl, with_timeline<commit>, nullptr,
                              "Makes the edits so far take effect in what plays.", 0);
  tlx_qa_register_action_type("serialize-project", rvl, with_timeline<serialize_project>, kSerialize,
                              "Saves the timeline as a project file.", 0);
}
