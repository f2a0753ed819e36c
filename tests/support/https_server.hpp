#pragma once
// An HTTPS server on 127.0.0.1 for tests, with a certificate from a CA made when the server
// starts. Every connection answers one request and closes.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct ssl_ctx_st;

namespace marqen::testing {

struct HttpsRoute {
  int status = 200;
  std::string body;
  std::uint64_t zero_body = 0;                   // when set: a body of that many zero bytes, made as it is sent
  std::optional<std::uint64_t> declared_length;  // Content-Length sent; default the body's length
  bool send_length = true;                       // false: no Content-Length, the body ends with the connection
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::uint64_t> stall_after;  // body bytes sent before the server falls silent
  std::size_t chunk_size = 16384;
  std::chrono::milliseconds chunk_delay{0};
};

class HttpsServer {
 public:
  // The CA certificate is written into `folder` as "test-ca.pem".
  explicit HttpsServer(const std::filesystem::path& folder);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  void route(const std::string& path, HttpsRoute route);
  void redirect(const std::string& path, const std::string& location, int status = 302);

  std::string url(std::string_view path) const;       // https://127.0.0.1:port<path>
  std::string http_url(std::string_view path) const;  // the same address with http (nothing listens there)
  const std::filesystem::path& ca_file() const { return ca_file_; }

  int requests(const std::string& path) const;
  int total_requests() const;

 private:
  void accept_loop();
  void serve(int fd);

  std::filesystem::path ca_file_;
  ssl_ctx_st* ctx_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, HttpsRoute> routes_;
  std::map<std::string, int> counts_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace marqen::testing
