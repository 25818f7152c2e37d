// What the spawn relay needs from the platform's spawn support: reopening a
// descriptor so that children do not inherit it, silencing the C runtime's
// invalid-parameter handler around calls that may meet descriptors that are
// not open, and the platform's rules for program names and the search path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace spawn_relay {

// State kept between a push and its pop.
struct InvalidParameterHandlerState {
  void *previous = nullptr;
};

// The descriptor, reopened without inheritance for the C runtime open mode
// (_O_WRONLY or _O_RDONLY); the result may be another number. -1 on failure.
int reopen_noinherit(int fd, int mode);

void push_empty_invalid_parameter_handler(InvalidParameterHandlerState *state);
void pop_invalid_parameter_handler(InvalidParameterHandlerState *state);

// One more than the highest descriptor number the C runtime can hold.
int descriptor_limit();

// True when the program name names a directory of its own, so that it is
// started as given and never searched.
bool has_directory_part(std::u16string_view name);

// The entries of a search path value (the PATH variable) in order; empty
// entries name nothing and are left out.
std::vector<std::u16string> split_search_path(std::u16string_view value);

// The name in the directory.
std::u16string join_path(std::u16string_view directory, std::u16string_view name);

}  // namespace spawn_relay
