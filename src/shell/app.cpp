/*
 * Builder's chainable setters: plugins accumulate in order, duplicates included, while a later
 * setup hook or invoke handler replaces the earlier one.
 */
#include "shell/app.hpp"

namespace marqen::shell {

Builder Builder::default_builder() { return Builder(); }

Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(plugin);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

}  // namespace marqen::shell
