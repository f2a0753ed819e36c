/*
 * Builds the client's error text for an HTTP error status. A fixed table pairs 4xx and 5xx codes
 * with their standard reason phrases. The one function looks the status up in it and classes the
 * error by the code alone: 500 and up is a server error, anything lower a client error.
 */
#include <array>
#include <fmt/format.h>
#include <utility>

#include "platform/https_get.hpp"

namespace marqen::platform {
namespace {

// Each code appears once, so at most one entry matches; a status missing here shows as its bare
// number.
constexpr std::array<std::pair<int, std::string_view>, 40> kReasons = {{
    {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
    {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
    {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
    {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
    {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
    {424, "Failed Dependency"}, {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
    {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
    {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"}, {508, "Loop Detected"}, {510, "Not Extended"},
    {511, "Network Authentication Required"},
}};

}  // namespace

std::string https_status_error_text(int status, std::string_view url) {
  std::string_view reason;
  // Scans every entry; the reason stays empty when none matches.
  for (const auto& [code, text] : kReasons)
    if (code == status) reason = text;
  const std::string_view kind = status >= 500 ? "server" : "client";
  // Example: 503 gives "server error (503 Service Unavailable)", while 499, not in the table,
  // gives "client error (499)".
  const std::string named = reason.empty() ? std::to_string(status) : fmt::format("{} {}", status, reason);
  return fmt::format("HTTP status {} error ({}) for url ({})", kind, named, url);
}

}  // namespace marqen::platform
