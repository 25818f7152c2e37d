// "scripted": a pass-through element for tests. Its "script" is a list of
// actions in structure text, separated by ";", each run at a chosen point:
//
//   tag, at=paused, from=pad, title={"A", "B"}, image=caps
//   error, at=buffer, n=3, text="it broke", debug="details here", details=true
//
// Points ("at"): ready, paused, playing (on the way up), down-paused,
// down-ready, buffer (the n-th buffer, from 1), eos (the end-of-stream
// event). Sources ("from"): element (default), pad, lonely-pad (a pad of no
// element), object (a helper object), none.
//
// Actions: tag (fields are tags; "image" takes caps, nocaps or null),
// toc (depth=N adds a chain of N nested chapters), error, warning, info
// (text, debug, details), buffering (percent, one or a list), progress
// (kind, code, text), request-state (state), clock-lost, latency,
// missing-plugin (name), element and application (structure: its text, a
// structure or a tag list), have-context (type), fail (the state change at
// that point fails; error=true posts an error first), set (property, value:
// text, or a value of any type that converts, a record of another kind
// through its text), notify (property; a write-only one is announced
// without a value), property-notify (property: a change message without a
// value), add-pad (a "sometimes" pad "extra_N" that carries the buffers
// too), interrupt (count: SIGINT to this process). An error at "eos" swallows the
// end-of-stream event.
#include <tlx/tlx.h>

#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

enum {
  kPropZero,
  kPropScript,
  kPropStr,
  kPropNum,
  kPropCaps,
  kPropTags,
  kPropInfo,
  kPropSecret,
};

TlxStaticPadTemplate sink_template = TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);
TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);
TlxStaticPadTemplate extra_template =
    TLX_STATIC_PAD_TEMPLATE("extra_%u", TLX_PAD_SRC, TLX_PAD_SOMETIMES, TLX_STATIC_CAPS_ANY);

// The object that "from=object" messages come from.
struct TlxScriptedHelper {
  TlxObject parent;
};
struct TlxScriptedHelperClass {
  TlxObjectClass parent_class;
};

}  // namespace

G_DEFINE_TYPE(TlxScriptedHelper, tlx_scripted_helper, TLX_TYPE_OBJECT)
static void tlx_scripted_helper_class_init(TlxScriptedHelperClass *) {}
static void tlx_scripted_helper_init(TlxScriptedHelper *) {}

