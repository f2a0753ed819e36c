#include "shell/grant.hpp"

#include <algorithm>

namespace marqen::shell {

GrantDecision check_command(const AppContext& context, std::string_view window_label, bool local_origin,
                            std::string_view command) {
  // A page of any other origin gets nothing, not even the program's own commands: a foreign
  // page must never reach delete_download or set_settings.
  if (!local_origin) return GrantDecision::Refused;
  if (!command.starts_with("plugin:")) return GrantDecision::Allowed;
  for (const auto& grant : context.grants) {
    if (grant.window != window_label) continue;
    if (std::find(grant.commands.begin(), grant.commands.end(), command) != grant.commands.end())
      return GrantDecision::Allowed;
  }
  return GrantDecision::Refused;
}

}  // namespace marqen::shell
