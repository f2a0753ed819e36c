#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "shell/context.hpp"

namespace marqen {

// The application identifier; the data folder is named after it.
inline constexpr std::string_view kAppIdentifier = "com.marqen.desktop";

// The fixed application context: identity, the window "main", the page's policy and files,
// the companion list and the page's grant.
std::expected<shell::AppContext, std::string> build_app_context(shell::AssetStore assets);

}  // namespace marqen
