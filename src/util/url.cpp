/*
 * Parses URL text into a Url with one character-driven state machine. preprocess trims surrounding
 * controls and spaces and removes tabs and newlines. Parser then walks the input once, and
 * relative input takes its scheme, authority, path and query from an optional base. Hosts go
 * through parse_host, which yields an IPv6, opaque, IPv4 or domain host; domains pass through
 * domain_to_ascii and the platform's IDNA converter. Url's accessors serialise the parts back, and
 * percent_decode and parse_form_urlencoded decode query text.
 */
#include "util/url.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <memory>

#include "platform/idna.hpp"
#include "util/text.hpp"

namespace marqen {
namespace {

// The position one past the end; the state machine runs one last step with it, so each state can
// finish its buffer.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_alnum(int c) { return is_alpha(c) || is_digit(c); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// Only meaningful for a character that passed is_hex.
int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}
bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
// Case-insensitive test for a label beginning "xn--", the punycode prefix.
bool starts_with_xn(std::string_view label) {
  return label.size() >= 4 && lower(label[0]) == 'x' && lower(label[1]) == 'n' && label[2] == '-' && label[3] == '-';
}

// ---- percent-encode sets --------------------------------------------------------------------

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Bytes below 0x20 and from 0x7f up, which includes every non-ASCII UTF-8 byte, are encoded in
// every set; each set then adds its own ASCII characters.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7e) return true;
  auto any = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != std::string_view::npos; };
  switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment: return any(" \"<>`");
    case EncodeSet::Query: return any(" \"#<>");
    case EncodeSet::SpecialQuery: return any(" \"#<>'");
    case EncodeSet::Path: return any(" \"#<>?^`{}");
    case EncodeSet::Userinfo: return any(" \"#<>?`{}/:;=@[\\]^|");
  }
  return false;
}

// Writes the byte as it is or as %XX with upper-case hex digits; a space in the Path set becomes
// %20.
void percent_encode_into(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!in_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

std::string percent_encode(std::string_view s, EncodeSet set) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) percent_encode_into(out, static_cast<unsigned char>(c), set);
  return out;
}

// ---- schemes ---------------------------------------------------------------------------------

bool is_special_scheme(std::string_view s) {
  // Special schemes get authority slashes, backslash as a separator and a required host in the
  // parser.
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// A port equal to this default is dropped while parsing; file and non-special schemes have none.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// ---- IDNA --------------------------------------------------------------------------------------

// UTS #46 as browsers apply it to hosts (the platform's converter: ICU on POSIX).
std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  auto ascii = platform::domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  return std::move(*ascii);
}

// ---- hosts -------------------------------------------------------------------------------------

bool is_forbidden_host(unsigned char c) {
  // The length 17 is given so that the leading NUL byte belongs to the set instead of ending the
  // literal.
  static constexpr std::string_view kChars{"\0\t\n\r #/:<>?@[\\]^|", 17};
  return kChars.find(static_cast<char>(c)) != std::string_view::npos;
}
// Domains, checked after decoding, also reject C0 controls, '%' and DEL.
bool is_forbidden_domain(unsigned char c) { return is_forbidden_host(c) || c <= 0x1f || c == '%' || c == 0x7f; }

// Keeps empty parts: "a..b." gives a, empty, b, empty, and an empty input gives one empty part, so
// back() is always valid.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto pos = s.find(sep, start);
    parts.push_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) return parts;
    start = pos + 1;
  }
}

// Saturates far above 2^32, which every caller treats as too large.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // 0x or 0X selects hex and a leading 0 selects octal: "0x1F" is 31, "010" is 8, and "0x" alone
  // is 0.
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : input) {
    int d;
    if (radix == 16 && is_hex(c)) d = hex_value(c);
    else if (radix == 10 && is_digit(c)) d = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7') d = c - '0';
    else return std::nullopt;
    // Clamped after each digit, so long digit strings cannot overflow and still fail the later
    // range checks.
    value = std::min<std::uint64_t>(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d), 1ULL << 40);
  }
  return value;
}

// Decides whether a host must parse as IPv4: its last label, ignoring one trailing empty label, is
// all digits or a valid hex or octal number; "example.1" counts and "1.example" does not.
bool ends_in_a_number(std::string_view input) {
  auto parts = split(input, '.');
  if (parts.back().empty()) {
    // An empty host, whose only part is empty, is not a number.
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_digit(c); })) return true;
  return parse_ipv4_number(last).has_value();
}

