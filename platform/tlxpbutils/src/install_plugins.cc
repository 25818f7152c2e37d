// Running the plug-in installer helper (see install_plugins.h). The helper
// comes only from an absolute configured path and gets each detail as its
// own argument; details are checked first, as they come from media files.
#include <tlx/pbutils/install_plugins.h>

#include <tlx/pbutils/missing_plugins.h>

#include <atomic>
#include <string>
#include <vector>

struct _TlxInstallPluginsContext {
  gchar *desktop_id;  // owned or NULL
  // Only adds "--confirm-search" to the helper's arguments; the asking itself is up to the helper.
  gboolean confirm_search;
};

namespace {

// Looked up again on each call, so a change of the environment counts from the next request on.
constexpr char kHelperVariable[] = "TLX_INSTALL_PLUGINS_HELPER";

// One mark for the whole process, shared by the blocking and the asynchronous form.
std::atomic<bool> installing{false};

// Marks an installation as running for as long as it lives; ok() is false
// when another one already was.
class InstallSlot {
 public:
  // The exchange sets the mark and returns its old value in one step, so of two threads arriving
  // together just one sees false and gets the slot.
  InstallSlot() : ok_(!installing.exchange(true)) {}
  ~InstallSlot() {
    // A refused slot must leave the mark alone, since it belongs to the installation already
    // running.
    if (ok_ && !handed_over_) installing = false;
  }
  // A copy would clear the mark a second time, possibly during somebody else's installation.
  InstallSlot(const InstallSlot &) = delete;
  InstallSlot &operator=(const InstallSlot &) = delete;
  bool ok() const { return ok_; }
  // The asynchronous form clears the mark when the helper ends.
  void hand_over() { handed_over_ = true; }

