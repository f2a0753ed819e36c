/*
 * Converts a domain name from UTF-8 to its ASCII form with the system's IdnToAscii, using no
 * flags. An empty name comes back empty without calling the system.
 */
#include "platform/idna.hpp"

#include <windows.h>

#include "platform/system_error.hpp"
#include "platform/windows/wide.hpp"

namespace marqen::platform {

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
  if (domain.empty()) return std::string();
  const std::wstring wide = windows::to_wide(domain);
  // The first call, given no buffer, returns the needed count of wide characters, and the second
  // fills exactly that many.
  const int n = IdnToAscii(0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0);
  if (n <= 0) return std::unexpected(last_os_error().message);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  if (IdnToAscii(0, wide.c_str(), static_cast<int>(wide.size()), out.data(), n) <= 0)
    return std::unexpected(last_os_error().message);
  return windows::to_utf8(out);
}

}  // namespace marqen::platform
