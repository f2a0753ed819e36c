#include "support/https_server.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace marqen::testing {
namespace {

// Throws with the text of OpenSSL's earliest queued error appended, so a failed setup step reports
// the library's reason.
[[noreturn]] void fail(const char* what) {
  char buf[256];
  ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
  throw std::runtime_error(std::string("test HTTPS server: ") + what + ": " + buf);
}

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* x) const { X509_free(x); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Builds the extension from its text form in the given context and appends it at the end (index
// -1); the local object is freed once it has been added.
void add_extension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
  if (!ext || !X509_add_ext(cert, ext, -1)) fail("extension");
  X509_EXTENSION_free(ext);
}

// A CA certificate when issuer is null (self-signed), else a server certificate for 127.0.0.1.
Cert make_certificate(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  Cert cert(X509_new());
  if (!cert) fail("X509_new");
  X509* x = cert.get();
  // Version value 2 means an X.509 v3 certificate, which the extensions below need.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  // Valid from an hour before now until two days after, so a slightly different clock does not see
  // the certificate as not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 2 * 86400);
  X509_set_pubkey(x, key);
  const char* cn = issuer ? "127.0.0.1" : "Marqen Test CA";
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  // A self-signed CA names itself as issuer; a leaf names the CA's subject.
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : X509_get_subject_name(x));
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context carries the issuer certificate so that keyid:always can copy the CA's key
  // identifier into the leaf.
  X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
  if (issuer) {
    add_extension(x, &ctx, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(x, &ctx, NID_key_usage, "critical,digitalSignature");
    add_extension(x, &ctx, NID_ext_key_usage, "serverAuth");
    add_extension(x, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_extension(x, &ctx, NID_subject_key_identifier, "hash");
    add_extension(x, &ctx, NID_authority_key_identifier, "keyid:always");
  } else {
    // The CA is allowed to sign certificates, which a client needs before it accepts a leaf
    // chained to it.
    add_extension(x, &ctx, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(x, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(x, &ctx, NID_subject_key_identifier, "hash");
  }
  // The CA is signed with its own key (the constructor passes ca_key as both key and issuer_key);
  // the leaf is signed with the CA key.
  if (!X509_sign(x, issuer_key, EVP_sha256())) fail("X509_sign");
  return cert;
}

bool write_all(SSL* ssl, const char* data, std::size_t size) {
  while (size > 0) {
    // Writes pieces of at most 1 MiB so the length fits SSL_write's int argument; a zero or
    // negative return means the connection closed or failed and gives false.
    const int n = SSL_write(ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Only the listed statuses get their standard phrase; any other status, such as 503, goes out with
// the placeholder phrase "Status".
std::string reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

// Everything that can throw happens before the acceptor thread starts, so a failed constructor
// leaves no thread behind.
HttpsServer::HttpsServer(const std::filesystem::path& folder) : ca_file_(folder / "test-ca.pem") {
  // A client that goes away mid-body must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);

  Key ca_key(EVP_EC_gen("P-256"));
  Key server_key(EVP_EC_gen("P-256"));
  if (!ca_key || !server_key) fail("key");
  // Serials 1 and 2 keep the CA and the leaf distinct under the same issuer name.
  Cert ca = make_certificate(ca_key.get(), nullptr, ca_key.get(), 1);
  Cert leaf = make_certificate(server_key.get(), ca.get(), ca_key.get(), 2);

  // The file is overwritten on each construction, so it holds this server's CA.
  FILE* out = std::fopen(ca_file_.c_str(), "w");
  if (!out) throw std::runtime_error("test HTTPS server: cannot write the CA file");
  PEM_write_X509(out, ca.get());
  std::fclose(out);

  // The context takes its own references to the leaf and the key, so the unique_ptrs can free
  // theirs when the constructor returns.
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (!ctx_ || SSL_CTX_use_certificate(ctx_, leaf.get()) != 1 || SSL_CTX_use_PrivateKey(ctx_, server_key.get()) != 1)
    fail("SSL_CTX");

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("test HTTPS server: socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname then reads back which one it chose.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0)
    throw std::runtime_error("test HTTPS server: bind");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The acceptor starts last, after ctx_ and port_ are set, because serve threads use ctx_.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// Setting stopping_ ends accept_loop within one 100 ms poll and makes the body and stall loops in
// serve threads return. The acceptor is joined first so connections_ can no longer grow when it is
// swapped out and joined outside the lock.
HttpsServer::~HttpsServer() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  SSL_CTX_free(ctx_);
}

// Replaces any earlier route for the same target. serve copies the route under the lock, so a
// change affects only requests that are read after it.
void HttpsServer::route(const std::string& path, HttpsRoute route) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(route);
}

// A route with an empty body and a Location header; status defaults to 302.
void HttpsServer::redirect(const std::string& path, const std::string& location, int status) {
  HttpsRoute r;
  r.status = status;
  r.headers.emplace_back("Location", location);
  route(path, std::move(r));
}

std::string HttpsServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string HttpsServer::http_url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

int HttpsServer::requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

// Sums the per-target counts, which include requests answered 404.
int HttpsServer::total_requests() const {
  std::lock_guard lock(mutex_);
  int total = 0;
  for (const auto& [path, n] : counts_) total += n;
  return total;
}

void HttpsServer::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 100 ms timeout bounds how long it takes the loop to notice stopping_; timeouts and poll
    // errors just loop again.
    if (::poll(&p, 1, 100) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Threads stay in connections_ until the destructor joins them, so the vector grows by one per
    // connection.
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpsServer::serve(int fd) {
  timeval timeout{30, 0};  // a client that never speaks does not hold the server's end forever
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // Every exit from here on goes through finish, which shuts TLS down, frees the SSL object and
  // closes the socket.
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd);
  auto finish = [&] {
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ::close(fd);
  };
  if (SSL_accept(ssl) <= 0) return finish();

  std::string request;
  char buf[4096];
  // Reads until the blank line that ends the head, or until at least 64 KiB has arrived; any
  // request body after the head is never read.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return finish();
    request.append(buf, static_cast<std::size_t>(n));
  }
  // The key is everything between the first two spaces of the request line: "GET /a?x=1 HTTP/1.1"
  // gives "/a?x=1", so the query is part of both the route lookup and the count.
  const auto first_space = request.find(' ');
  const auto second_space = request.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return finish();
  const std::string path = request.substr(first_space + 1, second_space - first_space - 1);

  HttpsRoute route;
  {
    std::lock_guard lock(mutex_);
    // Counted before the lookup, so unknown targets answered 404 are counted too.
    ++counts_[path];
    auto it = routes_.find(path);
    // The route is copied so the lock is released before any slow sending.
    if (it != routes_.end()) route = it->second;
    else {
      route.status = 404;
      route.body = "not found";
    }
  }

  // A nonzero zero_body wins over body, for both the size and the content.
  const std::uint64_t body_size = route.zero_body ? route.zero_body : route.body.size();
  std::string head = "HTTP/1.1 " + std::to_string(route.status) + " " + reason_of(route.status) + "\r\n";
  // declared_length lets the header disagree with what is sent, for example announcing 1000 bytes
  // while sending 10.
  if (route.send_length) head += "Content-Length: " + std::to_string(route.declared_length.value_or(body_size)) + "\r\n";
  for (const auto& [name, value] : route.headers) head += name + ": " + value + "\r\n";
  head += "Connection: close\r\n\r\n";
  if (!write_all(ssl, head.data(), head.size())) return finish();

  // stall_after caps the bytes sent: with a 100 000-byte body and stall_after 40 000, chunks of 16
  // 384, 16 384 and 7 232 bytes go out.
  const std::uint64_t to_send = std::min(body_size, route.stall_after.value_or(body_size));
  // One chunk of zeros is reused for every write, so a zero body of any size needs only chunk_size
  // bytes of memory.
  const std::string zeros(route.zero_body ? route.chunk_size : 0, '\0');
  // Checking stopping_ between chunks lets the destructor cut a slow, delayed body short.
  for (std::uint64_t sent = 0; sent < to_send && !stopping_;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(route.chunk_size, to_send - sent));
    const char* data = route.zero_body ? zeros.data() : route.body.data() + sent;
    if (!write_all(ssl, data, n)) return finish();
    sent += n;
    if (route.chunk_delay.count() > 0) std::this_thread::sleep_for(route.chunk_delay);
  }

  // After the cap, the connection stays open without sending, discarding whatever the client
  // sends, until the client closes, a read fails or the server stops.
  if (route.stall_after) {
    // Silent until the client gives up or the server stops.
    while (!stopping_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      if (SSL_read(ssl, buf, sizeof buf) <= 0) break;
    }
  }
  finish();
}

}  // namespace marqen::testing