// Takes one to four numbers. Every number but the last must fit in a byte, and the last fills the
// remaining bytes: "1.2.3" gives 1<<24 | 2<<16 | 3, and "0x7f.1" gives 0x7f000001.
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  auto parts = split(input, '.');
  // One trailing dot is allowed, as in "1.2.3.4.".
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  const std::size_t n = numbers.size();
  // With n numbers the last may use 5 - n bytes: below 2^32 when alone, below 2^8 with four.
  if (numbers.back() >= (1ULL << (8 * (5 - n)))) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < n; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

// Reads up to eight 16-bit pieces of one to four hex digits. "::" records in compress the piece
// index where the zeros go. A dotted IPv4 tail fills two pieces.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : kEof; };
  // A leading colon is allowed only as "::", whose two colons are consumed together.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" fails.
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // A fifth hex digit stays unread and then fails the separator check below.
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    // A '.' after digits means they began an IPv4 tail: the position rewinds to re-read them as
    // decimal, and at most six pieces may come before it.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        std::optional<unsigned> v4;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return std::nullopt;
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          const unsigned number = static_cast<unsigned>(at(p) - '0');
          // Leading zeros are rejected: once a number is 0, a further digit fails.
          if (!v4) v4 = number;
          else if (*v4 == 0) return std::nullopt;
          else v4 = *v4 * 10 + number;
          if (*v4 > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon at the very end fails.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Pieces read after compress move to the end, and the gap keeps its zeros: "1::2" reads 2 into
  // piece 2, then swaps it into piece 7, giving 1:0:0:0:0:0:0:2.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// A bracketed input must be IPv6. Otherwise non-special schemes keep an opaque host with only
// forbidden characters rejected. Special schemes percent-decode, convert to ASCII, check the
// characters and become IPv4 when the last label is numeric.
std::optional<UrlHost> parse_host(std::string_view input, bool is_opaque) {
  UrlHost host;
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return std::nullopt;
    host.kind = UrlHost::Kind::Ipv6;
    host.ipv6 = *v6;
    return host;
  }
  if (is_opaque) {
    for (char c : input)
      if (is_forbidden_host(static_cast<unsigned char>(c))) return std::nullopt;
    host.kind = UrlHost::Kind::Opaque;
    host.domain = percent_encode(input, EncodeSet::C0Control);
    return host;
  }
  // Decoding comes before the character checks, so "%2F" in a host yields '/' and fails.
  const std::string domain = utf8_lossy(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  for (char c : *ascii)
    if (is_forbidden_domain(static_cast<unsigned char>(c))) return std::nullopt;
  if (ends_in_a_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return std::nullopt;
    host.kind = UrlHost::Kind::Ipv4;
    host.ipv4 = *v4;
    return host;
  }
  host.kind = UrlHost::Kind::Domain;
  host.domain = std::move(*ascii);
  return host;
}

// ---- paths -------------------------------------------------------------------------------------

bool is_single_dot(std::string_view s) { return s == "." || ascii_lower(s) == "%2e"; }
// Percent-encoded dots count in either case: ".%2E" and "%2e%2E" both mean "..".
bool is_double_dot(std::string_view s) {
  const auto l = ascii_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}
// '|' is accepted in place of ':', so "C|" is a drive letter; Path later rewrites it to "C:".
bool is_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|'); }
bool is_normalized_drive_letter(std::string_view s) { return is_drive_letter(s) && s[1] == ':'; }
// True only when the drive is followed by the end, a slash, a backslash, '?' or '#': "c:/x"
// qualifies and "c:x" does not.
bool starts_with_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// A file URL whose only segment is a normalised drive letter keeps it, so ".." cannot climb above
// "C:".
void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_normalized_drive_letter(url.path[0])) return;
  if (!url.path.empty()) url.path.pop_back();
}

// ---- the state machine -------------------------------------------------------------------------

enum class State {
  SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative, RelativeSlash,
  SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, Port, File, FileSlash, FileHost,
  PathStart, Path, OpaquePath, Query, Fragment,
};

// One Parser serves one parse: run resets p_ but builds into url_, which it moves out at the end.
class Parser {
 public:
  Parser(std::string input, const Url* base) : in_(std::move(input)), base_(base) {}

