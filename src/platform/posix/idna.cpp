/*
 * Converts a UTF-8 domain to its ASCII form with one shared ICU UTS #46 converter. domain_to_ascii
 * first writes into a buffer of guessed size; when ICU reports overflow, it tries once more with
 * the exact size ICU asked for. ICU's error bits are then filtered: the DNS-length, empty-label
 * and hyphen checks are ignored, and any other bit becomes an error text.
 */
#include "platform/idna.hpp"

#include <cstdint>
#include <fmt/format.h>
#include <limits>
#include <memory>

#include <unicode/uidna.h>

namespace marqen::platform {
namespace {

// UTS #46 as browsers apply it to hosts: non-transitional, with the bidi and joiner rules, and
// none of the checks meant for DNS names (hyphen places, label and name lengths, empty labels).
constexpr std::uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                             UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                             UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

struct UidnaClose {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// Opened once; ICU allows concurrent use of one UIDNA object.
const UIDNA* uts46() {
  // The function-local static is built once, thread-safely. A failed open is kept as null, which
  // makes every call fail.
  static const std::unique_ptr<UIDNA, UidnaClose> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                        UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                    &status);
    if (U_FAILURE(status)) opened = nullptr;
    return std::unique_ptr<UIDNA, UidnaClose>(opened);
  }();
  return idna.get();
}

}  // namespace

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (!idna) return std::unexpected(std::string("ICU's UTS #46 converter cannot be opened"));
  // The cap keeps both the length and the first buffer size, twice the input plus 16, within
  // int32.
  if (domain.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 8))
    return std::unexpected(std::string("the domain is too long"));
  const auto length = static_cast<std::int32_t>(domain.size());
  // For example, a 10-byte domain first gets a 36-byte buffer.
  std::string out(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t written = uidna_nameToASCII_UTF8(idna, domain.data(), length, out.data(),
                                                        static_cast<std::int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow, `written` is the length needed, so the second attempt fits. The loop stops
      // after two tries.
      out.assign(static_cast<std::size_t>(written), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::unexpected(std::string(u_errorName(status)));
    // For example, errors holding only UIDNA_ERROR_LABEL_TOO_LONG pass, while a bidi error is
    // reported in hex.
    if ((info.errors & ~kIgnoredIdnaErrors) != 0)
      return std::unexpected(fmt::format("UTS #46 errors 0x{:x}", info.errors & ~kIgnoredIdnaErrors));
    out.resize(static_cast<std::size_t>(written));
    return out;
  }
  return std::unexpected(std::string("the converted domain does not fit"));
}

}  // namespace marqen::platform
