// tlx-viewer's track switching (through the stream collection with
// "playbin3", through the track properties with "playbin") and the
// installation of plug-ins the framework reported missing.
#include <glib/gi18n-lib.h>
#include <tlx/pbutils/pbutils.h>
#include <tlx/tag/tag.h>
#include <tlx/stream.h>
#include <tlx/tlx.h>

#include <cstring>

#include "owners.h"
#include "tlx-viewer.h"

namespace {

// One row carries what both playback modes need for a kind: the collection path of playbin3 uses
// stream_type, while the path of playbin uses flags_bit, the two property names and tags_signal.
// The strings are literals and are never freed.
struct TrackKind {
  const gchar *word;
  guint stream_type;
  guint flags_bit;
  const gchar *count_property;
  const gchar *current_property;
  const gchar *tags_signal;
};

// By kind: 1 audio, 2 video, 3 subtitle.
constexpr TrackKind kKinds[] = {
    {"audio", TLX_STREAM_TYPE_AUDIO, 2, "n-audio", "current-audio", "get-audio-tags"},
    {"video", TLX_STREAM_TYPE_VIDEO, 1, "n-video", "current-video", "get-video-tags"},
    {"subtitle", TLX_STREAM_TYPE_TEXT, 4, "n-text", "current-text", "get-text-tags"},
};
constexpr gint kVideo = 2;

// kind must be 1 to 3. It is not checked, and the 0 that kind_of_stream can return would index
// before the table.
const TrackKind &kind_of(gint kind) { return kKinds[kind - 1]; }

// The kind of a stream (1 to 3), 0 when it is none of them.
gint kind_of_stream(TlxStream *stream) {
  const TlxStreamType type = tlx_stream_get_stream_type(stream);
  if (type & TLX_STREAM_TYPE_AUDIO) return 1;
  if (type & TLX_STREAM_TYPE_VIDEO) return 2;
  if (type & TLX_STREAM_TYPE_TEXT) return 3;
  return 0;
}

const gchar *selected_id(PlaySession *play, gint kind) {
  switch (kind) {
    case 1: return play->cur_audio_sid;
    case 2: return play->cur_video_sid;
    default: return play->cur_text_sid;
  }
}

// Counts the collection's streams of the kind and finds the position of the
// selected one among them (-1 when none is). Called with selection_lock held.
void count_collection(PlaySession *play, gint kind, gint *n, gint *cur) {
  gint counts[4] = {0, 0, 0, 0};
  gint positions[4] = {-1, -1, -1, -1};
  const guint size = tlx_stream_collection_get_size(play->collection);
  for (guint i = 0; i < size; ++i) {
    TlxStream *stream = tlx_stream_collection_get_stream(play->collection, i);
    if (stream == nullptr) continue;
    const gint stream_kind = kind_of_stream(stream);
    const gchar *id = tlx_stream_get_stream_id(stream);
    if (stream_kind == 0) {
      play_print("Unknown stream type with stream-id %s", id);
      continue;
    }
    // The position is taken before the count goes up. For the streams audio a, video v, audio b
    // with b selected, counts[1] is 1 when b comes, so audio ends with n = 2 and cur = 1.
    if (g_strcmp0(id, selected_id(play, stream_kind)) == 0) positions[stream_kind] = counts[stream_kind];
    ++counts[stream_kind];
  }
  *n = counts[kind];
  *cur = positions[kind];
}

// A select-streams event names the complete selection, so the ids of the other two kinds have to
// be sent again; left out, those streams would be switched off.
GList *other_selected_ids(PlaySession *play, gint kind) {
  GList *ids = nullptr;
  for (gint other = 1; other <= 3; ++other) {
    if (other != kind && selected_id(play, other) != nullptr) ids = g_list_append(ids, g_strdup(selected_id(play, other)));
  }
  return ids;
}

// For cur below n the result is 0 to n, where n, one past the last track, makes play_switch_track
// switch the kind off, or go to index 0 for video. With n = 3, forward from 2 gives (2 + 1) % 4 =
// 3, and backward from 2 gives 1.
gint next_index(PlaySession *play, const TrackKind &kind, gboolean forward, gint cur, gint n, guint flags) {
  if (!forward) return cur <= 0 ? n : cur - 1;
  // With playbin3 an unselected kind shows as cur = -1; with playbin the flag bit decides,
  // whatever the current property says.
  const gboolean none_selected = play->is_playbin3 ? cur < 0 : (flags & kind.flags_bit) == 0;
  return none_selected ? 0 : (cur + 1) % (n + 1);
}

// The stream at the kind position index: its id goes on the list, its tags come back.
TlxTagList *select_in_collection(PlaySession *play, const TrackKind &kind, gint index, gint n, GList **ids) {
  gint position = 0;
  const guint size = tlx_stream_collection_get_size(play->collection);
  for (guint i = 0; i < size; ++i) {
    TlxStream *stream = tlx_stream_collection_get_stream(play->collection, i);
    if (stream == nullptr || (tlx_stream_get_stream_type(stream) & kind.stream_type) == 0) continue;
    if (position++ == index) {
      *ids = g_list_append(*ids, g_strdup(tlx_stream_get_stream_id(stream)));
      return tlx_stream_get_tags(stream);
    }
  }
  play_print("Collection has no stream for track %d of %d.\n", index + 1, n);
  return nullptr;
}

TlxTagList *select_in_playbin(PlaySession *play, gint kind_number, const TrackKind &kind, gint index, guint flags) {
  // Switching a kind off clears its bit, so choosing a track must set the bit again, or the new
  // track would stay off.
  if ((flags & kind.flags_bit) == 0 && kind_number != kVideo) {
    g_object_set(play->playbin, "flags", flags | kind.flags_bit, nullptr);
  }
  TlxTagList *tags = nullptr;
  g_signal_emit_by_name(play->playbin, kind.tags_signal, index, &tags);
  return tags;
}

void print_switch(const TrackKind &kind, gint index, gint n, const TlxTagList *tags) {
  g_autofree gchar *name = nullptr;
  if (tags != nullptr) {
    g_autofree gchar *code = nullptr;
    // The language-name tag is tried when there is no code. A code without a known name leaves
    // name null, and the shorter line is printed.
    if (tlx_tag_list_get_string(tags, TLX_TAG_LANGUAGE_CODE, &code)) {
      name = g_strdup(tlx_tag_get_language_name(code));
    } else {
      tlx_tag_list_get_string(tags, "language-name", &name);
    }
  }
  if (name != nullptr) {
    play_print("Switching to %s track %d of %d (%s).\n", kind.word, index + 1, n, name);
  } else {
    play_print("Switching to %s track %d of %d.\n", kind.word, index + 1, n);
  }
}

void send_selection(PlaySession *play, GList *ids) {
  // The list is empty when this kind is being switched off and no other kind is selected. No event
  // goes out then, so the selection stays as it is.
  if (ids == nullptr) {
    play_print("Can't disable all streams !\n");
    return;
  }
  tlx_element_send_event(play->playbin, tlx_event_new_select_streams(ids));
}

const gchar *result_text(TlxInstallPluginsReturn result) {
  switch (static_cast<int>(result)) {
    case 0: return _("All missing plugins could be installed.");
    case 3: return _("Some missing plugins could be installed.");
    case 1: return _("The missing plugins could not be found in the available package repositories.");
    case 2: return _("An error occurred during plugin installation.");
    case 4: return _("Plugin installation was cancelled by the user.");
    case 100:
    case 101:
    case 201: return _("Something went wrong when trying to invoke the missing plugin installer.");
    case 202: return _("This system does not have a missing plugin handler installed.");
    default: return nullptr;
  }
}

// The installer details of the missing list, each once, sorted; joined by
// a line feed, as the key of one set of details.
gchar *missing_details_key(PlaySession *play) {
  g_autoptr(GPtrArray) details = g_ptr_array_new_with_free_func(g_free);
  for (GList *l = play->missing; l != nullptr; l = l->next) {
    g_ptr_array_add(details, tlx_missing_plugin_message_get_installer_detail(static_cast<TlxMessage *>(l->data)));
  }
  // Sorting makes the key independent of the order in which the messages came. The comparator gets
  // pointers to the array's elements, hence the extra dereference.
  g_ptr_array_sort(details, [](gconstpointer a, gconstpointer b) {
    return g_strcmp0(*static_cast<const gchar *const *>(a), *static_cast<const gchar *const *>(b));
  });
  // g_strjoinv needs the closing null. It is added after the sort because g_strcmp0 puts null
  // before any string, which would move it to the front and cut the key to nothing.
  g_ptr_array_add(details, nullptr);
  return g_strjoinv("\n", reinterpret_cast<gchar **>(details->pdata));
}

}  // namespace