  // Steps p_ over every character and once more past the end with c = kEof. A state that
  // decrements p_ makes the next state see the same character, and incrementing it skips one.
  // buffer carries the scheme, userinfo, host, port, segment or query text between steps.
  std::optional<Url> run() {
    State state = State::SchemeStart;
    std::string buffer;
    // at_sign_seen and password_token_seen follow userinfo across several '@'; inside_brackets
    // keeps an IPv6 host's colons from starting the port.
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    const auto size = static_cast<std::ptrdiff_t>(in_.size());
    for (p_ = 0;; ++p_) {
      const int c = p_ < size ? static_cast<unsigned char>(in_[static_cast<std::size_t>(p_)]) : kEof;
      switch (state) {
        case State::SchemeStart:
          if (is_alpha(c)) {
            buffer.push_back(lower(static_cast<char>(c)));
            state = State::Scheme;
          } else {
            state = State::NoScheme;
            --p_;
          }
          break;

        case State::Scheme:
          if (is_alnum(c) || c == '+' || c == '-' || c == '.') {
            buffer.push_back(lower(static_cast<char>(c)));
          } else if (c == ':') {
            url_.scheme = std::move(buffer);
            buffer.clear();
            if (url_.scheme == "file") {
              state = State::File;
            } else if (url_.is_special() && base_ && base_->scheme == url_.scheme) {
              state = State::SpecialRelativeOrAuthority;
            } else if (url_.is_special()) {
              state = State::SpecialAuthoritySlashes;
            } else if (remaining_starts_with('/')) {
              state = State::PathOrAuthority;
              // Skips the '/' just seen, so PathOrAuthority looks at the character after it.
              ++p_;
            } else {
              url_.has_opaque_path = true;
              state = State::OpaquePath;
            }
          } else {
            buffer.clear();
            state = State::NoScheme;
            // No scheme after all: p_ = -1 becomes 0 after the loop's increment, so the whole
            // input is read again as relative; this also happens at the end, as for "abc".
            p_ = -1;
          }
          break;

        case State::NoScheme:
          // Without a base a scheme is required, and a base with an opaque path such as "mailto:x"
          // only takes a reference that starts with '#'.
          if (!base_ || (base_->has_opaque_path && c != '#')) return std::nullopt;
          if (base_->has_opaque_path && c == '#') {
            url_.scheme = base_->scheme;
            url_.has_opaque_path = true;
            url_.opaque_path = base_->opaque_path;
            url_.query = base_->query;
            url_.fragment = "";
            state = State::Fragment;
          } else if (base_->scheme != "file") {
            state = State::Relative;
            --p_;
          } else {
            state = State::File;
            --p_;
          }
          break;

        case State::SpecialRelativeOrAuthority:
          // Two slashes start a new authority; anything else is resolved against the base of the
          // same scheme.
          if (c == '/' && remaining_starts_with('/')) {
            state = State::SpecialAuthorityIgnoreSlashes;
            ++p_;
          } else {
            state = State::Relative;
            --p_;
          }
          break;

        case State::PathOrAuthority:
          if (c == '/') {
            state = State::Authority;
          } else {
            state = State::Path;
            --p_;
          }
          break;

        // Starts from the base: '?' keeps the base path with a new query, '#' keeps path and
        // query, the end keeps both without the fragment, and other text replaces the last base
        // segment.
        case State::Relative:
          url_.scheme = base_->scheme;
          if (c == '/' || (url_.is_special() && c == '\\')) {
            state = State::RelativeSlash;
          } else {
            copy_authority_from_base();
            url_.path = base_->path;
            url_.query = base_->query;
            if (c == '?') {
              url_.query = "";
              state = State::Query;
            } else if (c == '#') {
              url_.fragment = "";
              state = State::Fragment;
            } else if (c != kEof) {
              url_.query.reset();
              shorten_path(url_);
              state = State::Path;
              --p_;
            }
          }
          break;

        case State::RelativeSlash:
          if (url_.is_special() && (c == '/' || c == '\\')) {
            state = State::SpecialAuthorityIgnoreSlashes;
          } else if (c == '/') {
            state = State::Authority;
          } else {
            copy_authority_from_base();
            state = State::Path;
            --p_;
          }
          break;

        case State::SpecialAuthoritySlashes:
          // Missing slashes are tolerated: "http:example.com" still reads example.com as the
          // authority.
          if (c == '/' && remaining_starts_with('/')) {
            state = State::SpecialAuthorityIgnoreSlashes;
            ++p_;
          } else {
            state = State::SpecialAuthorityIgnoreSlashes;
            --p_;
          }
          break;

        case State::SpecialAuthorityIgnoreSlashes:
          if (c != '/' && c != '\\') {
            state = State::Authority;
            --p_;
          }
          break;

        // Buffers up to the terminator; each '@' turns the buffer so far into userinfo, and Host
        // re-reads only the text after the last '@'.
        case State::Authority:
          if (c == '@') {
            // A later '@' belongs to the userinfo, so it is put back encoded: "a@b@h" gives the
            // username "a%40b".
            if (at_sign_seen) buffer.insert(0, "%40");
            at_sign_seen = true;
            for (char b : buffer) {
              // Only the first ':' separates user from password; later ones go into the password.
              if (b == ':' && !password_token_seen) {
                password_token_seen = true;
                continue;
              }
              percent_encode_into(password_token_seen ? url_.password : url_.username, static_cast<unsigned char>(b),
                                  EncodeSet::Userinfo);
            }
            buffer.clear();
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.is_special() && c == '\\')) {
            if (at_sign_seen && buffer.empty()) return std::nullopt;
            // Steps back over the buffered host text and the terminator, so Host reads both again.
            p_ -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
            buffer.clear();
            state = State::Host;
          } else {
            buffer.push_back(static_cast<char>(c));
          }
          break;

        case State::Host:
          if (c == ':' && !inside_brackets) {
            if (buffer.empty()) return std::nullopt;
            auto host = parse_host(buffer, !url_.is_special());
            if (!host) return std::nullopt;
            url_.host = std::move(*host);
            buffer.clear();
            state = State::Port;
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.is_special() && c == '\\')) {
            --p_;
            if (url_.is_special() && buffer.empty()) return std::nullopt;
            auto host = parse_host(buffer, !url_.is_special());
            if (!host) return std::nullopt;
            url_.host = std::move(*host);
            buffer.clear();
            state = State::PathStart;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            buffer.push_back(static_cast<char>(c));
          }
          break;

        case State::Port:
          if (is_digit(c)) {
            buffer.push_back(static_cast<char>(c));
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.is_special() && c == '\\')) {
            if (!buffer.empty()) {
              std::uint32_t port = 0;
              for (char d : buffer) {
                port = port * 10 + static_cast<std::uint32_t>(d - '0');
                if (port > 65535) return std::nullopt;
              }
              if (default_port(url_.scheme) == port) url_.port.reset();
              else url_.port = static_cast<std::uint16_t>(port);
              buffer.clear();
            }
            state = State::PathStart;
            --p_;
          } else {
            // Any other character, such as a letter, fails the parse.
            return std::nullopt;
          }
          break;

