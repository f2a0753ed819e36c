#pragma once
// Time texts of a cut range: S, M:SS or H:MM:SS, digits and ":" only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace marqen::downloads {

// The seconds of a time text, or Job "TRIM_INVALID".
Result<std::uint64_t> parse_trim_time(std::string_view text);

// The range a job carries: none when neither bound is given; "start-end" exactly as written
// when both parse and the start lies before the end; Job "TRIM_INVALID" otherwise.
Result<std::optional<std::string>> trim_range_text(const std::optional<std::string>& start,
                                                   const std::optional<std::string>& end);

}  // namespace marqen::downloads
