/*
 * Supplies the steps a command takes around its own work: renaming the program word, parsing
 * options into a shared BusOptions, opening a D-Bus connection and validating names. The option
 * tables hold pointers into BusOptions, so parsing writes straight to its fields and
 * get_connection reads them afterwards. A context from new_command_context must therefore be
 * parsed while that BusOptions still exists. The check functions print their own messages, while
 * get_connection leaves its failure in a GError for the caller.
 */
#include "bus_options.h"

#include <glib/gi18n.h>

#include <cstring>

namespace busline {

std::string_view ArgVector::last() const {
  int n = count();
  // The view points into the vector's own string, so it is valid only until that word is removed
  // or the vector is freed.
  return n == 0 ? std::string_view() : std::string_view(words_[n - 1]);
}

void ArgVector::remove(int index) {
  int n = count();
  if (index < 0 || index >= n) return;
  g_free(words_[index]);
  // The n - index pointers include the closing nullptr: removing index 1 of 4 words moves three,
  // two words and the terminator that g_strv_length and g_strfreev need.
  std::memmove(words_ + index, words_ + index + 1, sizeof(gchar *) * (n - index));
}

void ArgVector::name_command(std::string_view command) {
  remove(1);
  g_autofree gchar *base = g_path_get_basename(words_[0]);
  g_free(words_[0]);
  // The base name was copied out before the old first word was freed. The precision in %.*s is
  // needed because a string_view need not end in a zero byte.
  words_[0] = g_strdup_printf("%s %.*s", base, static_cast<int>(command.size()), command.data());
}

namespace {

GOptionGroup *new_connection_group(BusOptions &options) {
  const GOptionEntry entries[] = {
      {"system", 'y', 0, G_OPTION_ARG_NONE, &options.system, N_("Connect to the system bus"),
       nullptr},
      {"session", 'e', 0, G_OPTION_ARG_NONE, &options.session, N_("Connect to the session bus"),
       nullptr},
      {"address", 'a', 0, G_OPTION_ARG_STRING, &options.address.value,
       N_("Connect to given D-Bus address"), N_("ADDRESS")},
      {},  // end of the table
  };
  GOptionGroup *group = g_option_group_new("connection", N_("Connection Endpoint Options:"),
                                           N_("Options specifying the connection endpoint"),
                                           nullptr, nullptr);
  g_option_group_set_translation_domain(group, GETTEXT_PACKAGE);
  g_option_group_add_entries(group, entries);
  return group;
}

}  // namespace

GOptionContext *new_command_context(BusOptions &options, const char *parameter,
                                    const char *summary, const GOptionEntry *entries,
                                    bool completion) {
  GOptionContext *context = g_option_context_new(parameter);
  // With GLib's own help off, --help counts as an unknown option, so outside completion it makes
  // parse_command_options print the help on standard error and return false.
  g_option_context_set_help_enabled(context, FALSE);
  g_option_context_set_ignore_unknown_options(context, completion);
  g_option_context_set_summary(context, summary);
  // The main group carries the options record as the data of callbacks.
  GOptionGroup *main_group = g_option_group_new(nullptr, nullptr, nullptr, &options, nullptr);
  g_option_group_set_translation_domain(main_group, GETTEXT_PACKAGE);
  g_option_group_add_entries(main_group, entries);
  // The context takes over both groups, so freeing it frees them too.
  g_option_context_set_main_group(context, main_group);
  g_option_context_add_group(context, new_connection_group(options));
  return context;
}

bool parse_command_options(GOptionContext *context, ArgVector &args, bool completion) {
  g_autoptr(GError) error = nullptr;
  if (g_option_context_parse_strv(context, args.strv(), &error)) return true;
  if (completion) return true;
  g_autofree gchar *help = g_option_context_get_help(context, FALSE, nullptr);
  g_printerr("%s", help);
  return false;
}

GDBusConnection *get_connection(const BusOptions &options, bool require_message_bus,
                                GError **error) {
  const bool address = options.address.given();
  if ((options.system && (options.session || address)) || (options.session && address)) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED,
                        _("Multiple connection endpoints specified"));
    return nullptr;
  }
  if (options.system) return g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, error);
  if (options.session) return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error);
  if (address) {
    int flags = G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT;
    // This flag makes GDBus send Hello and obtain a unique name, which a plain peer at the address
    // is not expected to answer.
    if (require_message_bus) flags |= G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION;
    return g_dbus_connection_new_for_address_sync(options.address.value,
                                                  static_cast<GDBusConnectionFlags>(flags),
                                                  nullptr, nullptr, error);
  }
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, _("No connection endpoint specified"));
  return nullptr;
}

void print_connection_error(const GError *error) {
  g_printerr(_("Error connecting: %s\n"), error->message);
}

bool check_destination_given(const OptionText &dest) {
  if (dest.given()) return true;
  g_printerr(_("Error: Destination is not specified\n"));
  return false;
}

bool check_bus_name(const char *name) {
  if (g_dbus_is_name(name)) return true;
  g_printerr(_("Error: %s is not a valid bus name\n"), name);
  return false;
}

bool check_object_path_given(const OptionText &path) {
  if (path.given()) return true;
  g_printerr(_("Error: Object path is not specified\n"));
  return false;
}

bool check_object_path(const char *path) {
  if (g_variant_is_object_path(path)) return true;
  g_printerr(_("Error: %s is not a valid object path\n"), path);
  return false;
}

bool split_member(const char *text, std::string &interface_name, std::string &member_name) {
  // The last dot is used because interface names contain dots: org.example.Iface.Ping gives
  // org.example.Iface and Ping. A trailing dot still returns true with an empty member_name, so
  // validity is left to the caller. Without a dot both outputs stay untouched.
  const char *dot = std::strrchr(text, '.');
  if (dot == nullptr) return false;
  interface_name.assign(text, static_cast<size_t>(dot - text));
  member_name.assign(dot + 1);
  return true;
}

}  // namespace busline
