#pragma once
// One HTTPS GET whose body streams to the caller (the ffmpeg archive download), made with the
// client's defaults: no time-out and no user-agent text of ours. Only https addresses are
// requested, redirects included (at most `max_redirects` in a row).
// POSIX: libcurl. Windows: WinHTTP.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace marqen::platform {

struct HttpsGetRequest {
  std::string url;
  // A further trust anchor (PEM), for tests that serve on 127.0.0.1 with their own CA; the
  // system's store is used in every case.
  std::optional<std::filesystem::path> ca_file;
  int max_redirects = 10;
};

struct HttpsResponseHead {
  int status = 0;
  std::optional<std::uint64_t> content_length;  // as the server declared it
};

struct HttpsFailure {
  enum class Stage {
    Client,    // the client could not be made
    Request,   // no response: address, connection, TLS, a refused or endless redirect
    Body,      // the body broke off
  };
  Stage stage;
  std::string text;  // the client's own error text
};

enum class HttpsFlow { Continue, Stop };

// Calls `on_head` once with the final response, then `on_chunk` for each piece of the body
// until it ends. A callback that answers Stop ends the transfer at once; that is not a
// failure (the caller knows why it stopped).
std::expected<void, HttpsFailure> https_get(const HttpsGetRequest& request,
                                            const std::function<HttpsFlow(const HttpsResponseHead&)>& on_head,
                                            const std::function<HttpsFlow(std::string_view)>& on_chunk);

// The client's error text for an error status, naming it:
// "HTTP status client error (404 Not Found) for url (https://host/file.zip)". Same on every system.
std::string https_status_error_text(int status, std::string_view url);

}  // namespace marqen::platform
