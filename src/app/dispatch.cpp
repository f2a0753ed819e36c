#include "app/dispatch.hpp"

namespace marqen {

bool dispatch_command(shell::Invoke&) { return false; }

}  // namespace marqen