namespace {

struct TlxScripted {
  TlxElement parent;
  TlxPad *sinkpad, *srcpad;  // borrowed
  TlxPad *lonely_pad;        // owned, never added
  TlxObject *helper;         // owned
  TlxCaps *script;           // the actions, one structure each; guarded by the object lock
  gint buffers;              // buffers seen since READY; streaming thread only
  gint extra_pads;           // "extra_%u" pads added so far; guarded by the object lock
  // Properties, guarded by the object lock.
  gchar *str;
  gint num;
  TlxCaps *caps;
  TlxTagList *tags;
  TlxStructure *info;
  gchar *secret;
};
struct TlxScriptedClass {
  TlxElementClass parent_class;
};

TlxScripted *self(gpointer p) { return static_cast<TlxScripted *>(p); }

// The actions of the script for a point (copies, in order).
std::vector<TlxStructure *> actions_at(TlxScripted *s, const char *point, gint n) {
  std::vector<TlxStructure *> found;
  TLX_OBJECT_LOCK(s);
  for (guint i = 0; s->script && i < tlx_caps_get_size(s->script); ++i) {
    TlxStructure *action = tlx_caps_get_structure(s->script, i);
    const gchar *at = tlx_structure_get_string(action, "at");
    gint wanted = 1;
    tlx_structure_get_int(action, "n", &wanted);
    if (g_strcmp0(at ? at : "paused", point) == 0 && (strcmp(point, "buffer") != 0 || wanted == n)) {
      found.push_back(tlx_structure_copy(action));
    }
  }
  TLX_OBJECT_UNLOCK(s);
  return found;
}

TlxObject *source_of(TlxScripted *s, TlxStructure *action) {
  const gchar *from = tlx_structure_get_string(action, "from");
  if (!from || strcmp(from, "element") == 0) return TLX_OBJECT(s);
  if (strcmp(from, "pad") == 0) return TLX_OBJECT(s->srcpad);
  if (strcmp(from, "lonely-pad") == 0) return TLX_OBJECT(s->lonely_pad);
  if (strcmp(from, "object") == 0) return s->helper;
  return nullptr;
}

void post(TlxScripted *s, TlxMessage *message) { tlx_element_post_message(TLX_ELEMENT(s), message); }

// Calls f on each value of the field: the elements of a list, or the value.
template <typename F>
void for_each_value(const GValue *value, F f) {
  if (TLX_VALUE_HOLDS_LIST(value)) {
    for (guint i = 0; i < tlx_value_list_get_size(value); ++i) f(tlx_value_list_get_value(value, i));
  } else if (TLX_VALUE_HOLDS_ARRAY(value)) {
    for (guint i = 0; i < tlx_value_array_get_size(value); ++i) f(tlx_value_array_get_value(value, i));
  } else {
    f(value);
  }
}

TlxSample *image_sample(const gchar *kind) {
  if (g_strcmp0(kind, "null") == 0) return tlx_sample_new(nullptr, nullptr, nullptr, nullptr);
  TlxBuffer *buffer = tlx_buffer_new_allocate(g_strcmp0(kind, "caps") == 0 ? 16 : 10);
  TlxCaps *caps = g_strcmp0(kind, "caps") == 0 ? tlx_caps_from_string("image/png, width=(int)4") : nullptr;
  TlxSample *sample = tlx_sample_new(buffer, caps, nullptr, nullptr);
  tlx_buffer_unref(buffer);
  if (caps) tlx_caps_unref(caps);
  return sample;
}

// Gives *out (uninitialised) the value as the type: a copy, the reading of
// a text, a GLib transformation, or else the reading of the value's own
// text, so that a record written as one kind (a structure) can fill
// another (a tag list, caps) with all its fields. *out is set up either way.
bool convert_value(const GValue *value, GType type, GValue *out) {
  g_value_init(out, type);
  if (G_VALUE_TYPE(value) == type) {
    g_value_copy(value, out);
    return true;
  }
  if (G_VALUE_HOLDS_STRING(value)) {
    const gchar *text = g_value_get_string(value);
    return text && tlx_value_deserialize(out, text);
  }
  if (g_value_type_transformable(G_VALUE_TYPE(value), type)) return g_value_transform(value, out);
  gchar *text = tlx_value_serialize(value);
  bool ok = text && tlx_value_deserialize(out, text);
  g_free(text);
  return ok;
}

void add_tag_value(TlxTagList *list, const gchar *tag, const GValue *value) {
  GType type = tlx_tag_get_type(tag);
  if (type == G_TYPE_INVALID) return;
  GValue converted = G_VALUE_INIT;
  bool ok = true;
  if (tag == std::string("image") || tag == std::string("preview-image")) {
    g_value_init(&converted, type);
    g_value_take_boxed(&converted, image_sample(G_VALUE_HOLDS_STRING(value) ? g_value_get_string(value) : "null"));
  } else {
    ok = convert_value(value, type, &converted);
  }
  if (ok) tlx_tag_list_add_value(list, TLX_TAG_MERGE_APPEND, tag, &converted);
  g_value_unset(&converted);
}

bool is_control_field(const gchar *name) {
  return strcmp(name, "at") == 0 || strcmp(name, "n") == 0 || strcmp(name, "from") == 0;
}

void post_tags(TlxScripted *s, TlxStructure *action) {
  TlxTagList *list = tlx_tag_list_new_empty();
  for (gint i = 0; i < tlx_structure_n_fields(action); ++i) {
    const gchar *name = tlx_structure_nth_field_name(action, i);
    if (is_control_field(name)) continue;
    for_each_value(tlx_structure_get_value(action, name), [&](const GValue *v) { add_tag_value(list, name, v); });
  }
  post(s, tlx_message_new_tag(source_of(s, action), list));
}

TlxTagList *title_tags(const gchar *title) { return tlx_tag_list_new(TLX_TAG_TITLE, title, nullptr); }

// An edition of two chapters; the second holds a chain of depth nested ones.
TlxToc *make_toc(gint depth) {
  TlxToc *toc = tlx_toc_new(TLX_TOC_SCOPE_GLOBAL);
  TlxTocEntry *edition = tlx_toc_entry_new(TLX_TOC_ENTRY_TYPE_EDITION, "edition");
  tlx_toc_entry_set_tags(edition, title_tags("Edition"));
  TlxTocEntry *first = tlx_toc_entry_new(TLX_TOC_ENTRY_TYPE_CHAPTER, "chapter1");
  tlx_toc_entry_set_start_stop_times(first, 0, TLX_SECOND);
  tlx_toc_entry_set_tags(first, title_tags("Chapter 1"));
  TlxTocEntry *second = tlx_toc_entry_new(TLX_TOC_ENTRY_TYPE_CHAPTER, "chapter2");
  tlx_toc_entry_set_start_stop_times(second, TLX_SECOND, -1);
  TlxTocEntry *parent = second;
  for (gint i = 1; i <= depth; ++i) {
    gchar *uid = g_strdup_printf("nested%d", i);
    TlxTocEntry *nested = tlx_toc_entry_new(TLX_TOC_ENTRY_TYPE_CHAPTER, uid);
    g_free(uid);
    if (i == depth) tlx_toc_entry_set_tags(nested, title_tags("Deepest"));
    tlx_toc_entry_append_sub_entry(parent, nested);
    parent = nested;
  }
  tlx_toc_entry_append_sub_entry(edition, first);
  tlx_toc_entry_append_sub_entry(edition, second);
  tlx_toc_append_entry(toc, edition);
  return toc;
}

void post_report(TlxScripted *s, TlxStructure *action, const gchar *kind) {
  const gchar *text = tlx_structure_get_string(action, "text");
  const gchar *debug = tlx_structure_get_string(action, "debug");
  gboolean details = FALSE;
  tlx_structure_get_boolean(action, "details", &details);
  GError *error = g_error_new_literal(TLX_STREAM_ERROR, TLX_STREAM_ERROR_FAILED, text ? text : "scripted failure");
  TlxStructure *extra = details ? tlx_structure_new("details", "reason", G_TYPE_STRING, "scripted", nullptr) : nullptr;
  TlxObject *src = source_of(s, action);
  TlxMessage *message;
  if (strcmp(kind, "error") == 0) {
    message = tlx_message_new_error_with_details(src, error, debug, extra);
  } else if (strcmp(kind, "warning") == 0) {
    message = tlx_message_new_warning_with_details(src, error, debug, extra);
  } else {
    message = tlx_message_new_info_with_details(src, error, debug, extra);
  }
  g_error_free(error);
  post(s, message);
}

gint enum_field(TlxStructure *action, const gchar *field, GType type, gint fallback) {
  const GValue *v = tlx_structure_get_value(action, field);
  if (!v) return fallback;
  if (G_VALUE_HOLDS_INT(v)) return g_value_get_int(v);
  GValue e = G_VALUE_INIT;
  g_value_init(&e, type);
  gint result = fallback;
  if (G_VALUE_HOLDS_STRING(v) && tlx_value_deserialize(&e, g_value_get_string(v))) result = g_value_get_enum(&e);
  g_value_unset(&e);
  return result;
}

// The "structure" field as a structure: its text, a structure, or a
// record with a structure's text (a tag list); else an empty one.
TlxStructure *structure_field(TlxStructure *action, const gchar *fallback) {
  const GValue *value = tlx_structure_get_value(action, "structure");
  TlxStructure *s = nullptr;
  GValue converted = G_VALUE_INIT;
  if (value && convert_value(value, TLX_TYPE_STRUCTURE, &converted)) {
    s = static_cast<TlxStructure *>(g_value_dup_boxed(&converted));
  }
  if (G_IS_VALUE(&converted)) g_value_unset(&converted);
  return s ? s : tlx_structure_new_empty(fallback);
}

void set_own_property(TlxScripted *s, TlxStructure *action) {
  const gchar *name = tlx_structure_get_string(action, "property");
  const GValue *value = tlx_structure_get_value(action, "value");
  GParamSpec *pspec = name ? g_object_class_find_property(G_OBJECT_GET_CLASS(s), name) : nullptr;
  if (!pspec || !value) return;
  GValue converted = G_VALUE_INIT;
  if (convert_value(value, pspec->value_type, &converted)) g_object_set_property(G_OBJECT(s), name, &converted);
  g_value_unset(&converted);
}

// GLib announces no change of a property it cannot read, so a write-only
// one is announced here as the object base does for the others: "notify"
// on the element, then "deep-notify" on it and each of its ancestors. A
// property-change watch then reports it without a value.
void announce_unreadable_change(TlxScripted *s, GParamSpec *pspec) {
  gchar *notify = g_strdup_printf("notify::%s", pspec->name);
  gchar *deep_notify = g_strdup_printf("deep-notify::%s", pspec->name);
  g_signal_emit_by_name(s, notify, pspec);
  TlxObject *current = TLX_OBJECT(tlx_object_ref(s));
  while (current) {
    g_signal_emit_by_name(current, deep_notify, TLX_OBJECT(s), pspec);
    TlxObject *parent = tlx_object_get_parent(current);
    tlx_object_unref(current);
    current = parent;
  }
  g_free(deep_notify);
  g_free(notify);
}

void notify_property(TlxScripted *s, TlxStructure *action) {
  const gchar *name = tlx_structure_get_string(action, "property");
  GParamSpec *pspec = name ? g_object_class_find_property(G_OBJECT_GET_CLASS(s), name) : nullptr;
  if (!pspec) return;
  if (pspec->flags & G_PARAM_READABLE) {
    g_object_notify_by_pspec(G_OBJECT(s), pspec);
  } else {
    announce_unreadable_change(s, pspec);
  }
}

void interrupt_process(TlxStructure *action) {
  gint count = 1;
  tlx_structure_get_int(action, "count", &count);
  for (gint i = 0; i < count; ++i) kill(getpid(), SIGINT);
}

// Runs one action. FALSE when it is "fail".
bool run_action(TlxScripted *s, TlxStructure *action) {
  const gchar *name = tlx_structure_get_name(action);
  TlxObject *src = source_of(s, action);
  if (strcmp(name, "tag") == 0) {
    post_tags(s, action);
  } else if (strcmp(name, "toc") == 0) {
    gint depth = 0;
    tlx_structure_get_int(action, "depth", &depth);
    TlxToc *toc = make_toc(depth);
    post(s, tlx_message_new_toc(src, toc, FALSE));
    tlx_toc_unref(toc);
  } else if (strcmp(name, "error") == 0 || strcmp(name, "warning") == 0 || strcmp(name, "info") == 0) {
    post_report(s, action, name);
  } else if (strcmp(name, "buffering") == 0) {
    const GValue *percent = tlx_structure_get_value(action, "percent");
    if (percent) {
      for_each_value(percent, [&](const GValue *v) {
        if (G_VALUE_HOLDS_INT(v)) post(s, tlx_message_new_buffering(src, g_value_get_int(v)));
      });
    }
  } else if (strcmp(name, "progress") == 0) {
    const gchar *code = tlx_structure_get_string(action, "code");
    const gchar *text = tlx_structure_get_string(action, "text");
    auto kind = static_cast<TlxProgressType>(enum_field(action, "kind", TLX_TYPE_PROGRESS_TYPE, 0));
    post(s, tlx_message_new_progress(src, kind, code ? code : "scripted", text ? text : "working"));
  } else if (strcmp(name, "request-state") == 0) {
    auto state = static_cast<TlxState>(enum_field(action, "state", TLX_TYPE_STATE, TLX_STATE_PAUSED));
    post(s, tlx_message_new_request_state(src, state));
  } else if (strcmp(name, "clock-lost") == 0) {
    TlxClock *clock = tlx_element_get_clock(TLX_ELEMENT(s));
    post(s, tlx_message_new_clock_lost(src, clock));
    if (clock) tlx_object_unref(clock);
  } else if (strcmp(name, "latency") == 0) {
    post(s, tlx_message_new_latency(src));
  } else if (strcmp(name, "missing-plugin") == 0) {
    TlxStructure *structure = tlx_structure_new_empty("missing-plugin");
    if (const gchar *missing = tlx_structure_get_string(action, "name")) {
      tlx_structure_set(structure, "name", G_TYPE_STRING, missing, nullptr);
    }
    post(s, tlx_message_new_element(src, structure));
  } else if (strcmp(name, "element") == 0) {
    post(s, tlx_message_new_element(src, structure_field(action, "scripted")));
  } else if (strcmp(name, "application") == 0) {
    post(s, tlx_message_new_application(src, structure_field(action, "scripted")));
  } else if (strcmp(name, "have-context") == 0) {
    const gchar *type = tlx_structure_get_string(action, "type");
    TlxContext *context = tlx_context_new(type ? type : "scripted.context", FALSE);
    tlx_structure_set(tlx_context_writable_structure(context), "value", G_TYPE_INT, 42, nullptr);
    post(s, tlx_message_new_have_context(src, context));
  } else if (strcmp(name, "fail") == 0) {
    gboolean error = FALSE;
    tlx_structure_get_boolean(action, "error", &error);
    if (error) {
      TLX_ELEMENT_ERROR(s, CORE, STATE_CHANGE, ("scripted state change failure"), (NULL));
    }
    return false;
  } else if (strcmp(name, "set") == 0) {
    set_own_property(s, action);
  } else if (strcmp(name, "notify") == 0) {
    notify_property(s, action);
  } else if (strcmp(name, "property-notify") == 0) {
    const gchar *property = tlx_structure_get_string(action, "property");
    post(s, tlx_message_new_property_notify(src, property ? property : "unnamed", nullptr));
  } else if (strcmp(name, "add-pad") == 0) {
    TLX_OBJECT_LOCK(s);
    gint number = s->extra_pads++;
    TLX_OBJECT_UNLOCK(s);
    gchar *pad_name = g_strdup_printf("extra_%d", number);
    tlx_element_add_pad(TLX_ELEMENT(s), tlx_pad_new_from_static_template(&extra_template, pad_name));
    g_free(pad_name);
  } else if (strcmp(name, "interrupt") == 0) {
    interrupt_process(action);
  }
  return true;
}

// Runs the point's actions; FALSE when one of them is "fail". *had_error
// (optional) tells whether one posted an error.
bool run_point(TlxScripted *s, const char *point, gint n = 0, bool *had_error = nullptr) {
  bool ok = true;
  for (TlxStructure *action : actions_at(s, point, n)) {
    if (had_error && tlx_structure_has_name(action, "error")) *had_error = true;
    ok = run_action(s, action) && ok;
    tlx_structure_free(action);
  }
  return ok;
}

// Buffers go out of "src" and of every added pad that is linked.
TlxFlowReturn scripted_chain(TlxPad *, TlxObject *parent, TlxBuffer *buffer) {
  TlxScripted *s = self(parent);
  gint n = ++s->buffers;
  run_point(s, "buffer", n);
  TLX_OBJECT_LOCK(s);
  GList *extra = nullptr;
  for (GList *l = TLX_ELEMENT(s)->srcpads; l; l = l->next) {
    if (l->data != s->srcpad) extra = g_list_prepend(extra, tlx_object_ref(l->data));
  }
  TLX_OBJECT_UNLOCK(s);
  for (GList *l = extra; l; l = l->next) tlx_pad_push(TLX_PAD(l->data), tlx_buffer_ref(buffer));
  g_list_free_full(extra, tlx_object_unref);
  return tlx_pad_push(s->srcpad, buffer);
}

gboolean scripted_sink_event(TlxPad *pad, TlxObject *parent, TlxEvent *event) {
  TlxScripted *s = self(parent);
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_EOS) {
    bool had_error = false;
    run_point(s, "eos", 0, &had_error);
    if (had_error) {
      tlx_event_unref(event);
      return TRUE;
    }
  }
  return tlx_pad_event_default(pad, parent, event);
}

