/*
 * Finds embedded files by path, inflates their Brotli data in memory and picks a MIME type from
 * the file extension.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

namespace marqen::shell {

const EmbeddedFile* AssetStore::find(std::string_view path) const {
  // Linear search with an exact, case-sensitive path match; null when nothing matches.
  for (const auto& f : files)
    if (f.path == path) return &f;
  return nullptr;
}

std::expected<std::string, std::string> decompress(const EmbeddedFile& file) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::unexpected(std::string("out of memory"));
  std::string out;
  const std::uint8_t* next_in = file.brotli.data();
  std::size_t avail_in = file.brotli.size();
  BrotliDecoderResult r;
  // Output goes through a 16 KiB stack buffer, appended after each call; the loop repeats while
  // the decoder still has output to give.
  do {
    std::uint8_t buf[16384];
    std::uint8_t* next_out = buf;
    std::size_t avail_out = sizeof buf;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buf), sizeof buf - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  // Success also requires every input byte consumed, so data left after the stream's end fails the
  // call.
  const bool ok = r == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0;
  std::string err = ok ? "" : BrotliDecoderErrorString(BrotliDecoderGetErrorCode(st));
  BrotliDecoderDestroyInstance(st);
  if (!ok) return std::unexpected(err.empty() ? std::string("truncated Brotli stream") : err);
  return out;
}

std::string_view mime_type_for(std::string_view path) {
  // Suffix checks are case-sensitive: "INDEX.HTML" falls through to application/octet-stream.
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  if (path.ends_with(".svg")) return "image/svg+xml";
  if (path.ends_with(".png")) return "image/png";
  if (path.ends_with(".json")) return "application/json";
  return "application/octet-stream";
}

}  // namespace marqen::shell