// Works out count, current track and new index under selection_lock, then applies the choice after
// the unlock. With playbin3 that is an event with the full list of stream ids, with playbin a
// write to the kind's current property.
void play_switch_track(PlaySession *play, gint kind_number, gboolean forward) {
  const TrackKind &kind = kind_of(kind_number);
  g_auto(StringList) ids = nullptr;
  gint n = 0;
  gint cur = -1;
  guint flags = 0;
  g_mutex_lock(&play->selection_lock);
  if (play->is_playbin3) {
    if (play->collection == nullptr) {
      play_print("No stream-collection\n");
      g_mutex_unlock(&play->selection_lock);
      return;
    }
    count_collection(play, kind_number, &n, &cur);
    ids = other_selected_ids(play, kind_number);
  } else {
    g_object_get(play->playbin, kind.current_property, &cur, kind.count_property, &n, "flags", &flags, nullptr);
  }
  if (n < 1) {
    play_print("No %s tracks.\n", kind.word);
    g_mutex_unlock(&play->selection_lock);
    return;
  }
  gint index = next_index(play, kind, forward, cur, n, flags);
  if (index >= n) {
    if (kind_number == kVideo) {
      index = 0;
    } else {
      // With playbin3, -1 skips the selection below, so ids holds the other kinds alone; sending
      // that list is what switches this kind off.
      index = -1;
      play_print("Disabling %s.           \n", kind.word);
      if (!play->is_playbin3 && (flags & kind.flags_bit)) {
        g_object_set(play->playbin, "flags", flags & ~kind.flags_bit, nullptr);
      }
    }
  }
  if (index >= 0) {
    g_autoptr(TlxTagList) tags = play->is_playbin3 ? select_in_collection(play, kind, index, n, &ids)
                                                   : select_in_playbin(play, kind_number, kind, index, flags);
    print_switch(kind, index, n, tags);
  }
  g_mutex_unlock(&play->selection_lock);
  if (play->is_playbin3) {
    send_selection(play, ids);
  } else {
    g_object_set(play->playbin, kind.current_property, index, nullptr);
  }
}

