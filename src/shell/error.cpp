/*
 * Builds the texts of the shell's own errors, which reach the page when a call fails. Each factory
 * formats its arguments into a ShellError message, and shell_error_debug gives a log form of one.
 */
#include "shell/error.hpp"

#include <fmt/format.h>

#include "util/json.hpp"

namespace marqen::shell {

std::string shell_error_debug(const ShellError& error) {
  // The message is quoted, so a message `x` gives ShellError("x").
  return fmt::format("ShellError({})", json_quote(error.message));
}

ShellError command_not_found(std::string_view command) {
  return {fmt::format("command {} not found", command)};
}

ShellError state_not_managed(std::string_view field, std::string_view command) {
  return {fmt::format("state not managed for field `{}` on command `{}`; the state is registered "
                      "by the setup hook",
                      field, command)};
}

ShellError invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return {fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason)};
}

ShellError command_refused(std::string_view command) {
  return {fmt::format("{} not allowed: the command is not granted to this window", command)};
}

}  // namespace marqen::shell
