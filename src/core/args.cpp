/*
 * Reads a command's inputs from its JSON body and turns each failure into a shell error that names
 * the key and the command. Two lookups underlie the readers. present_arg reports a missing key as
 * nullptr, so the required readers can tell a missing key from a null one. json_arg maps a missing
 * key to a shared static null, so the optional readers treat missing and null alike. A body that
 * is not JSON fails both lookups, while a JSON body that is not an object behaves as if every key
 * were missing.
 */
#include "core/args.hpp"

#include <cmath>
#include <fmt/format.h>

#include "util/json_unexpected.hpp"

namespace marqen {
namespace {

// The message is built from the offending value and the expected type's wording, such as "a
// string".
shell::ShellError type_error(const shell::Invoke& call, std::string_view key, const Json& v, std::string_view expected) {
  return shell::invalid_args(key, call.name, json_invalid_type(v, expected));
}

// The key's value, or nullptr when the key is missing (a present JSON null is a value).
Arg<const Json*> present_arg(const shell::Invoke& call, std::string_view key) {
  const auto* object = std::get_if<Json>(&call.body);
  // A raw byte payload is an error for every key, even for readers of optional keys.
  if (!object) return std::unexpected(shell::invalid_args(key, call.name, fmt::format("expected a value for key `{}`", key)));
  if (!object->is_object()) return nullptr;
  auto it = object->find(key);
  if (it == object->end()) return nullptr;
  return &*it;
}

shell::ShellError missing_key(const shell::Invoke& call, std::string_view key) {
  return shell::invalid_args(key, call.name, fmt::format("command {} missing required key {}", call.name, key));
}

}  // namespace

Arg<std::shared_ptr<AppState>> state_arg(const shell::Invoke& call) {
  auto state = call.app.try_state<AppState>();
  // try_state yields a null pointer when no AppState was registered, and that becomes the
  // state-not-managed error.
  if (!state) return std::unexpected(shell::state_not_managed("state", call.name));
  return state;
}

Arg<const Json*> json_arg(const shell::Invoke& call, std::string_view key) {
  // One static null is shared by all calls, so a missing key still yields a pointer and nothing is
  // allocated.
  static const Json kNull = nullptr;
  const auto* object = std::get_if<Json>(&call.body);
  if (!object) return std::unexpected(shell::invalid_args(key, call.name, fmt::format("expected a value for key `{}`", key)));
  if (!object->is_object()) return &kNull;
  auto it = object->find(key);
  if (it == object->end()) return &kNull;
  return &*it;
}

Arg<const Json*> required_json_arg(const shell::Invoke& call, std::string_view key) {
  auto v = present_arg(call, key);
  if (!v) return std::unexpected(v.error());
  // A present JSON null passes here; only an absent key fails, with the missing-key text.
  if (!*v) return std::unexpected(missing_key(call, key));
  return *v;
}

Arg<std::string> required_text_arg(const shell::Invoke& call, std::string_view key) {
  auto v = present_arg(call, key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::unexpected(missing_key(call, key));
  // A present null is a type error for required text, unlike for optional text.
  if (!(*v)->is_string()) return std::unexpected(type_error(call, key, **v, "a string"));
  return (*v)->get<std::string>();
}

Arg<bool> required_flag_arg(const shell::Invoke& call, std::string_view key) {
  auto v = present_arg(call, key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::unexpected(missing_key(call, key));
  if (!(*v)->is_boolean()) return std::unexpected(type_error(call, key, **v, "a boolean"));
  return (*v)->get<bool>();
}

Arg<std::optional<std::string>> optional_text_arg(const shell::Invoke& call, std::string_view key) {
  auto v = json_arg(call, key);
  if (!v) return std::unexpected(v.error());
  // A missing key and an explicit null both give an empty optional.
  if ((*v)->is_null()) return std::optional<std::string>{};
  if (!(*v)->is_string()) return std::unexpected(type_error(call, key, **v, "a string"));
  return std::optional<std::string>((*v)->get<std::string>());
}

Arg<std::optional<std::uint32_t>> optional_u32_arg(const shell::Invoke& call, std::string_view key) {
  auto v = json_arg(call, key);
  if (!v) return std::unexpected(v.error());
  const Json& j = **v;
  if (j.is_null()) return std::optional<std::uint32_t>{};
  if (j.is_number_integer()) {  // signed or unsigned storage, whichever the reader chose
    // Negative signed values fail below, with their signed value in the message. Non-negative ones
    // are read unsigned and range-checked, so 4294967295 passes and 4294967296 fails, naming that
    // number.
    if (j.is_number_unsigned() || j.get<std::int64_t>() >= 0) {
      const auto n = j.get<std::uint64_t>();
      if (n <= 0xffffffffULL) return std::optional<std::uint32_t>(static_cast<std::uint32_t>(n));
      return std::unexpected(shell::invalid_args(key, call.name, fmt::format("invalid value: integer `{}`, expected u32", n)));
    }
    return std::unexpected(shell::invalid_args(key, call.name, fmt::format("invalid value: integer `{}`, expected u32", j.get<std::int64_t>())));
  }
  // Any non-integer number, string, boolean, array or object fails with the u32 type error.
  return std::unexpected(type_error(call, key, j, "u32"));
}

// Record readers check values themselves; this wraps their reason with the key and command, like
// the other readers do.
shell::ShellError record_arg_error(const shell::Invoke& call, std::string_view key, std::string_view reason) {
  return shell::invalid_args(key, call.name, reason);
}

void reply_shell_error(shell::Invoke& call, const shell::ShellError& error) {
  // The error's message is wrapped as a JSON string and sent as the rejection.
  call.responder.reject(Json(error.message));
}

}  // namespace marqen
