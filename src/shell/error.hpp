#pragma once
#include <string>
#include <string_view>

namespace marqen::shell {

// The shell's own error: a display text. Command failures of the shell reach the page as it.
struct ShellError {
  std::string message;
};

std::string shell_error_debug(const ShellError& error);

ShellError command_not_found(std::string_view command);
ShellError state_not_managed(std::string_view field, std::string_view command);
ShellError invalid_args(std::string_view key, std::string_view command, std::string_view reason);
ShellError command_refused(std::string_view command);

}  // namespace marqen::shell
