/*
 * Performs an HTTPS GET through WinHTTP and hands the result to a receiver as it arrives.
 * https_get loads an optional extra trust anchor and opens a session, then runs one pass per hop:
 * it splits the address, refuses anything but https, connects, sends, checks the server chain
 * itself when an anchor is given, and follows redirects by hand, up to ten. The final response's
 * status, declared length and reason text go to on_response, then the body goes to on_chunk in
 * pieces of up to 64 KiB. Either callback can stop the transfer.
 */
#include "platform/https_download.hpp"

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <array>
#include <chrono>
#include <climits>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/system_error.hpp"
#include "platform/windows/wide.hpp"

namespace marqen::platform {
namespace {

// Owns one WinHTTP handle and closes it on destruction. Copying is deleted, so no handle is closed
// twice. A null handle marks a failed open, and every early return still closes the handles
// already opened.
class Internet {
 public:
  explicit Internet(HINTERNET h = nullptr) : h_(h) {}
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  ~Internet() {
    if (h_) WinHttpCloseHandle(h_);
  }
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

// WinHTTP's own codes (12001 and up) have their texts in winhttp.dll, not in the system's table.
std::string winhttp_error_text(DWORD code) {
  // Codes in WinHTTP's range are looked up in winhttp.dll's message table, with the system table
  // as a fallback through FORMAT_MESSAGE_FROM_SYSTEM. Any other code goes to os_error_from_code.
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                       FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                   nullptr);
    // FormatMessageW allocates the buffer itself, so it is released with LocalFree even when no
    // usable text came back.
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    if (!text.empty()) return fmt::format("{} (WinHTTP error {})", windows::to_utf8(text), code);
    return fmt::format("WinHTTP error {}", code);
  }
  return os_error_from_code(static_cast<int>(code)).message;
}

// Must run directly after the failing WinHTTP call, before another call can overwrite the thread's
// last error.
std::string last_error_text() { return winhttp_error_text(GetLastError()); }

struct Url {
  std::wstring text;
  INTERNET_SCHEME scheme = INTERNET_SCHEME_HTTP;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path_and_query;  // never empty: "/" at least
};

std::expected<Url, std::string> crack(const std::wstring& text) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 asks WinHttpCrackUrl for pointers into text rather than copies. Those pointers
  // are only valid while text lives, so the pieces are copied into the Url below.
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
      static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(text.c_str(), static_cast<DWORD>(text.size()), 0, &parts))
    return std::unexpected("invalid address: " + last_error_text());
  Url url;
  url.text = text;
  url.scheme = parts.nScheme;
  url.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  url.port = parts.nPort;
  // The path and the extra info (query and fragment) are joined, and a null piece counts as empty.
  url.path_and_query.assign(parts.lpszUrlPath ? parts.lpszUrlPath : L"", parts.dwUrlPathLength);
  url.path_and_query.append(parts.lpszExtraInfo ? parts.lpszExtraInfo : L"", parts.dwExtraInfoLength);
  if (url.path_and_query.empty() || url.path_and_query.front() != L'/') url.path_and_query.insert(0, L"/");
  return url;
}

bool has_scheme(std::wstring_view location) {
  const auto colon = location.find(L':');
  if (colon == std::wstring_view::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const wchar_t c = location[i];
    const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (i > 0 && ((c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.'));
    if (!ok) return false;
  }
  return true;
}

// The address a Location header leads to, from the address that answered with it.
std::wstring resolve_location(const Url& base, std::wstring_view location) {
  // An absolute address is taken as it is, and a "//host/..." reference only borrows the base's
  // scheme.
  if (has_scheme(location)) return std::wstring(location);
  const std::wstring scheme = base.scheme == INTERNET_SCHEME_HTTPS ? L"https:" : L"http:";
  if (location.starts_with(L"//")) return scheme + std::wstring(location);
  const bool default_port = (base.scheme == INTERNET_SCHEME_HTTPS && base.port == 443) ||
                            (base.scheme == INTERNET_SCHEME_HTTP && base.port == 80);
  std::wstring origin = scheme + L"//" + base.host;
  if (!default_port) origin += L":" + std::to_wstring(base.port);
  if (location.starts_with(L"/")) return origin + std::wstring(location);
  // A relative reference replaces the last segment of the base path, once query and fragment are
  // cut off. For example, base "/a/b/c?x=1" and location "d" give "/a/b/d". dir always keeps at
  // least the leading "/".
  std::wstring dir = base.path_and_query.substr(0, base.path_and_query.find_first_of(L"?#"));
  dir.erase(dir.find_last_of(L'/') + 1);
  return origin + dir + std::wstring(location);
}

// The first call has no buffer and only learns the size in bytes. A missing header fails with
// another error and yields nullopt. The second call sets size to the bytes written without the
// terminator, so the resize drops the trailing null.
std::optional<std::wstring> query_header(HINTERNET request, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  value.resize(size / sizeof(wchar_t));
  return value;
}

// Only plain decimal digits are accepted. An absent or empty header, a sign or a space gives
// nullopt.
std::optional<std::uint64_t> parse_length(const std::optional<std::wstring>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const wchar_t c : *text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    // Checked before multiplying, so value * 10 + 9 can never pass UINT64_MAX.
    if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - L'0');
  }
  return value;
}

// The extra trust anchor: the first certificate of a PEM file.
struct CertContext {
  // Released with CertFreeCertificateContext when the holder goes out of scope. It stays null when
  // no CA file was given, and https_get tests that to decide whether to check chains itself.
  PCCERT_CONTEXT cert = nullptr;
  CertContext() = default;
  CertContext(const CertContext&) = delete;
  CertContext& operator=(const CertContext&) = delete;
  ~CertContext() {
    if (cert) CertFreeCertificateContext(cert);
  }
};

// The whole file is read. CRYPT_STRING_BASE64HEADER decodes the base64 between the first BEGIN/END
// lines. The first call sizes the DER bytes and the second fills them, and size ends as the count
// actually written.
std::expected<void, std::string> load_anchor(const std::filesystem::path& file, CertContext& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("cannot read the CA file " + windows::to_utf8(file.native()));
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string pem = ss.str();
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                            nullptr, nullptr))
    return std::unexpected("the CA file holds no certificate: " + last_os_error().message);
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                            nullptr, nullptr))
    return std::unexpected("the CA file holds no certificate: " + last_os_error().message);
  out.cert = CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(), size);
  if (!out.cert) return std::unexpected("the CA file holds no certificate: " + last_os_error().message);
  return {};
}

