#include "support/http_server.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace marqen::testing {
namespace {

std::string lower(std::string s) {
  // ASCII-only lowercasing; header names are stored and looked up this way, so matching ignores
  // case.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // Unlisted codes still get a reason phrase, "Status".
    default: return "Status";
  }
}

std::optional<HttpRequest> parse_head(std::string_view head) {
  HttpRequest r;
  const auto line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  const auto sp1 = line.find(' ');
  // The request line needs two spaces: "GET /a?b=1 HTTP/1.1" gives method GET, target "/a?b=1",
  // path "/a" and query "b=1".
  const auto sp2 = line.find(' ', sp1 == std::string_view::npos ? 0 : sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return std::nullopt;
  r.method = std::string(line.substr(0, sp1));
  r.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  const auto q = r.target.find('?');
  r.path = r.target.substr(0, q);
  if (q != std::string::npos) r.query = r.target.substr(q + 1);
  // With no CRLF after the request line, there are no header lines.
  std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    auto end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    const auto header = head.substr(pos, end - pos);
    // Lines without a colon are ignored, and a repeated header keeps its last value.
    if (const auto colon = header.find(':'); colon != std::string_view::npos)
      r.headers[lower(std::string(trim_blanks(header.substr(0, colon))))] = std::string(trim_blanks(header.substr(colon + 1)));
    pos = end + 2;
  }
  return r;
}

// One "bytes=" range of a body of `size` bytes: [first, last], or nothing when unsatisfiable.
// Forms: a-b, a-, -n.
std::optional<std::pair<std::size_t, std::size_t>> parse_range(std::string_view header, std::size_t size) {
  if (!header.starts_with("bytes=")) return std::nullopt;
  std::string_view ranges = header.substr(6);
  // Only the first range of a list is honoured: "bytes=0-1,5-6" is read as 0-1.
  if (ranges.find(',') != std::string_view::npos) ranges = ranges.substr(0, ranges.find(','));
  const auto dash = ranges.find('-');
  // An empty body has no satisfiable range.
  if (dash == std::string_view::npos || size == 0) return std::nullopt;
  auto number = [](std::string_view s) -> std::optional<std::size_t> {
    s = trim_blanks(s);
    // Only plain digits left after trimming count as a number; an empty part or letters give
    // nothing.
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    return static_cast<std::size_t>(std::stoull(std::string(s)));
  };
  const auto a = number(ranges.substr(0, dash));
  const auto b = number(ranges.substr(dash + 1));
  // Suffix form "-n" means the last n bytes, capped at the size; for size 10, "bytes=-3" gives
  // [7,9] and "bytes=-20" gives [0,9].
  if (!a) {
    if (!b || *b == 0) return std::nullopt;
    const std::size_t n = std::min(*b, size);
    return std::pair{size - n, size - 1};
  }
  if (*a >= size) return std::nullopt;
  // An open or too-large end is clamped to the last byte. For size 10, "bytes=7-" and
  // "bytes=7-100" both give [7,9], while "bytes=12-" and "bytes=5-2" give nothing.
  const std::size_t last = b ? std::min(*b, size - 1) : size - 1;
  if (last < *a) return std::nullopt;
  return std::pair{*a, last};
}

}  // namespace

std::string HttpRequest::header(std::string_view name) const {
  // A missing header and an empty one both come back as an empty string.
  auto it = headers.find(lower(std::string(name)));
  return it == headers.end() ? std::string{} : it->second;
}

HttpResponse HttpResponse::text(int status, std::string body, std::string content_type) {
  HttpResponse r;
  r.status = status;
  // Replaces all headers with just Content-Type.
  r.headers = {{"Content-Type", std::move(content_type)}};
  r.body = std::move(body);
  return r;
}

HttpResponse HttpResponse::html(std::string body) { return text(200, std::move(body), "text/html; charset=utf-8"); }
HttpResponse HttpResponse::json(std::string body) { return text(200, std::move(body), "application/json"); }

