/*
 * Writes each directive as its name followed by its sources, one space apart, in the order the
 * context holds them, with "; " between directives.
 */
#include "shell/policy.hpp"

namespace marqen::shell {

std::string content_security_policy(const AppContext& context, const std::vector<std::string>& script_nonces) {
  std::string out;
  for (const auto& directive : context.csp) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const auto& source : directive.sources) {
      out += ' ';
      out += source;
    }
    // Hashes and nonces go only to a directive named exactly script-src; with no such directive
    // they are left out, and a nonce n is written as 'nonce-n'.
    if (directive.name == "script-src") {
      for (auto hash : context.assets.script_hashes) {
        out += ' ';
        out += hash;
      }
      for (const auto& nonce : script_nonces) out += " 'nonce-" + nonce + "'";
    }
  }
  return out;
}

}  // namespace marqen::shell