// With an extra anchor WinHTTP is told to let an unknown root pass, and the chain is checked
// here instead, before any byte of the response is read: trusted by the system, or rooted in
// the anchor; the name must match the host either way.
std::expected<void, std::string> verify_server(HINTERNET request, const CertContext& anchor, const std::wstring& host) {
  // The context WinHTTP returns is the caller's to free, which happens at the end whatever the
  // verdict.
  PCCERT_CONTEXT server = nullptr;
  DWORD size = sizeof server;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) || !server)
    return std::unexpected("no server certificate: " + last_error_text());
  // A memory store holding only the anchor is passed as an extra store, so the chain engine can
  // end a chain at it. If the store cannot be opened, the chain is built without the anchor.
  HCERTSTORE extra = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (extra) CertAddCertificateContextToStore(extra, anchor.cert, CERT_STORE_ADD_ALWAYS, nullptr);
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // A null engine means the default one, so "trusted by the system" follows the user's trust
  // settings.
  const BOOL built = CertGetCertificateChain(nullptr, server, nullptr, extra, &para, 0, nullptr, &chain);
  std::expected<void, std::string> result;
  if (!built || !chain || chain->cChain == 0) {
    result = std::unexpected("the server certificate chain cannot be built: " + last_os_error().message);
  } else {
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    // The last element of the first simple chain is the root the chain was built up to.
    const PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    const DWORD status = chain->TrustStatus.dwErrorStatus;
    // The anchor counts only when an untrusted root is the sole problem and that root is the
    // anchor. Any other fault, such as an expired or revoked certificate, still fails.
    const bool anchored = (status & ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT)) == 0 &&
                          CertCompareCertificate(X509_ASN_ENCODING, root->pCertInfo, anchor.cert->pCertInfo);
    if (status != CERT_TRUST_NO_ERROR && !anchored) {
      result = std::unexpected(fmt::format("the server certificate is not trusted (chain status 0x{:x})", status));
    } else {
      SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
      ssl.cbSize = sizeof ssl;
      ssl.dwAuthType = AUTHTYPE_SERVER;
      // An anchored chain would fail the SSL policy for its unknown root. Ignoring just that check
      // keeps the host-name match, which pwszServerName asks for.
      ssl.fdwChecks = anchored ? SECURITY_FLAG_IGNORE_UNKNOWN_CA : 0;
      ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
      CERT_CHAIN_POLICY_PARA policy{};
      policy.cbSize = sizeof policy;
      policy.pvExtraPolicyPara = &ssl;
      CERT_CHAIN_POLICY_STATUS verdict{};
      verdict.cbSize = sizeof verdict;
      // A failed policy call and a non-zero verdict are both refusals.
      if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &verdict) || verdict.dwError != 0)
        result = std::unexpected("the server certificate does not fit the host: " +
                                 os_error_from_code(static_cast<int>(verdict.dwError)).message);
    }
  }
  // Reached from every branch above, so the chain, store and server context are freed once
  // whatever result holds.
  if (chain) CertFreeCertificateChain(chain);
  if (extra) CertCloseStore(extra, 0);
  CertFreeCertificateContext(server);
  return result;
}

// The system's proxy settings, as a browser uses them (the automatic kind where the system has
// it); no user-agent text of ours.
HINTERNET open_session() {
  // Where the system does not accept the automatic proxy kind, WinHttpOpen fails and the default
  // proxy setting is tried instead. A null agent sends no user-agent text.
  HINTERNET h = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!h) h = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  return h;
}

HttpsFailure failure(HttpsFailure::Stage stage, std::string text) { return HttpsFailure{stage, std::move(text)}; }

}  // namespace

