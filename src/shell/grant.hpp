#pragma once
#include <string_view>

#include "shell/context.hpp"

namespace marqen::shell {

enum class GrantDecision {
  Allowed,  // a granted "plugin:" command, or one of the program's own commands
  Refused,  // outside the grant, or not from the app's own origin
};

// Checks one call of the page. `command` is the wire name ("plugin:window|minimize" or a
// program command such as "get_settings"); `local_origin` tells whether the call came from the
// app's own origin in the main frame. Calls from any other origin are refused, whatever the
// command.
GrantDecision check_command(const AppContext& context, std::string_view window_label, bool local_origin,
                            std::string_view command);

}  // namespace marqen::shell
