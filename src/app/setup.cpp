#include "app/setup.hpp"

namespace marqen {

std::expected<void, std::string> setup_app(shell::AppHandle&) { return {}; }

}  // namespace marqen
