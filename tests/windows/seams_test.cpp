// The Windows side of the seams that stand for outside libraries on POSIX: domain to ASCII,
// unpacking and the HTTPS download.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>

#include "helpers.hpp"
#include "platform/https_download.hpp"
#include "platform/idna.hpp"
#include "platform/unpack.hpp"
#include "support/temp_dir.hpp"
#include "util/path_text.hpp"

namespace marqen::testing {
namespace {

// ASCII names and the empty name pass unchanged. Each non-ASCII label is converted on its own and
// gets the xn-- prefix, while ASCII labels such as example stay as they are.
TEST(WindowsIdnaTest, UnicodeLabelsBecomePunycode) {
  const std::array<std::pair<std::string, std::string>, 4> cases = {{
      {"example.com", "example.com"},
      {"b\xc3\xbc" "cher.example", "xn--bcher-kva.example"},
      {"\xe4\xbe\x8b\xe3\x81\x88.\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88", "xn--r8jz45g.xn--zckzah"},
      {"", ""},
  }};
  for (const auto& [in, out] : cases) {
    const auto r = platform::domain_to_ascii(in);
    ASSERT_TRUE(r) << in << ": " << r.error();
    EXPECT_EQ(*r, out);
  }
  // A label of 64 letters plus more is already past the 63-character DNS label limit, so
  // conversion fails with a message.
  const auto too_long = platform::domain_to_ascii(std::string(64, 'a') + "\xc3\xbc.example");
  ASSERT_FALSE(too_long);
  EXPECT_FALSE(too_long.error().empty());
}

// A ZIP archive with stored (uncompressed) entries, written by hand.
void write_zip(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& entries) {
  // Bitwise reflected CRC-32, the value ZIP headers store. 0u - (c & 1u) is all ones when the low
  // bit is set and zero otherwise, so the polynomial is XORed in only for odd values, without a
  // branch.
  auto crc32 = [](std::string_view data) {
    std::uint32_t c = 0xffffffffu;
    for (unsigned char b : data) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
  };
  std::string out, central;
  // ZIP fields are little-endian: u16(s, 0x0800) appends 0x00 then 0x08, and u32 writes its low
  // half first.
  auto u16 = [](std::string& s, std::uint16_t v) { s.push_back(char(v & 0xff)); s.push_back(char(v >> 8)); };
  auto u32 = [&](std::string& s, std::uint32_t v) { u16(s, std::uint16_t(v & 0xffff)); u16(s, std::uint16_t(v >> 16)); };
  for (const auto& [name, data] : entries) {
    // This is where the entry's local header starts, and the central directory must point there.
    // Sizes, offsets and counts are cut to 32 or 16 bits, so only small archives like these fit.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = crc32(data);
    // Local file header: signature, version needed, flags, method 0 (stored), time and date, then
    // the CRC and two equal sizes since nothing is compressed, the name length, no extra field,
    // the name and the raw data.
    u32(out, 0x04034b50); u16(out, 20); u16(out, 0x0800); u16(out, 0); u16(out, 0); u16(out, 0x21);
    u32(out, crc); u32(out, std::uint32_t(data.size())); u32(out, std::uint32_t(data.size()));
    u16(out, std::uint16_t(name.size())); u16(out, 0); out += name; out += data;
    // Central directory record for the same entry. It repeats the header fields and adds version
    // made by, zeroed comment, disk and attribute fields, and the local header offset.
    u32(central, 0x02014b50); u16(central, 20); u16(central, 20); u16(central, 0x0800); u16(central, 0);
    u16(central, 0); u16(central, 0x21); u32(central, crc); u32(central, std::uint32_t(data.size()));
    u32(central, std::uint32_t(data.size())); u16(central, std::uint16_t(name.size())); u16(central, 0);
    u16(central, 0); u16(central, 0); u16(central, 0); u32(central, 0); u32(central, offset); central += name;
  }
  // End-of-central-directory record: entry counts for this disk and in total, the directory's size
  // and start, and an empty comment. It must be the last bytes, since readers look for it from the
  // end.
  const std::uint32_t central_at = static_cast<std::uint32_t>(out.size());
  out += central;
  u32(out, 0x06054b50); u16(out, 0); u16(out, 0); u16(out, std::uint16_t(entries.size()));
  u16(out, std::uint16_t(entries.size())); u32(out, std::uint32_t(central.size())); u32(out, central_at); u16(out, 0);
  // Binary mode keeps every byte; text mode would expand 0x0A bytes into CR LF.
  std::ofstream(file, std::ios::binary) << out;
}

TEST(WindowsUnpackTest, ExpandArchiveUnpacksIntoAFolderWithBlanksAndQuotes) {
  if (running_under_wine()) GTEST_SKIP() << "Wine's powershell.exe is a stub: Expand-Archive cannot run under Wine";
  TempDir dir;
  // The folder name holds an apostrophe and $( ), which PowerShell treats specially in strings, so
  // the path must reach Expand-Archive uninterpreted.
  const auto folder = dir.path() / "Ann's $(x) folder";
  std::filesystem::create_directories(folder / "extracting");
  const auto archive = folder / path_from_utf8(platform::archive_file_name());
  write_zip(archive, {{"build/bin/ffmpeg.exe", "MZ-not-really"}, {"README.txt", "hello"}});
  const auto r = platform::unpack_archive(archive, folder / "extracting");
  ASSERT_TRUE(r) << r.error().text;
  std::ifstream in(folder / "extracting" / "build" / "bin" / "ffmpeg.exe", std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(body, "MZ-not-really");

  // A missing file and a file that is no ZIP both come back as Rejected.
  const auto missing = platform::unpack_archive(folder / "missing.zip", folder / "extracting");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, platform::UnpackError::Kind::Rejected);

  std::ofstream(folder / "broken.zip") << "this is no archive";
  const auto broken = platform::unpack_archive(folder / "broken.zip", folder / "extracting");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, platform::UnpackError::Kind::Rejected);
}

// sin_port is zeroed, so bind lets the system pick a free loopback port and getsockname reads
// which one. Closing the socket then leaves nothing listening there.
std::uint16_t closed_local_port() {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  closesocket(s);
  return ntohs(a.sin_port);
}

using platform::HttpsFailure;
using platform::HttpsFlow;
using platform::HttpsResponse;

struct Fetched {
  std::optional<HttpsResponse> head;
  std::string body;
};

// Records the head and appends each chunk. With the default of -1, the chunk count starts at 0 and
// only rises, so it never matches and the receiver never asks to stop.
class Collector : public platform::HttpsReceiver {
 public:
  explicit Collector(int stop_after_chunks = -1) : stop_after_(stop_after_chunks) {}
  HttpsFlow on_response(const HttpsResponse& r) override {
    fetched.head = r;
    return HttpsFlow::Continue;
  }
  HttpsFlow on_chunk(std::string_view data) override {
    EXPECT_FALSE(data.empty());
    fetched.body.append(data);
    ++chunks;
    return chunks == stop_after_ ? HttpsFlow::Stop : HttpsFlow::Continue;
  }
  Fetched fetched;
  int chunks = 0;

