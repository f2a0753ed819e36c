#pragma once
#include "shell/invoke.hpp"

namespace marqen {

// The command handler: false for a name that is not a command of the core.
bool dispatch_command(shell::Invoke& call);

}  // namespace marqen