HttpResponse HttpResponse::file(std::string bytes, std::string content_type, std::size_t bytes_per_second) {
  HttpResponse r = text(200, std::move(bytes), std::move(content_type));
  // Only file responses honour Range requests.
  r.ranges = true;
  r.bytes_per_second = bytes_per_second;
  return r;
}

HttpResponse HttpResponse::redirect(std::string location, int status) {
  HttpResponse r = text(status, "");
  // The body stays empty, and Location follows Content-Type.
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

HttpServer::HttpServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  const int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel for a free port, which getsockname reads back below.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0)
    throw std::runtime_error(std::string("bind/listen failed: ") + std::strerror(errno));
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The wake pipe exists before the acceptor starts polling it.
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock accept_loop holds when it registers a socket, so no connection is
    // added after this point.
    stopping_ = true;
    // Wake every connection blocked in a read or a write.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  // Ends any throttled send that is waiting between slices.
  stop_cv_.notify_all();
  const char byte = 0;
  // Any byte makes the pipe readable, which ends accept_loop's poll.
  [[maybe_unused]] auto w = ::write(wake_pipe_[1], &byte, 1);
  // The acceptor is joined before connections_ is taken, so no thread can be appended after the
  // swap.
  acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(connections_);
  }
  // Joined outside the lock, because each connection thread takes mutex_ as it finishes.
  for (auto& t : threads) t.join();
  ::close(listen_fd_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
}

std::string HttpServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string HttpServer::url(std::string_view path) const { return origin() + std::string(path); }

void HttpServer::route(std::string path, HttpHandler handler) {
  std::lock_guard lock(mutex_);
  // Registering the same path again replaces its handler, and routes may change while the server
  // runs.
  routes_[std::move(path)] = std::move(handler);
}

void HttpServer::serve(std::string path, HttpResponse response) {
  // Every request gets a copy of the same response.
  route(std::move(path), [response = std::move(response)](const HttpRequest&) { return response; });
}

void HttpServer::sequence(std::string path, std::vector<HttpResponse> responses) {
  auto state = std::make_shared<std::pair<std::mutex, std::size_t>>();
  route(std::move(path), [responses = std::move(responses), state](const HttpRequest&) {
    std::lock_guard lock(state->first);
    // Requests walk through the list and then repeat the last item: with three responses, the
    // fifth request gets index min(4, 2) = 2.
    const std::size_t i = std::min(state->second++, responses.size() - 1);
    return responses[i];
  });
}

void HttpServer::serve_file(std::string path, std::string bytes, std::string content_type, std::size_t bytes_per_second) {
  auto shared = std::make_shared<const HttpResponse>(HttpResponse::file(std::move(bytes), std::move(content_type), bytes_per_second));
  // The route keeps one copy of the bytes, and each request copies the response out of it.
  route(std::move(path), [shared](const HttpRequest&) { return *shared; });
}

int HttpServer::requests(std::string_view path) const {
  std::lock_guard lock(mutex_);
  // Counted by path without the query string; a path never requested gives 0.
  auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

std::vector<HttpRequest> HttpServer::request_log() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can read it while requests keep arriving.
  return log_;
}

void HttpServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    // Blocks until a connection or the wake byte arrives; an interrupted poll retries, and any
    // other error ends the loop.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake pipe takes precedence over a pending connection.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept is skipped and the loop polls again.
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // A connection that arrives during shutdown is closed instead of served.
    if (stopping_) {
      ::close(fd);
      return;
    }
    // Recorded so the destructor can shut it down if it is blocked.
    open_fds_.insert(fd);
    connections_.emplace_back([this, fd] { serve_connection(fd); });
  }
}

