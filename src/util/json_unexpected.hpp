#pragma once
// How a reader names a JSON value it did not expect, for the texts of argument errors:
// `string "abc"`, `integer `5``, `floating point `1.5``, `boolean `true``, `null`, `map`,
// `sequence`.
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace marqen {

std::string json_unexpected(const Json& value);

// "invalid type: <json_unexpected>, expected <expected>"
std::string json_invalid_type(const Json& value, std::string_view expected);

}  // namespace marqen
