#pragma once
// A small HTTP/1.1 server for tests, on 127.0.0.1 at a port the system picks. It serves what
// the test sets up (fixed responses, handlers, scripted sequences, media files with Range
// support and optional throttling) and counts the requests of every path, so a test can check
// how often the program under test (yt-dlp, ffmpeg, the program's own HTTP client) came back.
//
//   HttpServer server;
//   server.serve_file("/clip.mp4", bytes, "video/mp4");              // Range and HEAD work
//   server.serve_file("/slow.mp4", bytes, "video/mp4", 64 * 1024);   // 64 KiB per second
//   server.sequence("/flaky", {HttpResponse::text(503, "busy"), HttpResponse::text(503, "busy"),
//                              HttpResponse::html("<html>...</html>")});
//   server.route("/echo", [](const HttpRequest& r) { return HttpResponse::text(200, r.target); });
//   run(server.url("/clip.mp4"));
//   EXPECT_EQ(server.requests("/flaky"), 3);
//
// Every answer closes its connection. Unknown paths answer 404. Handlers run on the server's
// connection threads, one thread per connection; they may be called concurrently.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace marqen::testing {

struct HttpRequest {
  std::string method;  // "GET", "HEAD", "POST", ...
  std::string target;  // as sent: path and query ("/a/b?x=1"), or an absolute URL through a proxy
  std::string path;    // the target up to "?"
  std::string query;   // after "?", without it
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string header(std::string_view name) const;  // "" when absent; name in any case
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is added
  std::string body;
  // Answer Range requests on the body (206 with Content-Range, 416 when unsatisfiable) and
  // announce "Accept-Ranges: bytes".
  bool ranges = false;
  // At most this many body bytes per second (0: as fast as the client reads).
  std::size_t bytes_per_second = 0;

  static HttpResponse text(int status, std::string body, std::string content_type = "text/plain; charset=utf-8");
  static HttpResponse html(std::string body);
  static HttpResponse json(std::string body);
  static HttpResponse file(std::string bytes, std::string content_type, std::size_t bytes_per_second = 0);
  static HttpResponse redirect(std::string location, int status = 302);
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class HttpServer {
 public:
  HttpServer();   // listening and serving when it returns
  ~HttpServer();  // stops: open connections are cut, every thread is joined
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string origin() const;                   // "http://127.0.0.1:<port>"
  std::string url(std::string_view path) const; // origin() + path

  // A path (without query) answered by a handler; setting a path again replaces its route.
  void route(std::string path, HttpHandler handler);
  // The same response to every request of the path.
  void serve(std::string path, HttpResponse response);
  // One response per request, in order; the last one answers every request after it.
  void sequence(std::string path, std::vector<HttpResponse> responses);
  // A media file: Range requests, HEAD, optional throttling.
  void serve_file(std::string path, std::string bytes, std::string content_type, std::size_t bytes_per_second = 0);

  // Requests seen for a path (any method, any query), including those answered 404.
  int requests(std::string_view path) const;
  // Every request so far, in arrival order.
  std::vector<HttpRequest> request_log() const;

 private:
  void accept_loop();
  void serve_connection(int fd);
  bool send_all(int fd, std::string_view bytes);
  bool send_body(int fd, std::string_view body, std::size_t bytes_per_second);

  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::map<std::string, HttpHandler, std::less<>> routes_;
  std::map<std::string, int, std::less<>> counts_;
  std::vector<HttpRequest> log_;
  std::set<int> open_fds_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace marqen::testing