        case State::File:
          url_.scheme = "file";
          // Engages host with a default UrlHost, so href writes "//" for a file URL built here.
          url_.host = UrlHost{};
          if (c == '/' || c == '\\') {
            state = State::FileSlash;
          } else if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            url_.path = base_->path;
            url_.query = base_->query;
            if (c == '?') {
              url_.query = "";
              state = State::Query;
            } else if (c == '#') {
              url_.fragment = "";
              state = State::Fragment;
            } else if (c != kEof) {
              url_.query.reset();
              // A reference that starts with a drive letter replaces the whole base path instead
              // of only its last segment.
              if (!starts_with_drive_letter(rest())) shorten_path(url_);
              else url_.path.clear();
              state = State::Path;
              --p_;
            }
          } else {
            state = State::Path;
            --p_;
          }
          break;

        case State::FileSlash:
          if (c == '/' || c == '\\') {
            state = State::FileHost;
          } else {
            if (base_ && base_->scheme == "file") {
              url_.host = base_->host;
              if (!starts_with_drive_letter(rest()) && !base_->path.empty() && is_normalized_drive_letter(base_->path[0]))
                url_.path.push_back(base_->path[0]);
            }
            state = State::Path;
            --p_;
          }
          break;

        case State::FileHost:
          if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --p_;
            if (is_drive_letter(buffer)) {
              state = State::Path;  // the buffer becomes the first path segment
            } else if (buffer.empty()) {
              url_.host = UrlHost{};
              state = State::PathStart;
            } else {
              auto host = parse_host(buffer, false);
              if (!host) return std::nullopt;
              // localhost counts as no host for file URLs.
              if (host->kind == UrlHost::Kind::Domain && host->domain == "localhost") host = UrlHost{};
              url_.host = std::move(*host);
              buffer.clear();
              state = State::PathStart;
            }
          } else {
            buffer.push_back(static_cast<char>(c));
          }
          break;

        // Special URLs always get a path: one leading slash or backslash is consumed, and anything
        // else is re-read as the first segment.
        case State::PathStart:
          if (url_.is_special()) {
            state = State::Path;
            if (c != '/' && c != '\\') --p_;
          } else if (c == '?') {
            url_.query = "";
            state = State::Query;
          } else if (c == '#') {
            url_.fragment = "";
            state = State::Fragment;
          } else if (c != kEof) {
            state = State::Path;
            if (c != '/') --p_;
          }
          break;

        case State::Path:
          // A segment ends at a slash, a backslash for special URLs, '?', '#' or the end. When
          // ".." or "." ends the path, an empty segment keeps the trailing slash: "/a/b/.." gives
          // "/a/".
          if (c == kEof || c == '/' || (url_.is_special() && c == '\\') || c == '?' || c == '#') {
            const bool slash = c == '/' || (url_.is_special() && c == '\\');
            if (is_double_dot(buffer)) {
              shorten_path(url_);
              if (!slash) url_.path.emplace_back();
            } else if (is_single_dot(buffer) && !slash) {
              url_.path.emplace_back();
            } else if (!is_single_dot(buffer)) {
              // The first drive letter of a file path is normalised, so "C|" becomes "C:".
              if (url_.scheme == "file" && url_.path.empty() && is_drive_letter(buffer)) buffer[1] = ':';
              url_.path.push_back(buffer);
            }
            buffer.clear();
            if (c == '?') {
              url_.query = "";
              state = State::Query;
            }
            if (c == '#') {
              url_.fragment = "";
              state = State::Fragment;
            }
          } else {
            // '%' is not encoded, so an already encoded "%2e" stays as it is and still counts as a
            // dot.
            percent_encode_into(buffer, static_cast<unsigned char>(c), EncodeSet::Path);
          }
          break;

        case State::OpaquePath:
          if (c == '?') {
            url_.query = "";
            state = State::Query;
          } else if (c == '#') {
            url_.fragment = "";
            state = State::Fragment;
          } else if (c == ' ' && p_ + 1 < size && (in_[static_cast<std::size_t>(p_ + 1)] == '?' || in_[static_cast<std::size_t>(p_ + 1)] == '#')) {
            // Encoded, so that the space survives a serialisation without the query or fragment.
            url_.opaque_path += "%20";
          } else if (c != kEof) {
            // Only controls and non-ASCII bytes are encoded, so "mailto:a b" keeps its space.
            percent_encode_into(url_.opaque_path, static_cast<unsigned char>(c), EncodeSet::C0Control);
          }
          break;

        case State::Query:
          if (c == '#' || c == kEof) {
            *url_.query += percent_encode(buffer, url_.is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
            buffer.clear();
            if (c == '#') {
              url_.fragment = "";
              state = State::Fragment;
            }
          } else {
            buffer.push_back(static_cast<char>(c));
          }
          break;

        case State::Fragment:
          if (c != kEof) percent_encode_into(*url_.fragment, static_cast<unsigned char>(c), EncodeSet::Fragment);
          break;
      }
      // Stops after the step at the end position, unless that step rewound p_ to read input again.
      if (p_ >= size) break;
    }
    return std::move(url_);
  }

 private:
  bool remaining_starts_with(char c) const {
    const auto next = static_cast<std::size_t>(p_ + 1);
    return next < in_.size() && in_[next] == c;
  }
  std::string_view rest() const {
    // Clamps the -1 a restart leaves, so rest() is the input from the current character on.
    const auto at = static_cast<std::size_t>(std::max<std::ptrdiff_t>(p_, 0));
    return at < in_.size() ? std::string_view(in_).substr(at) : std::string_view{};
  }
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  std::string in_;
  const Url* base_;
  Url url_;
  std::ptrdiff_t p_ = 0;
};