std::expected<void, HttpsFailure> https_get(const HttpsRequest& request, HttpsReceiver& receiver) {
  using Stage = HttpsFailure::Stage;
  CertContext anchor;
  // The anchor is loaded before any network work, so a bad CA file fails at the Client stage.
  if (request.ca_file) {
    if (auto loaded = load_anchor(*request.ca_file, anchor); !loaded)
      return std::unexpected(failure(Stage::Client, loaded.error()));
  }
  Internet session(open_session());
  if (!session) return std::unexpected(failure(Stage::Client, last_error_text()));
  // No limit on the whole transfer; a read that waits longer than the stall limit for data
  // ends it. Resolving, connecting and sending keep WinHTTP's own limits.
  const auto stall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(request.stall_limit).count();
  // For example, a 30 s stall limit becomes 30000 ms. A limit of zero, or one that does not fit an
  // int, becomes 0, which WinHTTP takes as no receive timeout.
  const int receive_ms = stall_ms > 0 && stall_ms < INT_MAX ? static_cast<int>(stall_ms) : 0;
  if (!WinHttpSetTimeouts(session.get(), 0, 60000, 30000, receive_ms))
    return std::unexpected(failure(Stage::Client, last_error_text()));

  constexpr int kMaxRedirects = 10;
  std::wstring address = windows::to_wide(request.url);
  // Each pass is one hop. redirects counts the hops already followed.
  for (int redirects = 0;; ++redirects) {
    auto url = crack(address);
    if (!url) return std::unexpected(failure(Stage::Request, url.error()));
    // Checked for every hop, the first included.
    if (url->scheme != INTERNET_SCHEME_HTTPS)
      return std::unexpected(failure(Stage::Request, "refused a request to an address that is not https: " +
                                                         windows::to_utf8(address)));
    // Each hop gets its own connection and request. Their destructors close both at continue or
    // return.
    Internet connection(WinHttpConnect(session.get(), url->host.c_str(), url->port, 0));
    if (!connection) return std::unexpected(failure(Stage::Request, last_error_text()));
    Internet req(WinHttpOpenRequest(connection.get(), L"GET", url->path_and_query.c_str(), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!req) return std::unexpected(failure(Stage::Request, last_error_text()));
    // Redirects are followed here, so that each hop is checked to be https.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(req.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    if (anchor.cert) {
      // With an anchor WinHTTP must not reject an unknown root itself, or verify_server would
      // never see the chain.
      DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
      WinHttpSetOption(req.get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
    }
    if (!WinHttpSendRequest(req.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
      return std::unexpected(failure(Stage::Request, last_error_text()));
    // The handshake is done once the send returns, so the certificate can be judged before
    // WinHttpReceiveResponse reads any of the response.
    if (anchor.cert) {
      if (auto trusted = verify_server(req.get(), anchor, url->host); !trusted)
        return std::unexpected(failure(Stage::Request, trusted.error()));
    }
    if (!WinHttpReceiveResponse(req.get(), nullptr)) return std::unexpected(failure(Stage::Request, last_error_text()));

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      return std::unexpected(failure(Stage::Request, last_error_text()));

    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (redirect) {
      // A redirect status without a Location header falls through and is handed over as an
      // ordinary response.
      if (auto location = query_header(req.get(), WINHTTP_QUERY_LOCATION)) {
        // Ten redirects are followed (redirects 0 to 9), and an eleventh is refused.
        if (redirects >= kMaxRedirects)
          return std::unexpected(failure(Stage::Request, fmt::format("too many redirects (more than {})", kMaxRedirects)));
        // A relative Location is resolved against this hop's address, not the first one.
        address = resolve_location(*url, *location);
        continue;
      }
    }

    HttpsResponse response;
    response.status = static_cast<int>(status);
    // Left empty when Content-Length is missing or not plain digits.
    response.declared_length = parse_length(query_header(req.get(), WINHTTP_QUERY_CONTENT_LENGTH));
    const auto reason = query_header(req.get(), WINHTTP_QUERY_STATUS_TEXT);
    // Built for every status, 200 included, for example "HTTP error 404 Not Found". The receiver
    // decides whether the status is an error.
    response.status_text = reason && !reason->empty()
                               ? fmt::format("HTTP error {} {}", status, windows::to_utf8(*reason))
                               : fmt::format("HTTP error {}", status);
    // A stop carries Stage::Stopped with no text, so it is told apart from a failure.
    if (receiver.on_response(response) == HttpsFlow::Stop) return std::unexpected(failure(Stage::Stopped, {}));

    std::vector<char> buffer(64 * 1024);
    for (;;) {
      DWORD n = 0;
      if (!WinHttpReadData(req.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n))
        return std::unexpected(failure(Stage::Body, last_error_text()));
      // A read of zero bytes marks the end of the body, the only successful return. A wait longer
      // than the receive timeout fails the read at the Body stage.
      if (n == 0) return {};
      if (receiver.on_chunk(std::string_view(buffer.data(), n)) == HttpsFlow::Stop)
        return std::unexpected(failure(Stage::Stopped, {}));
    }
  }
}

}  // namespace marqen::platform
