#pragma once
#include <expected>
#include <string>

#include "shell/context.hpp"

namespace marqen {

// The fixed application context: identity, the window "main", the page's policy and files,
// the companion list and the page's grant.
std::expected<shell::AppContext, std::string> build_app_context(shell::AssetStore assets);

}  // namespace marqen
