// Thread-sanitizer builds only: GLib's mutexes and condition variables wait
// on futexes directly, and GObject counts references with atomics the
// sanitizer does not see, so every access they order would read as a race.
// These stand-ins call GLib's own functions and tell the sanitizer about
// the acquire and release they perform.
#if defined(__SANITIZE_THREAD__)

#include <dlfcn.h>
#include <glib-object.h>

extern "C" {
void __tsan_acquire(void *addr);
void __tsan_release(void *addr);
}

namespace {

template <typename F>
F real(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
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
