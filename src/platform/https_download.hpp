#pragma once
// One HTTPS GET with its body streamed to a receiver. The client takes https addresses only,
// follows redirects to https addresses only (at most 10 in a row), sets no time limit on the
// whole transfer and no user-agent, and ends a transfer that receives nothing for
// `stall_limit`.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace marqen::platform {

struct HttpsRequest {
  std::string url;
  std::optional<std::filesystem::path> ca_file;  // none: the system's certificate store
  std::chrono::seconds stall_limit{60};
};

// The head of the final response (redirects already followed).
struct HttpsResponse {
  int status = 0;
  std::optional<std::uint64_t> declared_length;  // Content-Length, when the server sent one
  std::string status_text;                       // the client's own text for this status, naming it
};

enum class HttpsFlow { Continue, Stop };

class HttpsReceiver {
 public:
  virtual ~HttpsReceiver() = default;
  // Called once, before any body chunk.
  virtual HttpsFlow on_response(const HttpsResponse& response) = 0;
  // Called for every chunk of body data, in order; chunks without data are never passed.
  virtual HttpsFlow on_chunk(std::string_view data) = 0;
};

struct HttpsFailure {
  enum class Stage {
    Client,   // the client could not be set up
    Request,  // no final response arrived
    Body,     // the body could not be read to its end
    Stopped,  // the receiver asked to stop; it holds its own reason
  };
  Stage stage;
  std::string text;  // the client's error text (empty for Stopped)
};

// Blocks until the body has ended or the transfer failed.
std::expected<void, HttpsFailure> https_get(const HttpsRequest& request, HttpsReceiver& receiver);

}  // namespace marqen::platform
