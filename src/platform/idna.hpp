#pragma once
// Domain to ASCII for the URL parser: Unicode labels become their Punycode "xn--" form.
// POSIX: ICU's UTS #46 as browsers apply it. Windows: IdnToAscii.
#include <expected>
#include <string>
#include <string_view>

namespace marqen::platform {

// `domain` is UTF-8. The error is the converter's own text; the URL parser treats any error as
// an invalid host.
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain);

}  // namespace marqen::platform
