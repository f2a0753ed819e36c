#pragma once
// The process's environment.
#include <optional>
#include <string>

namespace marqen::platform {

// A variable's value as UTF-8 (on Windows its name in any letter case); none when it is not set.
std::optional<std::string> environment_variable(const std::string& name);

}  // namespace marqen::platform
