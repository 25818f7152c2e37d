// tlx-viewer's player record and the steps its parts share: the program's
// entry (tlx-viewer.cc), the player and its bus reactions
// (tlx-viewer-session.cc), the keys and seeks (tlx-viewer-keys.cc), and
// track switching and plug-in installation (tlx-viewer-tracks.cc).
#pragma once

#include <glib.h>
#include <tlx/tlx.h>

G_BEGIN_DECLS

// The player record, one per run.
typedef struct {
  gchar **uris;
  guint32 num_uris;
  gint32 cur_idx;  // atomic: also moved on by the gapless hand-over on a streaming thread
  TlxElement *playbin;
  int is_playbin3;
  TlxStreamCollection *collection;  // guarded by selection_lock, as are the three ids
  gchar *cur_audio_sid;
  gchar *cur_video_sid;
  gchar *cur_text_sid;
  GMutex selection_lock;
  GMainLoop *loop;
  guint bus_watch;
  guint timeout;
  GList *missing;
  int buffering;
  int is_live;
  int initial_file;
  int desired_state;
  gulong deep_notify_id;
  int gapless;
  int instant_uri;
  int trick_mode;
  double rate;
  double start_position;
  int accurate_seeks;
  int shift;
  // The entry and installer details of the last retry after an installation,
  // so that an installer that reports success in vain is not run for ever.
  gint32 retried_idx;
  gchar *retried_details;
} PlaySession;

// Process-wide options that several parts read.
extern gboolean play_quiet;
extern gboolean play_wait_on_eos;
extern gboolean play_instant_rate_changes;
extern gboolean play_missing_plugin_installation;

extern TlxDebugCategory *play_debug;

void play_print(const gchar *format, ...) G_GNUC_PRINTF(1, 2);

PlaySession *play_create(gchar **uris, const gchar *audio_sink, const gchar *video_sink, gboolean gapless,
                         gboolean instant_uri, gboolean verbose, const gchar *flags_string, gboolean use_playbin3,
                         gdouble initial_volume, gdouble start_position, gboolean no_position,
                         gboolean accurate_seeks);
void play_start_uri(PlaySession *play, const gchar *next_uri);
gboolean play_advance(PlaySession *play);
gboolean play_go_back(PlaySession *play);
gchar *uri_display_name(PlaySession *play, const gchar *uri);
gint play_current_index(PlaySession *play);
void play_quit_at_end_of_list(PlaySession *play);

void keyboard_cb(const gchar *key_input, gpointer user_data);
gboolean play_seek_with_flags(PlaySession *play, gint64 pos, gint mode, gdouble new_rate);
void relative_seek(PlaySession *play, gdouble percent);
void play_adjust_volume(PlaySession *play, gdouble volume_step);

void play_switch_track(PlaySession *play, gint kind, gboolean forward);
gboolean play_install_missing_plugins(PlaySession *play);
// Installs the missing plug-ins and answers whether the current entry should
// be tried again: once per entry and set of installer details.
gboolean play_retry_after_installation(PlaySession *play);

G_END_DECLS
