#pragma once
// Runs fallible steps in order until the first failure (this standard library's expected has
// no and_then yet).
#include "core/error.hpp"

namespace marqen::downloads {

template <class... Steps>
Status run_steps(Steps&&... steps) {
  Status result;
  ((result ? (void)(result = steps()) : void()), ...);
  return result;
}

}  // namespace marqen::downloads