const char *point_of(TlxStateChange transition) {
  switch (transition) {
    case TLX_STATE_CHANGE_NULL_TO_READY: return "ready";
    case TLX_STATE_CHANGE_READY_TO_PAUSED: return "paused";
    case TLX_STATE_CHANGE_PAUSED_TO_PLAYING: return "playing";
    case TLX_STATE_CHANGE_PLAYING_TO_PAUSED: return "down-paused";
    case TLX_STATE_CHANGE_PAUSED_TO_READY: return "down-ready";
    default: return "down-null";
  }
}

TlxStateChangeReturn scripted_change_state(TlxElement *element, TlxStateChange transition) {
  TlxScripted *s = self(element);
  if (transition == TLX_STATE_CHANGE_READY_TO_PAUSED) s->buffers = 0;
  TlxStateChangeReturn ret = TLX_ELEMENT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(element)))
                                 ->change_state(element, transition);
  if (ret == TLX_STATE_CHANGE_FAILURE) return ret;
  return run_point(s, point_of(transition)) ? ret : TLX_STATE_CHANGE_FAILURE;
}

}  // namespace

G_DEFINE_TYPE(TlxScripted, tlx_scripted, TLX_TYPE_ELEMENT)

static void tlx_scripted_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  TlxScripted *s = self(object);
  TLX_OBJECT_LOCK(s);
  switch (prop_id) {
    case kPropScript: {
      TlxCaps *old = s->script;
      const gchar *text = g_value_get_string(value);
      s->script = text ? tlx_caps_from_string(text) : nullptr;
      if (old) tlx_caps_unref(old);
      break;
    }
    case kPropStr:
      g_free(s->str);
      s->str = g_value_dup_string(value);
      break;
    case kPropNum: s->num = g_value_get_int(value); break;
    case kPropCaps:
      if (s->caps) tlx_caps_unref(s->caps);
      s->caps = static_cast<TlxCaps *>(g_value_dup_boxed(value));
      break;
    case kPropTags:
      if (s->tags) tlx_tag_list_unref(s->tags);
      s->tags = static_cast<TlxTagList *>(g_value_dup_boxed(value));
      break;
    case kPropInfo:
      if (s->info) tlx_structure_free(s->info);
      s->info = static_cast<TlxStructure *>(g_value_dup_boxed(value));
      break;
    case kPropSecret:
      g_free(s->secret);
      s->secret = g_value_dup_string(value);
      break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  TLX_OBJECT_UNLOCK(s);
}

