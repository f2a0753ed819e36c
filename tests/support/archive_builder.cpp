/*
 * Builds tar.xz, tar.gz or zip archives from a list of entry descriptions with libarchive, and
 * adds whole-file read and write helpers and a SHA-256 hex digest. write_archive sets up a writer
 * for the chosen format and opens the output file. It then writes, in list order, a header and any
 * data for each entry, and closes the archive. Every libarchive result goes through check, which
 * turns a failing code into std::runtime_error, while the unique_ptr deleters free the writer and
 * the entries on any exit.
 */
#include "support/archive_builder.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fstream>
#include <memory>
#include <openssl/evp.h>
#include <sstream>
#include <stdexcept>

namespace marqen::testing {
namespace {

struct WriterFree {
  // Deleter, so the writer is freed both on normal return and when check throws.
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

void check(archive* a, int rc, const char* what) {
  // Codes below ARCHIVE_WARN are failures; a warning is let through.
  if (rc < ARCHIVE_WARN) {
    const char* text = archive_error_string(a);
    throw std::runtime_error(std::string("write_archive: ") + what + ": " + (text ? text : "?"));
  }
}

}  // namespace

void write_archive(const std::filesystem::path& out, ArchiveFormat format, const std::vector<ArchiveEntry>& entries) {
  std::unique_ptr<archive, WriterFree> writer(archive_write_new());
  archive* a = writer.get();
  switch (format) {
    case ArchiveFormat::TarXz:
      check(a, archive_write_set_format_pax_restricted(a), "format");
      check(a, archive_write_add_filter_xz(a), "filter");
      break;
    case ArchiveFormat::TarGz:
      check(a, archive_write_set_format_pax_restricted(a), "format");
      check(a, archive_write_add_filter_gzip(a), "filter");
      check(a, archive_write_set_filter_option(a, "gzip", "compression-level", "1"), "level");
      break;
    case ArchiveFormat::Zip: check(a, archive_write_set_format_zip(a), "format"); break;
  }
  check(a, archive_write_open_filename(a, out.c_str()), "open");

  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    archive_entry* ae = entry.get();
    archive_entry_set_pathname(ae, e.name.c_str());
    archive_entry_set_perm(ae, e.mode);
    // A set source path takes precedence over inline content, and that file is read whole into
    // memory.
    std::string content = e.source.empty() ? e.content : read_file(e.source);
    // A nonzero zeros count overrides the content length, so an entry with zeros = 3 gets size 3
    // and its content is never written.
    const std::uint64_t size = e.zeros ? e.zeros : content.size();
    switch (e.kind) {
      case ArchiveEntry::Kind::File:
        archive_entry_set_filetype(ae, AE_IFREG);
        archive_entry_set_size(ae, static_cast<la_int64_t>(size));
        break;
      case ArchiveEntry::Kind::Directory: archive_entry_set_filetype(ae, AE_IFDIR); break;
      case ArchiveEntry::Kind::Symlink:
        archive_entry_set_filetype(ae, AE_IFLNK);
        archive_entry_set_symlink(ae, e.link.c_str());
        break;
      // A hard link is a regular-file header naming an earlier entry, with size 0 and no data
      // following.
      case ArchiveEntry::Kind::Hardlink:
        archive_entry_set_filetype(ae, AE_IFREG);
        archive_entry_set_hardlink(ae, e.link.c_str());
        archive_entry_set_size(ae, 0);
        break;
    }
    check(a, archive_write_header(a, ae), "header");
    // Only regular files carry data; directories, symlinks and hard links end at their header.
    if (e.kind != ArchiveEntry::Kind::File) continue;
    if (e.zeros) {
      // Zero bytes go out in 1 MiB blocks, so a huge size needs no matching buffer; zeros = 2.5
      // MiB writes 1 MiB, 1 MiB, then 0.5 MiB.
      const std::string block(1 << 20, '\0');
      for (std::uint64_t left = e.zeros; left > 0;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        // A negative write result is passed to check as ARCHIVE_FATAL, so it throws with
        // libarchive's error text.
        if (archive_write_data(a, block.data(), n) < 0) check(a, ARCHIVE_FATAL, "data");
        left -= n;
      }
    } else if (!content.empty() && archive_write_data(a, content.data(), content.size()) < 0) {
      check(a, ARCHIVE_FATAL, "data");
    }
  }
  // Closing flushes the filter and the archive trailer; a failure here still throws.
  check(a, archive_write_close(a), "close");
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Binary mode returns the bytes unchanged; a path that cannot be opened throws.
  if (!in) throw std::runtime_error("read_file: cannot open " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& path, std::string_view content, unsigned mode) {
  // Parent folders are created first, so a path inside a folder that does not exist yet still
  // works.
  std::filesystem::create_directories(path.parent_path());
  {
    // The stream is closed at the end of this block, before the permissions are set.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("write_file: cannot write " + path.string());
  }
  // mode is taken as raw permission bits, so 0755 gives rwxr-xr-x.
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
}

std::string sha256_hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // For SHA-256, size ends as 32, which gives 64 hex characters.
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    // High nibble first, so a byte 0xa7 becomes "a7".
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xf]);
  }
  return out;
}

}  // namespace marqen::testing
