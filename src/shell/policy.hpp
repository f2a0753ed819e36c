#pragma once
#include <string>

#include "shell/context.hpp"

namespace marqen::shell {

// The content-security policy sent with the page: the context's directives joined by "; ",
// with the page script's digests (the asset store's script hashes) added to script-src and
// any nonces the shell passes for scripts it injects itself.
std::string content_security_policy(const AppContext& context, const std::vector<std::string>& script_nonces = {});

}  // namespace marqen::shell
