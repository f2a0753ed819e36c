// Placeholder until the WebKitGTK backend lands.
#include <cstdio>

#include "shell/app.hpp"

namespace marqen::shell {

struct App::Impl {};
App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
App::App(App&&) noexcept = default;
App::~App() = default;

std::expected<App, ShellError> Builder::build(AppContext) && {
  return std::unexpected(ShellError{"the window backend is not built yet"});
}

int App::run() && { return 1; }

}  // namespace marqen::shell
