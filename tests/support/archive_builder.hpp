#pragma once
// Archives made at test time with libarchive, and small file helpers around them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace marqen::testing {

struct ArchiveEntry {
  enum class Kind { File, Directory, Symlink, Hardlink };
  std::string name;
  Kind kind = Kind::File;
  std::string content;
  std::filesystem::path source;  // when set, the contents of this file
  std::uint64_t zeros = 0;       // when set, this many zero bytes
  std::string link;              // target of a link
  unsigned mode = 0644;
};

enum class ArchiveFormat { TarXz, TarGz, Zip };

// Throws on failure (the test reports it).
void write_archive(const std::filesystem::path& out, ArchiveFormat format, const std::vector<ArchiveEntry>& entries);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content, unsigned mode = 0644);
std::string sha256_hex(std::string_view data);

}  // namespace marqen::testing