// Hands the details to the installer and empties play->missing on the way, whatever the
// installer's result. When installation is disabled the list is left as it was.
gboolean play_install_missing_plugins(PlaySession *play) {
  if (play->missing == nullptr) return FALSE;
  if (!play_missing_plugin_installation) {
    play_print(_("Missing plugin installation was disabled via command line options."));
    return FALSE;
  }
  const guint length = g_list_length(play->missing);
  // Zero-filled with one slot to spare, so the array is null-terminated after every addition and
  // g_strv_contains can search it while it fills. Duplicates just leave null slots at the end.
  g_auto(GStrv) details = g_new0(gchar *, length + 1);
  guint count = 0;
  while (play->missing != nullptr) {
    // The list's reference, released once its link is gone.
    g_autoptr(TlxMessage) msg = static_cast<TlxMessage *>(play->missing->data);
    g_autofree gchar *detail = tlx_missing_plugin_message_get_installer_detail(msg);
    if (!g_strv_contains(details, detail)) {
      TLX_CAT_INFO_OBJECT(play_debug, nullptr, "Installing: %s", detail);
      details[count++] = g_steal_pointer(&detail);
    }
    play->missing = g_list_delete_link(play->missing, play->missing);
  }
  const TlxInstallPluginsReturn result = tlx_install_plugins_sync(details, nullptr);
  const gchar *text = result_text(result);
  if (text != nullptr) tlx_println("%s", text);
  if (result != 0 && result != 3) return FALSE;
  tlx_println("%s", _("Updating plugin registry for newly installed plugins.."));
  if (!tlx_update_registry()) {
    tlx_println("%s", _("Error updating plugin registry."));
    return FALSE;
  }
  return TRUE;
}

gboolean play_retry_after_installation(PlaySession *play) {
  // Built before the installation, which empties the list that the key is made from.
  g_autofree gchar *key = missing_details_key(play);
  const gint idx = play_current_index(play);
  // Installed once already and still missing: move on.
  if (idx == play->retried_idx && g_strcmp0(key, play->retried_details) == 0) return FALSE;
  if (!play_install_missing_plugins(play)) return FALSE;
  // Stored after a successful installation alone, so a failed one does not block a later try. If A
  // was installed for item 4, A missing there again gives FALSE, while B missing there starts
  // another installation.
  play->retried_idx = idx;
  g_free(play->retried_details);
  play->retried_details = g_steal_pointer(&key);
  return TRUE;
}
