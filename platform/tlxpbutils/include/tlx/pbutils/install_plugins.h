// Handing installer details to the system's plug-in installer. The kit
// downloads nothing itself: it runs the helper program named by the
// environment variable TLX_INSTALL_PLUGINS_HELPER, which must be an
// absolute path, with any context options ("--desktop-id=ID",
// "--confirm-search") and then each detail as a separate argument, never
// through a shell. The helper's exit status is the result: 0 success, 1
// not found, 2 error, 3 partial success, 4 cancelled by the user.
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

typedef enum {
  TLX_INSTALL_PLUGINS_SUCCESS = 0,
  TLX_INSTALL_PLUGINS_NOT_FOUND = 1,
  TLX_INSTALL_PLUGINS_ERROR = 2,
  TLX_INSTALL_PLUGINS_PARTIAL_SUCCESS = 3,
  TLX_INSTALL_PLUGINS_USER_ABORT = 4,
  TLX_INSTALL_PLUGINS_CRASHED = 100,           // the helper died of a signal
  TLX_INSTALL_PLUGINS_INVALID = 101,           // bad details, or an exit status not listed above
  TLX_INSTALL_PLUGINS_STARTED_OK = 200,        // asynchronous form: the helper runs
  TLX_INSTALL_PLUGINS_INTERNAL_FAILURE = 201,  // the helper could not be started
  TLX_INSTALL_PLUGINS_HELPER_MISSING = 202,    // none configured, not absolute, or not there
  TLX_INSTALL_PLUGINS_INSTALL_IN_PROGRESS = 203,
} TlxInstallPluginsReturn;

#define TLX_TYPE_INSTALL_PLUGINS_RETURN (tlx_install_plugins_return_get_type())
GType tlx_install_plugins_return_get_type(void);
// "success", "not-found", ... (the enumeration's nicks); "(unknown)" otherwise.
const gchar *tlx_install_plugins_return_get_name(TlxInstallPluginsReturn ret);

typedef struct _TlxInstallPluginsContext TlxInstallPluginsContext;
TlxInstallPluginsContext *tlx_install_plugins_context_new(void);
void tlx_install_plugins_context_free(TlxInstallPluginsContext *ctx);
void tlx_install_plugins_context_set_desktop_id(TlxInstallPluginsContext *ctx, const gchar *desktop_id);
void tlx_install_plugins_context_set_confirm_search(TlxInstallPluginsContext *ctx, gboolean confirm_search);

// Runs the helper with the NULL-terminated details and waits for it.
// ctx may be NULL. Only one installation runs at a time in a process.
TlxInstallPluginsReturn tlx_install_plugins_sync(const gchar *const *details, TlxInstallPluginsContext *ctx);

typedef void (*TlxInstallPluginsResultFunc)(TlxInstallPluginsReturn result, gpointer user_data);
// Starts the helper and returns STARTED_OK, or the failure; func is called
// with the result from the main context that was current at the call.
TlxInstallPluginsReturn tlx_install_plugins_async(const gchar *const *details, TlxInstallPluginsContext *ctx,
                                                  TlxInstallPluginsResultFunc func, gpointer user_data);

gboolean tlx_install_plugins_installation_in_progress(void);
// TRUE when a helper is configured and can be run.
gboolean tlx_install_plugins_supported(void);

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxInstallPluginsContext, tlx_install_plugins_context_free)

G_END_DECLS
