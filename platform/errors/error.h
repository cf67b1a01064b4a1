#pragma once

#include <stdexcept>
#include <string>

// The one error type of the program: carries the message the user sees, in UTF-8.
// Platform operations throw it; handlers let it pass to the guard (guard.h), which
// shows it in the standard error box.
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};
