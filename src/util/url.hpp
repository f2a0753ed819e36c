#pragma once
// A URL parser after the WHATWG URL Standard (the parser that browsers use), so that a link the
// program accepts is a link the page and the sites agree on. Special schemes (http, https, ws,
// wss, ftp, file) get the full treatment: host parsing with IPv4/IPv6 forms and IDNA, port
// defaults, dot segments, backslashes. Other schemes are parsed as the standard parses them
// (opaque hosts and paths), enough to report their scheme and host.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marqen {

struct UrlHost {
  enum class Kind { Domain, Ipv4, Ipv6, Opaque, Empty };
  Kind kind = Kind::Empty;
  std::string domain;                 // Domain (ASCII, lower case) or Opaque (percent-encoded)
  std::uint32_t ipv4 = 0;
  std::array<std::uint16_t, 8> ipv6{};

  // The serialisation: a domain as is, IPv4 dotted, IPv6 compressed in brackets.
  std::string serialize() const;
  bool operator==(const UrlHost&) const = default;
};

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<UrlHost> host;
  std::optional<std::uint16_t> port;  // absent when it is the scheme's default
  bool has_opaque_path = false;
  std::string opaque_path;         // when has_opaque_path
  std::vector<std::string> path;   // segments otherwise
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;

  // The getters of a browser's URL object.
  std::string href() const;
  std::string protocol() const;  // "https:"
  std::string hostname() const;  // serialised host, "" without one
  std::string host_port() const; // hostname, then ":" port when there is one
  std::string pathname() const;  // serialised path, "/a/b"
  std::string search() const;    // "?q" or ""
  std::string hash() const;      // "#f" or ""
};

// Parses `input` (UTF-8; invalid sequences are read as U+FFFD), optionally against a base URL.
// Nothing on failure: the standard's parser has one failure and no partial result.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

// The name/value pairs of an application/x-www-form-urlencoded text, such as a URL's query:
// split at "&", then at the first "=", "+" read as a space, percent escapes decoded, and
// invalid UTF-8 replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view text);

// Percent escapes decoded as bytes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// The standard's domain to ASCII (UTS #46, non-transitional, lenient as browsers are), without
// the forbidden-code-point check of the host parser. Nothing on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain_utf8);

}  // namespace marqen
