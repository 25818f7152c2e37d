// Thread-sanitizer builds: the races the sanitizer reports inside GLib
// itself are not ours to report. Every executable of such a build carries
// this (cmake/Sanitizers.cmake); the definition is weak so that a test that
// also lists this file among its sources, or gives suppressions of its own,
// still links.
//
// g_quark_from_string and g_intern_string copy a new string into GLib's
// quark table and look strings up there under a lock taken inside libglib,
// which the sanitizer cannot see (GLib is not built for it, and its calls
// to its own mutexes do not pass through the stand-ins of
// tsan_glib_locks.cc). The lookup's g_str_equal then reads as racing with
// the copy. Only frames of that comparison are left out: races in our code
// that merely run on a GLib thread are still reported.
//
// The freeing of an object by the thread that drops its last reference:
// GObject counts references with atomics the sanitizer does not see, and
// the stand-in of g_object_unref (tsan_glib_locks.cc) can only publish a
// drop before GLib counts it. When another thread drops the last but one
// while this one is already inside g_object_unref, that drop reads as racing
// with the free, though it came first. Use after free stays the address
// sanitizer's to find.
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((weak)) const char *__tsan_default_suppressions() {
  return "race:g_str_equal\n"
         "race:g_type_free_instance\n";
}
#endif
