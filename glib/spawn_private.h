// The three operations the spawn relay needs from the platform's spawn
// support: reopening a descriptor so that children do not inherit it, and
// silencing the C runtime's invalid-parameter handler around calls that may
// meet descriptors that are not open. (The platform's rules for program
// names and the search path are in search_path.h.)
#pragma once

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

}  // namespace spawn_relay