static void tlx_scripted_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  TlxScripted *s = self(object);
  TLX_OBJECT_LOCK(s);
  switch (prop_id) {
    case kPropScript: g_value_take_string(value, s->script ? tlx_caps_to_string(s->script) : nullptr); break;
    case kPropStr: g_value_set_string(value, s->str); break;
    case kPropNum: g_value_set_int(value, s->num); break;
    case kPropCaps: g_value_set_boxed(value, s->caps); break;
    case kPropTags: g_value_set_boxed(value, s->tags); break;
    case kPropInfo: g_value_set_boxed(value, s->info); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  TLX_OBJECT_UNLOCK(s);
}

static void tlx_scripted_finalize(GObject *object) {
  TlxScripted *s = self(object);
  if (s->script) tlx_caps_unref(s->script);
  if (s->caps) tlx_caps_unref(s->caps);
  if (s->tags) tlx_tag_list_unref(s->tags);
  if (s->info) tlx_structure_free(s->info);
  g_free(s->str);
  g_free(s->secret);
  tlx_object_unref(s->lonely_pad);
  tlx_object_unref(s->helper);
  G_OBJECT_CLASS(tlx_scripted_parent_class)->finalize(object);
}

static void tlx_scripted_class_init(TlxScriptedClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_scripted_set_property;
  gobject_class->get_property = tlx_scripted_get_property;
  gobject_class->finalize = tlx_scripted_finalize;
  auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(gobject_class, kPropScript,
                                  g_param_spec_string("script", "Script", "The actions to take", nullptr, rw));
  g_object_class_install_property(gobject_class, kPropStr,
                                  g_param_spec_string("str", "String", "A string property", nullptr, rw));
  g_object_class_install_property(gobject_class, kPropNum,
                                  g_param_spec_int("num", "Number", "An int property", G_MININT, G_MAXINT, 0, rw));
  g_object_class_install_property(gobject_class, kPropCaps,
                                  g_param_spec_boxed("caps", "Caps", "A caps property", TLX_TYPE_CAPS, rw));
  g_object_class_install_property(gobject_class, kPropTags,
                                  g_param_spec_boxed("tags", "Tags", "A tag list property", TLX_TYPE_TAG_LIST, rw));
  g_object_class_install_property(gobject_class, kPropInfo,
                                  g_param_spec_boxed("info", "Info", "A structure property", TLX_TYPE_STRUCTURE, rw));
  g_object_class_install_property(
      gobject_class, kPropSecret,
      g_param_spec_string("secret", "Secret", "A write-only property", nullptr,
                          static_cast<GParamFlags>(G_PARAM_WRITABLE | G_PARAM_STATIC_STRINGS)));
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  element_class->change_state = scripted_change_state;
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_add_static_pad_template(element_class, &extra_template);
  tlx_element_class_set_metadata(element_class, "Scripted element", "Testing",
                                 "Posts messages and changes state as its script says", "The Telixa developers");
}

static void tlx_scripted_init(TlxScripted *s) {
  s->sinkpad = tlx_pad_new_from_static_template(&sink_template, "sink");
  tlx_pad_set_chain_function(s->sinkpad, scripted_chain);
  tlx_pad_set_event_function(s->sinkpad, scripted_sink_event);
  tlx_element_add_pad(TLX_ELEMENT(s), s->sinkpad);
  s->srcpad = tlx_pad_new_from_static_template(&src_template, "src");
  tlx_element_add_pad(TLX_ELEMENT(s), s->srcpad);
  s->lonely_pad = TLX_PAD(tlx_object_ref_sink(tlx_pad_new("lonely", TLX_PAD_SRC)));
  s->helper = TLX_OBJECT(tlx_object_ref_sink(g_object_new(tlx_scripted_helper_get_type(), "name", "helper", nullptr)));
}

static gboolean plugin_init(TlxPlugin *plugin) {
  return tlx_element_register(plugin, "scripted", TLX_RANK_NONE, tlx_scripted_get_type());
}

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "scripted", "Scripted element for tests", plugin_init,
                  "1.28.8", "LGPL", "telixa", "Telixa source release", "https://telixa.example.org/")