 private:
  bool ok_;
  bool handed_over_ = false;
};

// The configured helper, or "" when there is none that may be run.
std::string helper_path() {
  const char *path = g_getenv(kHelperVariable);
  if (!path || !g_path_is_absolute(path)) return {};
  // Both tests are needed: a directory usually has its execute bit set and would pass the second
  // one alone.
  if (!g_file_test(path, G_FILE_TEST_IS_REGULAR) || !g_file_test(path, G_FILE_TEST_IS_EXECUTABLE)) return {};
  return path;
}

// The array ends with NULL. A missing or empty array is refused, and one bad detail refuses the
// whole request, so the helper never gets part of a list.
bool details_valid(const gchar *const *details) {
  if (!details || !details[0]) return false;
  for (const gchar *const *d = details; *d; ++d) {
    if (!tlx_installer_detail_is_valid(*d)) return false;
  }
  return true;
}

// The helper's argument vector: the helper, the context options, the details.
std::vector<std::string> helper_arguments(const std::string &helper, const gchar *const *details,
                                          const TlxInstallPluginsContext *ctx) {
  std::vector<std::string> args{helper};
  // Joined with "=" into one argument, so an id with blanks or a leading "-" still can't be read
  // as a separate option.
  if (ctx && ctx->desktop_id) args.push_back(std::string("--desktop-id=") + ctx->desktop_id);
  if (ctx && ctx->confirm_search) args.emplace_back("--confirm-search");
  for (const gchar *const *d = details; *d; ++d) args.emplace_back(*d);
  return args;
}

// The pointers lead into the strings of args, so args must neither change nor go away before the
// helper is spawned. The closing nullptr is the end mark that the spawn functions look for.
std::vector<char *> argv_of(std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// The helper's wait status as a result.
TlxInstallPluginsReturn result_of(gint wait_status) {
  g_autoptr(GError) error = nullptr;
  // True only for a normal exit with status 0.
  if (g_spawn_check_wait_status(wait_status, &error)) return TLX_INSTALL_PLUGINS_SUCCESS;
  // GLib uses this domain when the process exited by itself with a nonzero status, and then puts
  // that status into the code. Another domain means it ended otherwise, such as by a signal.
  if (error->domain != G_SPAWN_EXIT_ERROR) return TLX_INSTALL_PLUGINS_CRASHED;
  // The exit status is read as a value of the result enum, but only these four are accepted. A
  // helper therefore can't claim results that belong to this library, such as "started-ok"; such a
  // status becomes INVALID.
  switch (error->code) {
    case TLX_INSTALL_PLUGINS_NOT_FOUND:
    case TLX_INSTALL_PLUGINS_ERROR:
    case TLX_INSTALL_PLUGINS_PARTIAL_SUCCESS:
    case TLX_INSTALL_PLUGINS_USER_ABORT:
      return static_cast<TlxInstallPluginsReturn>(error->code);
    default:
      return TLX_INSTALL_PLUGINS_INVALID;
  }
}

// What must hold before a helper is started; SUCCESS when it may be.
TlxInstallPluginsReturn check_request(const gchar *const *details, const InstallSlot &slot,
                                      const std::string &helper) {
  // The order decides which answer wins: during a running installation the caller hears
  // IN_PROGRESS even if the details are bad or the helper is gone.
  if (!slot.ok()) return TLX_INSTALL_PLUGINS_INSTALL_IN_PROGRESS;
  if (!details_valid(details)) return TLX_INSTALL_PLUGINS_INVALID;
  if (helper.empty()) return TLX_INSTALL_PLUGINS_HELPER_MISSING;
  return TLX_INSTALL_PLUGINS_SUCCESS;
}

// Carries the caller's function from the start to on_helper_exit, which frees it.
struct AsyncCall {
  TlxInstallPluginsResultFunc func;
  gpointer user_data;
};

void on_helper_exit(GPid pid, gint wait_status, gpointer data) {
  auto *call = static_cast<AsyncCall *>(data);
  // Needed on platforms where a GPid is a handle; on Unix it does nothing.
  g_spawn_close_pid(pid);
  // Cleared before the callback runs, so that the callback may start the next installation itself.
  installing = false;
  call->func(result_of(wait_status), call->user_data);
  g_free(call);
}

}  // namespace

GType tlx_install_plugins_return_get_type(void) {
  static gsize id = 0;
  // Static because the type system keeps the pointer to this table instead of copying it. The row
  // of zeros ends it.
  static const GEnumValue values[] = {
      {TLX_INSTALL_PLUGINS_SUCCESS, "TLX_INSTALL_PLUGINS_SUCCESS", "success"},
      {TLX_INSTALL_PLUGINS_NOT_FOUND, "TLX_INSTALL_PLUGINS_NOT_FOUND", "not-found"},
      {TLX_INSTALL_PLUGINS_ERROR, "TLX_INSTALL_PLUGINS_ERROR", "error"},
      {TLX_INSTALL_PLUGINS_PARTIAL_SUCCESS, "TLX_INSTALL_PLUGINS_PARTIAL_SUCCESS", "partial-success"},
      {TLX_INSTALL_PLUGINS_USER_ABORT, "TLX_INSTALL_PLUGINS_USER_ABORT", "user-abort"},
      {TLX_INSTALL_PLUGINS_CRASHED, "TLX_INSTALL_PLUGINS_CRASHED", "crashed"},
      {TLX_INSTALL_PLUGINS_INVALID, "TLX_INSTALL_PLUGINS_INVALID", "invalid"},
      {TLX_INSTALL_PLUGINS_STARTED_OK, "TLX_INSTALL_PLUGINS_STARTED_OK", "started-ok"},
      {TLX_INSTALL_PLUGINS_INTERNAL_FAILURE, "TLX_INSTALL_PLUGINS_INTERNAL_FAILURE", "internal-failure"},
      {TLX_INSTALL_PLUGINS_HELPER_MISSING, "TLX_INSTALL_PLUGINS_HELPER_MISSING", "helper-missing"},
      {TLX_INSTALL_PLUGINS_INSTALL_IN_PROGRESS, "TLX_INSTALL_PLUGINS_INSTALL_IN_PROGRESS", "install-in-progress"},
      {0, nullptr, nullptr}};
  // The once guard makes concurrent first calls register the type a single time; later calls
  // return the stored id.
  if (g_once_init_enter(&id)) g_once_init_leave(&id, g_enum_register_static("TlxInstallPluginsReturn", values));
  return id;
}

const gchar *tlx_install_plugins_return_get_name(TlxInstallPluginsReturn ret) {
  auto *klass = static_cast<GEnumClass *>(g_type_class_ref(TLX_TYPE_INSTALL_PLUGINS_RETURN));
  const GEnumValue *value = g_enum_get_value(klass, ret);
  // The nick lives in the static table, so it stays valid after the class reference is dropped and
  // the caller must not free it. Values outside the enum give "(unknown)".
  const gchar *name = value ? value->value_nick : "(unknown)";
  g_type_class_unref(klass);
  return name;
}

// Zeroed memory means no desktop id and no confirmation.
TlxInstallPluginsContext *tlx_install_plugins_context_new(void) { return g_new0(TlxInstallPluginsContext, 1); }

void tlx_install_plugins_context_free(TlxInstallPluginsContext *ctx) {
  if (!ctx) return;
  g_free(ctx->desktop_id);
  g_free(ctx);
}

void tlx_install_plugins_context_set_desktop_id(TlxInstallPluginsContext *ctx, const gchar *desktop_id) {
  g_return_if_fail(ctx != nullptr);
  g_free(ctx->desktop_id);
  // A NULL id removes the one set before.
  ctx->desktop_id = g_strdup(desktop_id);
}

void tlx_install_plugins_context_set_confirm_search(TlxInstallPluginsContext *ctx, gboolean confirm_search) {
  g_return_if_fail(ctx != nullptr);
  ctx->confirm_search = confirm_search;
}

// Blocks until the helper ends. The slot lives as long as the call, so each way out, early
// refusals included, gives up the mark if this call had it.
TlxInstallPluginsReturn tlx_install_plugins_sync(const gchar *const *details, TlxInstallPluginsContext *ctx) {
  InstallSlot slot;
  const std::string helper = helper_path();
  const TlxInstallPluginsReturn refused = check_request(details, slot, helper);
  if (refused != TLX_INSTALL_PLUGINS_SUCCESS) return refused;
  // Kept in a variable of its own because argv only borrows from it.
  std::vector<std::string> args = helper_arguments(helper, details, ctx);
  std::vector<char *> argv = argv_of(args);
  gint wait_status = 0;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_CHILD_INHERITS_STDIN, nullptr, nullptr, nullptr,
                    nullptr, &wait_status, nullptr)) {
    // The helper never started, which is told apart from a helper that ran and failed.
    return TLX_INSTALL_PLUGINS_INTERNAL_FAILURE;
  }
  return result_of(wait_status);
}

