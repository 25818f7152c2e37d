// Thread-sanitizer builds: races the sanitizer reports inside GLib itself
// (its quark table, type system and main contexts, whose locks are taken
// inside libglib and libgobject, not built for the sanitizer) are not ours
// to report.
#if defined(__SANITIZE_THREAD__)
extern "C" const char *__tsan_default_suppressions() {
  return "race:libglib-2.0.so\n"
         "race:libgobject-2.0.so\n";
}
#endif
