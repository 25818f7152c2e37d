// Linked into a test build of krnc ahead of the library: a library that
// reports another version.
extern "C" const char *krn_version_string(void) { return "0.4.41"; }
