#pragma once
// Scripts the shell injects into the page: the .js files beside this header, embedded at
// build time (cmake/Frontend.cmake).
#include <string_view>

namespace marqen::shell::scripts {

extern const std::string_view bridge;  // bridge.js

}  // namespace marqen::shell::scripts
