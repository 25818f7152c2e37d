// The translation interface that GLib's translation wrappers call, answered
// without translating: every message comes back unchanged. libquery links no
// translation library; these definitions take the calls instead.
//
// The entry points go through a table of operations installed on the first
// call of any of them.
#pragma once

// Where the C library declares the interface, its declarations are used
// (they mark the calls noexcept); elsewhere these are.
#if __has_include(<libintl.h>)
#include <libintl.h>
#define TLX_INTL_NOEXCEPT noexcept
#else
#define TLX_INTL_NOEXCEPT
extern "C" {
char *gettext(const char *message);
char *dgettext(const char *domain, const char *message);
char *dcgettext(const char *domain, const char *message, int category);
char *ngettext(const char *singular, const char *plural, unsigned long n);
char *dngettext(const char *domain, const char *singular, const char *plural, unsigned long n);
char *dcngettext(const char *domain, const char *singular, const char *plural, unsigned long n, int category);
char *textdomain(const char *name);
char *bindtextdomain(const char *domain, const char *directory);
char *bind_textdomain_codeset(const char *domain, const char *codeset);
}  // extern "C"
#endif

// textdomain: with a name, stores a copy and returns it; without, the stored
// copy, or a newly stored "messages" when there is none. bindtextdomain:
// always "/dummy". bind_textdomain_codeset: the codeset argument. The others:
// the message, or for the plural forms singular when n is 1, else plural.

namespace tlx::libquery::intl {

// Frees the stored domain and marks it absent.
void release_domain();
// Installs the table when it is not yet installed; returns value unchanged.
const void *ensure_installed(const void *value);
// Installs the table, also when it already is.
void install();
// Always 1: the interface is available.
int available();

}  // namespace tlx::libquery::intl
