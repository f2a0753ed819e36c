#pragma once
// Reading a command's inputs: "state" and the page's JSON keys. The first failure becomes the
// command's reply (as the shell's error text) and nothing of the command runs. The dispatcher
// (app/) and the download commands (downloads/) both read their arguments here, below them.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/state.hpp"
#include "shell/error.hpp"
#include "shell/invoke.hpp"

namespace marqen {

using ArgResult = std::expected<void, shell::ShellError>;
template <class T>
using Arg = std::expected<T, shell::ShellError>;

// The registered AppState, or the shell's state-not-managed error naming "state" and the command.
Arg<std::shared_ptr<AppState>> state_arg(const shell::Invoke& call);

// The raw JSON value of a key: null when the key is missing; the shell's error when the
// arguments are a raw byte payload.
Arg<const Json*> json_arg(const shell::Invoke& call, std::string_view key);

// The value of a key that must be present (any JSON type, null included); a missing key gives
// the invalid-arguments error. For record arguments, whose reader checks the value.
Arg<const Json*> required_json_arg(const shell::Invoke& call, std::string_view key);

Arg<std::string> required_text_arg(const shell::Invoke& call, std::string_view key);
Arg<bool> required_flag_arg(const shell::Invoke& call, std::string_view key);
Arg<std::optional<std::string>> optional_text_arg(const shell::Invoke& call, std::string_view key);
Arg<std::optional<std::uint32_t>> optional_u32_arg(const shell::Invoke& call, std::string_view key);

// The invalid-arguments error for a record key whose reader failed with `reason`.
shell::ShellError record_arg_error(const shell::Invoke& call, std::string_view key, std::string_view reason);

// Replies with a shell error (a JSON string of its text).
void reply_shell_error(shell::Invoke& call, const shell::ShellError& error);

}  // namespace marqen