bool HttpServer::send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE, and partial sends
    // loop on the remainder.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool HttpServer::send_body(int fd, std::string_view body, std::size_t bytes_per_second) {
  if (bytes_per_second == 0) return send_all(fd, body);
  // Ten slices a second; the wait ends early when the server stops.
  const std::size_t slice = std::max<std::size_t>(1, bytes_per_second / 10);
  auto next = std::chrono::steady_clock::now();
  while (!body.empty()) {
    const auto n = std::min(slice, body.size());
    if (!send_all(fd, body.substr(0, n))) return false;
    body.remove_prefix(n);
    // Deadlines advance from the start time, so the time spent sending does not build up across
    // slices.
    next += std::chrono::milliseconds(100);
    std::unique_lock lock(mutex_);
    // A true result means the server is stopping, so the body is cut short.
    if (stop_cv_.wait_until(lock, next, [this] { return stopping_; })) return false;
  }
  return true;
}

void HttpServer::serve_connection(int fd) {
  std::string data;
  char buf[16384];
  std::size_t head_end = std::string::npos;
  // Reads until the blank line that ends the head, or stops once 1 MiB has arrived without one.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos && data.size() < (1 << 20)) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    // A closed or failed socket stops reading, and whatever arrived is still parsed.
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  std::optional<HttpRequest> request;
  if (head_end != std::string::npos) request = parse_head(std::string_view(data).substr(0, head_end));
  if (request) {
    std::string body = data.substr(head_end + 4);
    const std::string length_text = request->header("content-length");
    // No Content-Length means no body.
    const std::size_t length = length_text.empty() ? 0 : static_cast<std::size_t>(std::stoull(length_text));
    // Bytes already read past the head start the body, and the rest is read until Content-Length
    // is reached or the peer stops.
    while (body.size() < length) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      body.append(buf, static_cast<std::size_t>(n));
    }
    request->body = std::move(body);

    HttpHandler handler;
    {
      std::lock_guard lock(mutex_);
      // Every parsed request is counted and logged, including requests to paths with no route.
      ++counts_[request->path];
      log_.push_back(*request);
      // The handler is copied here and called outside the lock, so handlers can run concurrently
      // and may themselves call into the server.
      if (auto it = routes_.find(request->path); it != routes_.end()) handler = it->second;
    }
    HttpResponse response;
    if (!handler) {
      response = HttpResponse::text(404, "not found");
    } else {
      try {
        response = handler(*request);
      } catch (const std::exception& e) {
        // A throwing handler becomes a 500 reply carrying the exception text.
        response = HttpResponse::text(500, e.what());
      }
    }

    std::string_view body_view = response.body;
    int status = response.status;
    std::vector<std::pair<std::string, std::string>> headers = response.headers;
    if (response.ranges) {
      headers.emplace_back("Accept-Ranges", "bytes");
      // A Range header is honoured only on a 200 reply from a ranged response.
      if (const std::string range = request->header("range"); !range.empty() && status == 200) {
        if (auto r = parse_range(range, response.body.size())) {
          status = 206;
          // For a 10-byte body and "bytes=2-5", this sends 4 bytes with "Content-Range: bytes
          // 2-5/10".
          body_view = body_view.substr(r->first, r->second - r->first + 1);
          headers.emplace_back("Content-Range", "bytes " + std::to_string(r->first) + "-" + std::to_string(r->second) +
                                                    "/" + std::to_string(response.body.size()));
        } else {
          // An unsatisfiable range sends 416 with no body.
          status = 416;
          body_view = {};
          headers.emplace_back("Content-Range", "bytes */" + std::to_string(response.body.size()));
        }
      }
    }
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason(status)) + "\r\n";
    for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    // Content-Length is the size actually sent, and each connection carries a single request.
    head += "Content-Length: " + std::to_string(body_view.size()) + "\r\nConnection: close\r\n\r\n";
    // A HEAD request gets the head, with the full Content-Length, but no body.
    if (send_all(fd, head) && request->method != "HEAD") send_body(fd, body_view, response.bytes_per_second);
  } else if (!data.empty()) {
    // Bytes without a parseable head get a 400 reply; a connection that sent nothing gets no reply
    // at all.
    send_all(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  }
  std::lock_guard lock(mutex_);
  // Removed under the lock that is still held through close, so the destructor never shuts down a
  // descriptor number that a new socket reused.
  open_fds_.erase(fd);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace marqen::testing