TlxInstallPluginsReturn tlx_install_plugins_async(const gchar *const *details, TlxInstallPluginsContext *ctx,
                                                  TlxInstallPluginsResultFunc func, gpointer user_data) {
  // Without a function the result could not be delivered, so this is refused before the mark is
  // touched.
  g_return_val_if_fail(func != nullptr, TLX_INSTALL_PLUGINS_INTERNAL_FAILURE);
  InstallSlot slot;
  const std::string helper = helper_path();
  const TlxInstallPluginsReturn refused = check_request(details, slot, helper);
  if (refused != TLX_INSTALL_PLUGINS_SUCCESS) return refused;
  std::vector<std::string> args = helper_arguments(helper, details, ctx);
  std::vector<char *> argv = argv_of(args);
  GPid pid = 0;
  // The flag leaves the ended child to be collected by the watch below; otherwise its wait status
  // would be lost.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr)) {
    return TLX_INSTALL_PLUGINS_INTERNAL_FAILURE;
  }
  // Only after a successful spawn, as a failed one must clear the mark on return. It also comes
  // before the watch is attached, since from then on on_helper_exit is responsible for the mark.
  slot.hand_over();
  auto *call = g_new0(AsyncCall, 1);
  *call = {func, user_data};
  GSource *watch = g_child_watch_source_new(pid);
  g_source_set_callback(watch, G_SOURCE_FUNC(on_helper_exit), call, nullptr);
  // The result arrives in the caller's thread-default main context. That context has to be
  // iterated, or the callback doesn't run and the mark stays set.
  g_autoptr(GMainContext) context = g_main_context_ref_thread_default();
  g_source_attach(watch, context);
  // The context holds its own reference to the attached source.
  g_source_unref(watch);
  return TLX_INSTALL_PLUGINS_STARTED_OK;
}

gboolean tlx_install_plugins_installation_in_progress(void) { return installing; }

// Looks only for a usable helper; an installation in progress doesn't change the answer.
gboolean tlx_install_plugins_supported(void) { return !helper_path().empty(); }
