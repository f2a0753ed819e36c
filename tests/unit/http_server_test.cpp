// The test server that other tests stand on: routes, scripted sequences, ranges, HEAD,
// throttling, counts. Driven with libcurl as a plain client.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <string>
#include <thread>

#include "support/http_server.hpp"

namespace marqen::testing {
namespace {

// What one request returned; headers holds every raw header line as it was received.
struct Fetched {
  long status = 0;
  std::string headers;
  std::string body;
};

// Sends one request: a non-empty range sends a Range header with those bytes, and head sends HEAD
// with no body. status stays 0 when no reply came.
Fetched fetch(const std::string& url, const std::string& range = "", bool head = false) {
  Fetched f;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // "*" keeps any proxy named in the environment away from the local requests.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  if (!range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  if (head) curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  // The unary + turns the captureless lambda into a plain function pointer, the form curl's
  // variadic setopt takes. Returning size * n tells curl every byte was taken; a smaller count
  // would abort the transfer.
  auto sink = +[](char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
  };
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, sink);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &f.body);
  // The same sink collects the header lines, into a string of their own.
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, sink);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &f.headers);
  // A failed transfer is recorded, but whatever arrived is still returned.
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK) << url;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &f.status);
  curl_easy_cleanup(curl);
  return f;
}

TEST(HttpServerTest, RoutesSequencesAndCounts) {
  HttpServer server;
  EXPECT_NE(server.port(), 0);
  EXPECT_EQ(server.url("/a"), "http://127.0.0.1:" + std::to_string(server.port()) + "/a");
  server.serve("/fixed", HttpResponse::html("<p>hi</p>"));
  // Each request takes the next answer, and the last answer repeats, as the fourth status shows.
  server.sequence("/flaky", {HttpResponse::text(503, "busy"), HttpResponse::text(503, "busy"), HttpResponse::text(200, "ok")});
  // The echo shows the query without its "?".
  server.route("/echo", [](const HttpRequest& r) { return HttpResponse::text(200, r.method + " " + r.path + " " + r.query); });

  EXPECT_EQ(fetch(server.url("/fixed")).body, "<p>hi</p>");
  EXPECT_NE(fetch(server.url("/fixed")).headers.find("text/html"), std::string::npos);
  std::vector<long> statuses;
  for (int i = 0; i < 4; ++i) statuses.push_back(fetch(server.url("/flaky")).status);
  EXPECT_EQ(statuses, (std::vector<long>{503, 503, 200, 200}));
  EXPECT_EQ(fetch(server.url("/echo?x=1")).body, "GET /echo x=1");
  // An unknown path answers 404 and is still counted.
  EXPECT_EQ(fetch(server.url("/nothing")).status, 404);

  // Counts include repeats; the log's 8 entries are 2 + 4 + 1 + 1.
  EXPECT_EQ(server.requests("/fixed"), 2);
  EXPECT_EQ(server.requests("/flaky"), 4);
  EXPECT_EQ(server.requests("/nothing"), 1);
  EXPECT_EQ(server.requests("/never"), 0);
  EXPECT_EQ(server.request_log().size(), 8u);
  // The header lookup ignores letter case.
  EXPECT_EQ(server.request_log()[0].header("HOST"), "127.0.0.1:" + std::to_string(server.port()));
}

TEST(HttpServerTest, MediaFilesAnswerRanges) {
  HttpServer server;
  server.serve_file("/f.bin", "0123456789", "application/octet-stream");
  const auto whole = fetch(server.url("/f.bin"));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, "0123456789");
  EXPECT_NE(whole.headers.find("Accept-Ranges: bytes"), std::string::npos);

  struct Case {
    std::string range;
    long status;
    std::string body;
    std::string content_range;
  };
  const Case cases[] = {
      {"2-5", 206, "2345", "bytes 2-5/10"},
      {"7-", 206, "789", "bytes 7-9/10"},
      {"-3", 206, "789", "bytes 7-9/10"},
      {"8-100", 206, "89", "bytes 8-9/10"},
      {"10-", 416, "", "bytes */10"},
      {"5-2", 416, "", "bytes */10"},
  };
  for (const auto& c : cases) {
    const auto f = fetch(server.url("/f.bin"), c.range);
    EXPECT_EQ(f.status, c.status) << c.range;
    EXPECT_EQ(f.body, c.body) << c.range;
    EXPECT_NE(f.headers.find("Content-Range: " + c.content_range), std::string::npos) << c.range << f.headers;
  }
  // HEAD gives the same status and length as GET, with no body.
  const auto head = fetch(server.url("/f.bin"), "", true);
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  EXPECT_NE(head.headers.find("Content-Length: 10"), std::string::npos);
}

TEST(HttpServerTest, AThrottledBodyArrivesWholeAndStoppingCutsIt) {
  {
    HttpServer server;
    server.serve_file("/slow", std::string(3000, 'x'), "application/octet-stream", 10000);
    // The throttled body still arrives complete.
    EXPECT_EQ(fetch(server.url("/slow")).body, std::string(3000, 'x'));
  }
  // A body that would take a minute: the destructor does not wait for it.
  auto server = std::make_unique<HttpServer>();
  // 600000 bytes at 10000 per second is the minute named above.
  server->serve_file("/crawl", std::string(600000, 'x'), "application/octet-stream", 10000);
  std::thread client([url = server->url("/crawl")] {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // The bytes are dropped, and the result is not checked because the transfer ends cut off.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
    curl_easy_perform(curl);  // ends with a cut transfer
    curl_easy_cleanup(curl);
  });
  while (server->requests("/crawl") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The server's destructor ends the transfer; if it waited for the body, this line would block
  // for the whole minute.
  server.reset();
  // The client returns once curl sees the connection close.
  client.join();
}

}  // namespace
}  // namespace marqen::testing