 private:
  int stop_after_;
};

// A completed exchange is a success whatever its HTTP status; the 404 case below returns head and
// body normally.
std::expected<Fetched, HttpsFailure> fetch(const std::string& url, std::optional<std::filesystem::path> ca = std::nullopt) {
  Collector c;
  auto r = platform::https_get({url, std::move(ca), std::chrono::seconds(60)}, c);
  if (!r) return std::unexpected(r.error());
  return c.fetched;
}

TEST(WindowsHttpsTest, OnlyHttpsAddressesAreRequested) {
  // The plain http scheme is refused at the Request stage with a message containing not https.
  const auto r = fetch("http://127.0.0.1:9/ffmpeg.zip");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().stage, HttpsFailure::Stage::Request);
  EXPECT_NE(r.error().text.find("not https"), std::string::npos) << r.error().text;
}

TEST(WindowsHttpsTest, NoServerIsARequestFailure) {
  const auto r = fetch("https://127.0.0.1:" + std::to_string(closed_local_port()) + "/ffmpeg.zip");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().stage, HttpsFailure::Stage::Request);
  EXPECT_FALSE(r.error().text.empty());
}

// The tests against a real HTTPS server on 127.0.0.1 run from tests/windows/https_server.sh,
// which starts the server (with a CA of its own) and passes its address and CA here.
struct LocalServer {
  std::string base;
  std::filesystem::path ca;
};
std::optional<LocalServer> local_server() {
  // The CA's file is named in the environment's own UTF-16, as the system keeps it.
  const char* base = std::getenv("MARQEN_TEST_HTTPS_BASE");
  const wchar_t* ca = _wgetenv(L"MARQEN_TEST_HTTPS_CA");
  // The server tests need both variables set and non-empty; otherwise the caller skips them.
  if (!base || !ca || !*base || !*ca) return std::nullopt;
  return LocalServer{base, std::filesystem::path(ca)};
}

TEST(WindowsHttpsServerTest, BodyStatusLengthRedirectsAndTrust) {
  const auto server = local_server();
  if (!server) GTEST_SKIP() << "runs from tests/windows/https_server.sh, which starts the local HTTPS server";
  const auto file = fetch(server->base + "/file.bin", server->ca);
  ASSERT_TRUE(file) << file.error().text;
  ASSERT_TRUE(file->head);
  EXPECT_EQ(file->head->status, 200);
  EXPECT_EQ(file->head->declared_length, 100000u);
  EXPECT_EQ(file->body.size(), 100000u);
  EXPECT_EQ(file->body.substr(0, 10), "0123456789");

  const auto missing = fetch(server->base + "/missing", server->ca);
  ASSERT_TRUE(missing) << missing.error().text;
  EXPECT_EQ(missing->head->status, 404);
  EXPECT_NE(missing->head->status_text.find("404"), std::string::npos) << missing->head->status_text;

  // /redirect/N takes N redirects (relative ones, then one to the file).
  const auto ten = fetch(server->base + "/redirect/10", server->ca);
  ASSERT_TRUE(ten) << ten.error().text;
  EXPECT_EQ(ten->head->status, 200);
  EXPECT_EQ(ten->body.size(), 100000u);
  // Ten redirects are followed to the file, while the eleventh makes the request fail at the
  // Request stage.
  const auto eleven = fetch(server->base + "/redirect/11", server->ca);
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().stage, HttpsFailure::Stage::Request);

  // A redirect from https to plain http is refused with the same not https message as a direct
  // http address.
  const auto to_http = fetch(server->base + "/to-http", server->ca);
  ASSERT_FALSE(to_http);
  EXPECT_NE(to_http.error().text.find("not https"), std::string::npos) << to_http.error().text;

  // Without the test CA the server is not trusted.
  const auto untrusted = fetch(server->base + "/file.bin");
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().stage, HttpsFailure::Stage::Request);

  // A receiver that stops ends the transfer at once, as its own decision.
  Collector stopper(1);
  // Returning Stop after the first chunk ends the call with the Stopped stage, and chunks stays at
  // 1 because nothing more is delivered.
  const auto stopped = platform::https_get({server->base + "/file.bin", server->ca, std::chrono::seconds(60)}, stopper);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().stage, HttpsFailure::Stage::Stopped);
  EXPECT_EQ(stopper.chunks, 1);
}

}  // namespace
}  // namespace marqen::testing
