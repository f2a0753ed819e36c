#pragma once
// The page's files, built into the executable: Brotli-compressed bytes looked up by exact path.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace marqen::shell {

struct EmbeddedFile {
  std::string_view path;                 // "/index.html", "/assets/index-<hash>.js"
  std::span<const std::uint8_t> brotli;  // stored bytes
};

struct PageHashes {
  std::string_view path;
  std::span<const std::string_view> hashes;
};

struct AssetStore {
  std::span<const EmbeddedFile> files;
  std::span<const std::string_view> script_hashes;  // "'sha256-…'"
  std::span<const PageHashes> page_hashes;

  const EmbeddedFile* find(std::string_view path) const;
};

// Decodes a stored file (RFC 7932). Fails with a text on corrupt data.
std::expected<std::string, std::string> decompress(const EmbeddedFile& file);
std::string_view mime_type_for(std::string_view path);

// Generated at build time from dist/ (tools/embed_assets.cpp).
AssetStore embedded_asset_store();

}  // namespace marqen::shell
