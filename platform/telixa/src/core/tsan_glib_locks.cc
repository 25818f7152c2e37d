// Thread-sanitizer builds only: GLib's mutexes and condition variables wait
// on futexes directly, GObject counts references with atomics the sanitizer
// does not see, and a main context takes the functions other threads hand
// it under a lock inside libglib, so every access they order would read as
// a race.
// These stand-ins call GLib's own functions and tell the sanitizer about
// the acquire and release they perform.
#if defined(__SANITIZE_THREAD__)

#include <dlfcn.h>
#include <glib-object.h>

#include <memory>
#include <mutex>

extern "C" {
void __tsan_acquire(void *addr);
void __tsan_release(void *addr);
}

namespace {

template <typename F>
F real(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// A function handed to a main context's thread: the caller's writes before
// g_main_context_invoke are published to the call, which GLib passes on
// under a lock of its own.
struct Invocation {
  GSourceFunc function;
  gpointer data;
  GDestroyNotify notify;
};

gboolean run_published(gpointer p) {
  auto *call = static_cast<Invocation *>(p);
  __tsan_acquire(call);
  return call->function(call->data);
}

// An idle function added from another thread: GLib allocates its source and
// links it into the context under the context's lock, and the main loop
// frees it after the call, so the whole addition must come before the call.
// The adding thread holds this lock across g_idle_add_full and the call
// takes it first: a lock the sanitizer sees, ordering the same steps that
// GLib's own lock orders.
std::mutex &idle_handover() {
  static std::mutex lock;
  return lock;
}

gboolean run_added(gpointer p) {
  auto *call = static_cast<Invocation *>(p);
  { std::lock_guard ordered(idle_handover()); }
  return call->function(call->data);
}

void free_invocation(gpointer p) {
  std::unique_ptr<Invocation> call(static_cast<Invocation *>(p));
  if (call->notify != nullptr) call->notify(call->data);
}

// A source removed before it ran is freed without the call.
void free_added(gpointer p) {
  { std::lock_guard ordered(idle_handover()); }
  free_invocation(p);
}

}  // namespace

extern "C" {

void g_mutex_lock(GMutex *mutex) {
  static auto lock = real<void (*)(GMutex *)>("g_mutex_lock");
  lock(mutex);
  __tsan_acquire(mutex);
}

void g_mutex_unlock(GMutex *mutex) {
  static auto unlock = real<void (*)(GMutex *)>("g_mutex_unlock");
  __tsan_release(mutex);
  unlock(mutex);
}

gboolean g_mutex_trylock(GMutex *mutex) {
  static auto trylock = real<gboolean (*)(GMutex *)>("g_mutex_trylock");
  gboolean locked = trylock(mutex);
  if (locked) __tsan_acquire(mutex);
  return locked;
}

void g_rec_mutex_lock(GRecMutex *mutex) {
  static auto lock = real<void (*)(GRecMutex *)>("g_rec_mutex_lock");
  lock(mutex);
  __tsan_acquire(mutex);
}

void g_rec_mutex_unlock(GRecMutex *mutex) {
  static auto unlock = real<void (*)(GRecMutex *)>("g_rec_mutex_unlock");
  __tsan_release(mutex);
  unlock(mutex);
}

gboolean g_rec_mutex_trylock(GRecMutex *mutex) {
  static auto trylock = real<gboolean (*)(GRecMutex *)>("g_rec_mutex_trylock");
  gboolean locked = trylock(mutex);
  if (locked) __tsan_acquire(mutex);
  return locked;
}

void g_cond_wait(GCond *cond, GMutex *mutex) {
  static auto wait = real<void (*)(GCond *, GMutex *)>("g_cond_wait");
  __tsan_release(mutex);
  wait(cond, mutex);
  __tsan_acquire(mutex);
}

gboolean g_cond_wait_until(GCond *cond, GMutex *mutex, gint64 end_time) {
  static auto wait = real<gboolean (*)(GCond *, GMutex *, gint64)>("g_cond_wait_until");
  __tsan_release(mutex);
  gboolean signalled = wait(cond, mutex, end_time);
  __tsan_acquire(mutex);
  return signalled;
}

void g_main_context_invoke_full(GMainContext *context, gint priority, GSourceFunc function, gpointer data,
                                GDestroyNotify notify) {
  static auto invoke = real<void (*)(GMainContext *, gint, GSourceFunc, gpointer, GDestroyNotify)>(
      "g_main_context_invoke_full");
  // Only GLib's own functions through dlsym: programs that do not link GLib
  // carry this file too.
  auto call = std::make_unique<Invocation>(Invocation{function, data, notify});
  __tsan_release(call.get());
  invoke(context, priority, run_published, call.release(), free_invocation);
}

void g_main_context_invoke(GMainContext *context, GSourceFunc function, gpointer data) {
  g_main_context_invoke_full(context, G_PRIORITY_DEFAULT, function, data, nullptr);
}

guint g_idle_add_full(gint priority, GSourceFunc function, gpointer data, GDestroyNotify notify) {
  static auto add = real<guint (*)(gint, GSourceFunc, gpointer, GDestroyNotify)>("g_idle_add_full");
  auto call = std::make_unique<Invocation>(Invocation{function, data, notify});
  std::lock_guard ordered(idle_handover());
  return add(priority, run_added, call.release(), free_added);
}

guint g_idle_add(GSourceFunc function, gpointer data) {
  return g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, function, data, nullptr);
}

// Each drop of a reference publishes the dropper's writes to whoever drops
// the last one and frees the object.
void g_object_unref(gpointer object) {
  static auto unref = real<void (*)(gpointer)>("g_object_unref");
  __tsan_acquire(object);
  __tsan_release(object);
  unref(object);
}

}  // extern "C"

#endif
