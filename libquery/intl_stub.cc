/*
 * The C entry points at the end take one table of function pointers from operations(), which fills
 * it on first use, and pass their arguments to the matching stub. Message lookups hand the
 * caller's own pointer back, so they allocate nothing. Only textdomain keeps state: a heap copy of
 * the domain name that lives until another name replaces it or release_domain frees it.
 */
#include "intl_stub.h"

#include <cstdlib>
#include <cstring>

namespace tlx::libquery::intl {

namespace {

struct Operations {
  char *(*gettext)(const char *message);
  char *(*dgettext)(const char *domain, const char *message);
  char *(*dcgettext)(const char *domain, const char *message, int category);
  char *(*ngettext)(const char *singular, const char *plural, unsigned long n);
  char *(*dngettext)(const char *domain, const char *singular, const char *plural, unsigned long n);
  char *(*dcngettext)(const char *domain, const char *singular, const char *plural, unsigned long n, int category);
  char *(*textdomain)(const char *name);
  char *(*bindtextdomain)(const char *domain, const char *directory);
  char *(*bind_textdomain_codeset)(const char *domain, const char *codeset);
};

char *stored_domain = nullptr;  // allocated with the C library; null at start
// Set by install and tested by ensure_installed, so the table is filled before its first use.
bool installed = false;
Operations table;

// Both spellings allocate with malloc, which is why release_domain uses free and not delete.
char *copy_text(const char *text) {
#ifdef _WIN32
  return _strdup(text);
#else
  return strdup(text);
#endif
}

// The interface returns char * although messages are const, hence the cast. The result is the
// caller's own pointer, to be neither written to nor freed.
char *unchanged(const char *message) { return const_cast<char *>(message); }
// Only 1 selects the singular: an n of 0 gives the plural, as in "0 files".
char *plural_form(const char *singular, const char *plural, unsigned long n) {
  return unchanged(n == 1 ? singular : plural);
}

char *stub_gettext(const char *message) { return unchanged(message); }
char *stub_dgettext(const char *, const char *message) { return unchanged(message); }
char *stub_dcgettext(const char *, const char *message, int) { return unchanged(message); }
char *stub_ngettext(const char *singular, const char *plural, unsigned long n) {
  return plural_form(singular, plural, n);
}
char *stub_dngettext(const char *, const char *singular, const char *plural, unsigned long n) {
  return plural_form(singular, plural, n);
}
char *stub_dcngettext(const char *, const char *singular, const char *plural, unsigned long n, int) {
  return plural_form(singular, plural, n);
}

// A null name is a query, yet the first one stores "messages", so later queries return that same
// pointer until the domain is replaced or released.
char *stub_textdomain(const char *name) {
  if (name != nullptr) {
    release_domain();
    stored_domain = copy_text(name);
  } else if (stored_domain == nullptr) {
    stored_domain = copy_text("messages");
  }
  return stored_domain;
}

char *stub_bindtextdomain(const char *, const char *) { return const_cast<char *>("/dummy"); }
char *stub_bind_textdomain_codeset(const char *, const char *codeset) { return unchanged(codeset); }

// The null argument is only passed through; the call is made for its effect on the table.
const Operations &operations() {
  ensure_installed(nullptr);
  return table;
}

}  // namespace

// The reset to null lets this run twice without a double free, and makes the next
// textdomain(nullptr) store "messages" again.
void release_domain() {
  free(stored_domain);
  stored_domain = nullptr;
}

// The order must follow the fields of Operations. Several share a signature, such as gettext and
// textdomain, so the compiler would accept a swap.
void install() {
  table = {stub_gettext,   stub_dgettext,   stub_dcgettext,      stub_ngettext,
           stub_dngettext, stub_dcngettext, stub_textdomain,     stub_bindtextdomain,
           stub_bind_textdomain_codeset};
  installed = true;
}

const void *ensure_installed(const void *value) {
  if (!installed) install();
  return value;
}

int available() { return 1; }

}  // namespace tlx::libquery::intl

using tlx::libquery::intl::operations;

extern "C" {

char *gettext(const char *message) TLX_INTL_NOEXCEPT { return operations().gettext(message); }
char *dgettext(const char *domain, const char *message) TLX_INTL_NOEXCEPT { return operations().dgettext(domain, message); }
char *dcgettext(const char *domain, const char *message, int category) TLX_INTL_NOEXCEPT {
  return operations().dcgettext(domain, message, category);
}
char *ngettext(const char *singular, const char *plural, unsigned long n) TLX_INTL_NOEXCEPT {
  return operations().ngettext(singular, plural, n);
}
char *dngettext(const char *domain, const char *singular, const char *plural, unsigned long n) TLX_INTL_NOEXCEPT {
  return operations().dngettext(domain, singular, plural, n);
}
char *dcngettext(const char *domain, const char *singular, const char *plural, unsigned long n, int category) TLX_INTL_NOEXCEPT {
  return operations().dcngettext(domain, singular, plural, n, category);
}
char *textdomain(const char *name) TLX_INTL_NOEXCEPT { return operations().textdomain(name); }
char *bindtextdomain(const char *domain, const char *directory) TLX_INTL_NOEXCEPT {
  return operations().bindtextdomain(domain, directory);
}
char *bind_textdomain_codeset(const char *domain, const char *codeset) TLX_INTL_NOEXCEPT {
  return operations().bind_textdomain_codeset(domain, codeset);
}

}  // extern "C"
