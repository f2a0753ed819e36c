// The application context as built into the program: identity, window, policy, embedded page
// and grant.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <regex>

#include "app/context.hpp"
#include "shell/grant.hpp"
#include "shell/policy.hpp"

namespace marqen {
namespace {

// Builds the context from the assets compiled into the program; each test takes a fresh one.
shell::AppContext context() {
  auto ctx = build_app_context(shell::embedded_asset_store());
  EXPECT_TRUE(ctx.has_value());
  return *ctx;
}

// Formats a CSP hash source: the SHA-256 of the bytes, base64 by EVP_EncodeBlock, wrapped as
// 'sha256-…'. 32 bytes encode to 44 characters, so with the prefix and the two quotes the text is
// 53 long, the length checked below.
std::string digest_of(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  unsigned char b64[64] = {};
  const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

TEST(AppContextTest, IdentityAndWindow) {
  const auto ctx = context();
  EXPECT_EQ(ctx.identifier, "com.marqen.desktop");
  EXPECT_EQ(ctx.product_name, "Marqen");
  EXPECT_EQ(ctx.version.major, 0u);
  EXPECT_EQ(ctx.version.minor, 1u);
  EXPECT_EQ(ctx.version.patch, 1u);
  // 4096 bytes are 1024 pixels at four bytes each.
  EXPECT_EQ(ctx.icon_rgba.size(), 4096u);
  ASSERT_EQ(ctx.windows.size(), 1u);
  const auto& w = ctx.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Marqen");
  EXPECT_EQ(w.width, 1120);
  EXPECT_EQ(w.height, 760);
  EXPECT_EQ(w.min_width, 880);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.resizable);
  EXPECT_EQ(ctx.companions, (std::vector<std::string>{"binaries/yt-dlp", "binaries/qjs"}));
}

// Every embedded file decodes; the document names exactly the one script and style sheet that
// are stored beside it, and the stored digest is the SHA-256 of the script as served.
TEST(AppContextTest, EmbeddedPageRoundTrip) {
  const auto store = shell::embedded_asset_store();
  // Exactly three stored files: the page, its one script and its one style sheet.
  ASSERT_EQ(store.files.size(), 3u);
  const auto* index = store.find("/index.html");
  ASSERT_NE(index, nullptr);
  auto html = shell::decompress(*index);
  ASSERT_TRUE(html.has_value()) << html.error();
  EXPECT_NE(html->find("id=\"root\""), std::string::npos);
  EXPECT_EQ(html->find("<script>"), std::string::npos);  // no inline script

  std::smatch m;
  // The script and style names are read from the page, not written here: any /assets/index-… name
  // of those characters matches, and m[1] is the quoted path.
  ASSERT_TRUE(std::regex_search(*html, m, std::regex(R"re(src="(/assets/index-[A-Za-z0-9_-]+\.js)")re")));
  const std::string script_path = m[1];
  ASSERT_TRUE(std::regex_search(*html, m, std::regex(R"re(href="(/assets/index-[A-Za-z0-9_-]+\.css)")re")));
  const std::string style_path = m[1];

  const auto* script = store.find(script_path);
  const auto* style = store.find(style_path);
  ASSERT_NE(script, nullptr);
  ASSERT_NE(style, nullptr);
  auto js = shell::decompress(*script);
  ASSERT_TRUE(js.has_value());
  // Stored bytes fewer than the decoded script show that the store holds the compressed form, not
  // the script as is.
  EXPECT_LT(script->brotli.size(), js->size());
  ASSERT_EQ(store.script_hashes.size(), 1u);
  EXPECT_EQ(store.script_hashes[0], digest_of(*js));
  EXPECT_EQ(store.script_hashes[0].size(), 53u);
  ASSERT_EQ(store.page_hashes.size(), 1u);
  EXPECT_EQ(store.page_hashes[0].path, "/index.html");
  // The page's own hash list is empty, which goes with the absence of an inline script checked
  // above.
  EXPECT_TRUE(store.page_hashes[0].hashes.empty());

  // find matches whole paths with their leading slash only; neither a shorter name nor a relative
  // one is found.
  EXPECT_EQ(store.find("/index.htm"), nullptr);  // exact paths only
  EXPECT_EQ(store.find("index.html"), nullptr);
  EXPECT_EQ(shell::mime_type_for(script_path), "text/javascript");
  EXPECT_EQ(shell::mime_type_for(style_path), "text/css");
  EXPECT_EQ(shell::mime_type_for("/index.html"), "text/html");
}

TEST(AppContextTest, CorruptStoredBytesFailToDecode) {
  // Bytes that do not decode as a Brotli stream; decompress must answer an error rather than
  // partial output.
  const std::uint8_t junk[] = {0x1b, 0xff, 0x00, 0x42, 0x13};
  EXPECT_FALSE(shell::decompress({"/x", junk}).has_value());
}

TEST(AppContextTest, PolicyTextCarriesTheScriptDigest) {
  const auto ctx = context();
  const std::string digest(ctx.assets.script_hashes[0]);
  // The whole policy text is compared, so any change of a directive or of their order fails here;
  // the script digest is the only part taken from the build.
  EXPECT_EQ(shell::content_security_policy(ctx),
            "default-src 'self'; script-src 'self' " + digest +
                "; style-src 'self' 'unsafe-inline'; img-src 'self' asset: marqen-asset://localhost data: blob: "
                "https:; connect-src 'self' ipc: marqen-ipc://localhost https://marqen.app; object-src 'none'; "
                "frame-src 'none'; base-uri 'self'; form-action 'none'");
}

TEST(AppContextTest, GrantHoldsExactlyThePageCommands) {
  const auto ctx = context();
  ASSERT_EQ(ctx.grants.size(), 1u);
  // 117 is the number of commands the page may call; adding or removing one in the grant changes
  // it.
  EXPECT_EQ(ctx.grants[0].commands.size(), 117u);
  EXPECT_EQ(ctx.grants[0].fs_allow, (std::vector<std::string>{"$DOWNLOAD/**", "$APPDATA/**", "$TEMP/**"}));
}

TEST(AppContextTest, GrantCheck) {
  const auto ctx = context();
  using shell::GrantDecision;
  // Each case asks whether a window with this label, from the program's own origin or not, may run
  // the command.
  struct Case {
    std::string_view label;
    bool local;
    std::string_view command;
    GrantDecision expected;
  };
  const Case cases[] = {
      {"main", true, "plugin:window|minimize", GrantDecision::Allowed},
      {"main", true, "plugin:window|start_dragging", GrantDecision::Allowed},
      {"main", true, "plugin:clipboard-manager|read_text", GrantDecision::Allowed},
      {"main", true, "plugin:event|listen", GrantDecision::Allowed},
      {"main", true, "get_settings", GrantDecision::Allowed},           // the program's own
      {"main", true, "no_such_command", GrantDecision::Allowed},        // found or not later
      {"main", true, "plugin:dialog|open", GrantDecision::Refused},     // no dialog from the page
      {"main", true, "plugin:shell|open", GrantDecision::Refused},      // nor the shell's open
      {"main", true, "plugin:clipboard-manager|write_text", GrantDecision::Refused},
      {"main", true, "plugin:window|set_title", GrantDecision::Refused},
      {"main", true, "plugin:Window|minimize", GrantDecision::Refused},  // exact names
      {"other", true, "plugin:window|minimize", GrantDecision::Refused},
      {"main", false, "plugin:window|minimize", GrantDecision::Refused},  // wrong origin
      {"main", false, "delete_download", GrantDecision::Refused},
  };
  // The command goes with a failure's message, since the whole table is checked in one loop.
  for (const auto& c : cases)
    EXPECT_EQ(shell::check_command(ctx, c.label, c.local, c.command), c.expected) << c.command;
}

}  // namespace
}  // namespace marqen
