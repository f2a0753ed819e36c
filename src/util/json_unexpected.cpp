/*
 * Maps each JSON value type to a short phrase naming the value, and wraps that phrase into the
 * invalid-type message. Signed and unsigned integers print alike, and strings are quoted through
 * json_quote, so invalid UTF-8 shows as U+FFFD.
 */
#include "util/json_unexpected.hpp"

#include <fmt/format.h>

namespace marqen {

std::string json_unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::string: return "string " + json_quote(value.get_ref<const std::string&>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float: {
      // fmt writes 5.0 as "5", so text without a dot, an exponent or an n (as in inf and nan) gets
      // ".0"; 1e+20 and inf stay as they are.
      std::string text = fmt::format("{}", value.get<double>());
      // A whole number still reads as a float: 5.0, not 5.
      if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
      return fmt::format("floating point `{}`", text);
    }
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string json_invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", json_unexpected(value), expected);
}

}  // namespace marqen
