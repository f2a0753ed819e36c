/*
 * Runs an HTTPS GET with libcurl and hands the final response head, then the body, to an
 * HttpsReceiver. libcurl's global setup runs once per process; each call creates its own easy
 * handle and a Transfer that both callbacks share. on_header feeds head lines to Transfer, which
 * starts over at each status line, skips informational heads and heads of followed redirects, and
 * reports the final head once. on_body passes chunks on only after that. A Stop from the receiver
 * becomes a 0 return that makes libcurl abort, and https_get reports it as the Stopped stage.
 */
#include "platform/https_download.hpp"

#include <charconv>
#include <curl/curl.h>
#include <fmt/format.h>
#include <memory>
#include <mutex>

namespace marqen::platform {
namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// call_once runs curl_global_init a single time, even across threads. A failure is remembered, so
// every later call returns false.
bool curl_ready() {
  static std::once_flag once;
  static CURLcode rc = CURLE_FAILED_INIT;
  std::call_once(once, [] { rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return rc == CURLE_OK;
}

// `prefix` must already be lowercase, because only the ASCII letters of `text` are folded.
bool iequals_prefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Leading spaces and tabs are dropped. At the end, CR and LF are dropped too, since header lines
// arrive with their line break.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The transfer's view of the response heads as they arrive. Heads of redirects that the
// client follows and of informational responses are not the final response.
struct Transfer {
  HttpsReceiver& receiver;
  int status = 0;
  bool has_location = false;
  std::optional<std::uint64_t> length;
  bool responded = false;
  bool stopped = false;

  // A new status line starts a new head, so whatever the previous head set is cleared. "HTTP/1.1
  // 301 Moved" gives 301 and "HTTP/2 200" gives 200; a line with no space, or with a code that
  // does not parse, leaves 0.
  void status_line(std::string_view line) {
    status = 0;
    has_location = false;
    length.reset();
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return;
    auto code = trim_blanks(line.substr(space + 1)).substr(0, 3);
    std::from_chars(code.data(), code.data() + code.size(), status);
  }

  // Returns false only when the receiver stops. The head ends at the blank line: a 1xx head, or a
  // 3xx head with a non-empty Location, is passed over as not final.
  bool header_line(std::string_view line) {
    if (responded) return true;  // trailers after the body carry nothing we use
    if (line.starts_with("HTTP/")) {
      status_line(line);
      return true;
    }
    if (trim_blanks(line).empty()) {
      const bool informational = status >= 100 && status < 200;
      const bool followed = status >= 300 && status < 400 && has_location;
      if (informational || followed) return true;
      responded = true;
      // The error text is built for every status, 200 included; the receiver decides whether the
      // status is a failure.
      HttpsResponse response{status, length, fmt::format("The requested URL returned error: {}", status)};
      if (receiver.on_response(response) == HttpsFlow::Stop) {
        stopped = true;
        return false;
      }
      return true;
    }
    // substr(9) and substr(15) skip exactly the "location:" and "content-length:" prefixes.
    if (iequals_prefix(line, "location:")) {
      has_location = !trim_blanks(line.substr(9)).empty();
    } else if (iequals_prefix(line, "content-length:")) {
      auto value = trim_blanks(line.substr(15));
      std::uint64_t n = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      // A value is taken only if it is made entirely of digits. "1234" sets 1234, while "12ab" or
      // an empty value leaves the length unset.
      if (ec == std::errc() && end == value.data() + value.size()) length = n;
    }
    return true;
  }
};

// Returning anything other than the byte count makes libcurl abort the transfer. Once stopped,
// every further head line is refused at once.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.stopped) return 0;
  return t.header_line(std::string_view(data, size * count)) ? size * count : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Body bytes that arrive before the final head, or after a stop, abort the transfer. A
  // zero-length call is not passed on to the receiver.
  if (t.stopped || !t.responded) return 0;
  if (n == 0) return 0;
  if (t.receiver.on_chunk(std::string_view(data, n)) == HttpsFlow::Stop) {
    t.stopped = true;
    return 0;
  }
  return n;
}

}  // namespace

// Failures are staged. Client means libcurl or a setting could not be had; Request means the
// transfer failed before the final head; Body means it failed after the head. Stopped, checked
// first, means the receiver said Stop, because a stop also makes curl_easy_perform fail.
std::expected<void, HttpsFailure> https_get(const HttpsRequest& request, HttpsReceiver& receiver) {
  auto client_failure = [](std::string text) { return std::unexpected(HttpsFailure{HttpsFailure::Stage::Client, std::move(text)}); };
  if (!curl_ready()) return client_failure("libcurl could not be initialised");
  CurlHandle curl(curl_easy_init());
  if (!curl) return client_failure("libcurl could not create a transfer");

  Transfer transfer{receiver};
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  const std::string ca = request.ca_file ? request.ca_file->string() : std::string();
  // The count of stall_limit is passed as seconds: below 1 byte per second for that long, the
  // transfer ends.
  const long stall = static_cast<long>(request.stall_limit.count());
  // Every setting is checked: a client that cannot refuse other schemes must not run at all.
  const CURLcode setup[] = {
      curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer),
      curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L),
      curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https"),
      curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https"),
      curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L),
      curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L),
      curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L),
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L),
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stall),
      curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header),
      curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer),
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body),
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer),
      request.ca_file ? curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str()) : CURLE_OK,
      // A given CA file is the whole trust: the system's folder of certificates is not added.
      request.ca_file ? curl_easy_setopt(h, CURLOPT_CAPATH, nullptr) : CURLE_OK,
      curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()),
  };
  for (CURLcode rc : setup)
    if (rc != CURLE_OK) return client_failure(curl_easy_strerror(rc));

  const CURLcode rc = curl_easy_perform(h);
  if (transfer.stopped) return std::unexpected(HttpsFailure{HttpsFailure::Stage::Stopped, {}});
  if (rc != CURLE_OK) {
    // The error buffer holds libcurl's detailed message when it was set; otherwise the generic
    // text of the code is used.
    std::string text = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(rc));
    const auto stage = transfer.responded ? HttpsFailure::Stage::Body : HttpsFailure::Stage::Request;
    return std::unexpected(HttpsFailure{stage, std::move(text)});
  }
  if (!transfer.responded) {
    // A transfer that ended well always had a head; this only keeps the promise of the seam.
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    HttpsResponse response{static_cast<int>(code), std::nullopt, fmt::format("The requested URL returned error: {}", code)};
    if (receiver.on_response(response) == HttpsFlow::Stop)
      return std::unexpected(HttpsFailure{HttpsFailure::Stage::Stopped, {}});
  }
  return {};
}

}  // namespace marqen::platform