// Leading and trailing C0 controls and spaces go, and so does every tab and newline.
std::string preprocess(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  // Invalid UTF-8 becomes U+FFFD here, so the states only see valid text.
  return utf8_lossy(out);
}

}  // namespace

// Domains and opaque hosts are stored already serialised; IPv4 prints as four decimal bytes, most
// significant first.
std::string UrlHost::serialize() const {
  switch (kind) {
    case Kind::Domain:
    case Kind::Opaque: return domain;
    case Kind::Empty: return {};
    case Kind::Ipv4:
      return std::to_string(ipv4 >> 24) + "." + std::to_string((ipv4 >> 16) & 255) + "." +
             std::to_string((ipv4 >> 8) & 255) + "." + std::to_string(ipv4 & 255);
    case Kind::Ipv6: {
      // The first longest run of two or more zero pieces is compressed.
      std::optional<std::size_t> compress;
      // best starts at 1, so a single zero piece is written out, and only a run longer than any
      // earlier run takes over: 1:0:0:2:0:0:0:3 prints as [1:0:0:2::3].
      std::size_t best = 1;
      for (std::size_t i = 0; i < 8;) {
        if (ipv6[i] != 0) {
          ++i;
          continue;
        }
        std::size_t j = i;
        while (j < 8 && ipv6[j] == 0) ++j;
        if (j - i > best) {
          best = j - i;
          compress = i;
        }
        i = j;
      }
      static constexpr char kHex[] = "0123456789abcdef";
      std::string out = "[";
      bool ignore0 = false;
      for (std::size_t i = 0; i < 8; ++i) {
        // After "::" the zeros of that run are skipped; the first non-zero piece ends the
        // skipping.
        if (ignore0 && ipv6[i] == 0) continue;
        ignore0 = false;
        if (compress == i) {
          // At piece 0 the "::" supplies both colons; elsewhere the piece before has already
          // written one.
          out += i == 0 ? "::" : ":";
          ignore0 = true;
          continue;
        }
        std::string piece;
        // Lower-case hex without leading zeros, and "0" for a zero piece.
        for (unsigned v = ipv6[i]; v; v >>= 4) piece.insert(piece.begin(), kHex[v & 15]);
        out += piece.empty() ? "0" : piece;
        if (i != 7) out += ":";
      }
      return out + "]";
    }
  }
  return {};
}

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::protocol() const { return scheme + ":"; }
std::string Url::hostname() const { return host ? host->serialize() : std::string{}; }
std::string Url::host_port() const { return port ? hostname() + ":" + std::to_string(*port) : hostname(); }

