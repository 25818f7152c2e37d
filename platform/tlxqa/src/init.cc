// Setting the library up and down. Tools that never call tlx_qa_init still
// use the library, so every entry point sets it up on first use.
#include "qa_internal.h"

namespace {

GMutex init_lock;
gint initialized = 0;  // read without the lock on the fast path
gint64 start_us = 0;
TlxDebugCategory *category = nullptr;

}  // namespace

TlxDebugCategory *qa_debug_category() {
  tlx_qa_init_debug();
  return category;
}

void tlx_qa_init_debug(void) {
  // The framework keeps one category per name, so a race only repeats a lookup.
  if (g_atomic_pointer_get(&category) == nullptr)
    g_atomic_pointer_set(&category, _tlx_debug_category_new("validate", 0, "the validation library"));
}

void qa_ensure_init() {
  if (g_atomic_int_get(&initialized)) return;
  g_mutex_lock(&init_lock);
  if (!g_atomic_int_get(&initialized)) {
    tlx_qa_init_debug();
    start_us = g_get_monotonic_time();
    qa_register_builtin_issues();
    g_atomic_int_set(&initialized, 1);
  }
  g_mutex_unlock(&init_lock);
}

guint64 qa_elapsed_us() {
  qa_ensure_init();
  return static_cast<guint64>(g_get_monotonic_time() - start_us);
}

void tlx_qa_init(void) { qa_ensure_init(); }

gboolean tlx_qa_is_initialized(void) { return g_atomic_int_get(&initialized); }

void tlx_qa_deinit(void) {
  g_mutex_lock(&init_lock);
  if (g_atomic_int_get(&initialized)) {
    qa_clear_issues();
    g_atomic_int_set(&initialized, 0);
  }
  g_mutex_unlock(&init_lock);
}
