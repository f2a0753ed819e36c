#include "platform/idna.hpp"

#include <idn2.h>
#include <memory>

namespace marqen::platform {

// Non-transitional processing of NFC input, as URL hosts are mapped.
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
  const std::string text(domain);
  char* out = nullptr;
  const int rc = idn2_to_ascii_8z(text.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  if (rc != IDN2_OK) return std::unexpected(std::string(idn2_strerror(rc)));
  std::unique_ptr<char, decltype(&idn2_free)> owned(out, &idn2_free);
  return std::string(out);
}

}  // namespace marqen::platform