// Each segment is preceded by '/', so an empty path gives "" and a single empty segment gives "/".
std::string Url::pathname() const {
  if (has_opaque_path) return opaque_path;
  std::string out;
  for (const auto& segment : path) out += "/" + segment;
  return out;
}

// An empty query or fragment gives "", the same as a missing one, whereas href keeps the lone "?"
// or "#".
std::string Url::search() const { return query && !query->empty() ? "?" + *query : std::string{}; }
std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : std::string{}; }

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host_port();
  } else if (!has_opaque_path && path.size() > 1 && path[0].empty()) {
    // With no host, a path whose first segment is empty would begin with "//" and re-parse as an
    // authority; "/." keeps it a path, as in foo:/.//x.
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

// base may be null, and then only input with a scheme can succeed.
std::optional<Url> parse_url(std::string_view input, const Url* base) {
  return Parser(preprocess(input), base).run();
}

// A '%' not followed by two hex digits is copied unchanged: "%4g" stays, while "%41" becomes A.
// The result may be invalid UTF-8, which callers repair.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Splits on '&' and skips empty pieces. Each piece splits at its first '=', and a name without one
// gets an empty value. '+' becomes a space before percent-decoding, so "a+b=1%2B1" gives ("a b",
// "1+1").
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (auto sequence : split(text, '&')) {
    if (sequence.empty()) continue;
    const auto eq = sequence.find('=');
    std::string name(sequence.substr(0, eq));
    std::string value(eq == std::string_view::npos ? std::string_view{} : sequence.substr(eq + 1));
    std::replace(name.begin(), name.end(), '+', ' ');
    std::replace(value.begin(), value.end(), '+', ' ');
    pairs.emplace_back(utf8_lossy(percent_decode(name)), utf8_lossy(percent_decode(value)));
  }
  return pairs;
}

std::optional<std::string> domain_to_ascii(std::string_view domain_utf8) {
  const std::string domain = utf8_lossy(domain_utf8);
  // Invalid bytes are repaired first, so the converter only sees valid UTF-8; an empty input
  // fails.
  if (domain.empty()) return std::nullopt;
  // ASCII without an "xn--" label maps to its lower case; only the rest needs UTS #46.
  if (is_ascii(domain)) {
    const auto labels = split(domain, '.');
    if (std::none_of(labels.begin(), labels.end(), starts_with_xn)) return ascii_lower(domain);
  }
  auto result = uts46_to_ascii(domain);
  // An empty result from the converter also counts as failure.
  if (!result || result->empty()) return std::nullopt;
  return result;
}

}  // namespace marqen
