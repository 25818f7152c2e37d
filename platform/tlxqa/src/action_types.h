// The registry of action types, inside the library.
#pragma once

#include <tlx/qa/scenario.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct QaActionParameter {
  std::string name;
  std::string description;
  bool mandatory;
  std::string types;
  std::string def;
};

struct QaActionType {
  std::string name;
  std::string implementer;
  TlxQaExecuteAction function;
  std::string description;
  guint flags;
  std::vector<QaActionParameter> parameters;
};

std::optional<QaActionType> qa_find_action_type(std::string_view name);
// Registers the built-in actions once.
void qa_ensure_action_types();
