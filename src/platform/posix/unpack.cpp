#include "platform/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <memory>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/system_error.hpp"

namespace marqen::platform {
namespace {

struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;
using Writer = std::unique_ptr<archive, WriterDeleter>;

std::unexpected<UnpackError> failed(std::string text) { return std::unexpected(UnpackError{UnpackError::Kind::Failed, std::move(text)}); }

std::string archive_text(archive* a, std::string_view fallback) {
  const char* text = archive_error_string(a);
  return text && *text ? std::string(text) : std::string(fallback);
}

// Splits a relative name into its parts, dropping empty and "." parts.
std::vector<std::string_view> parts_of(std::string_view name) {
  std::vector<std::string_view> parts;
  while (!name.empty()) {
    const auto slash = name.find('/');
    auto part = name.substr(0, slash);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  return parts;
}

// Whether `target`, taken relative to the folder `base` (parts from the root), stays inside
// the root. Evaluated on the names alone; the writer separately refuses to write through an
// existing link, so a link can never be resolved into something outside.
bool stays_inside(std::vector<std::string_view> base, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  for (auto part : parts_of(target)) {
    if (part == "..") {
      if (base.empty()) return false;
      base.pop_back();
    } else {
      base.push_back(part);
    }
  }
  return true;
}

// Unpacks into the current folder, which the caller has made the destination.
std::expected<void, UnpackError> extract_here(const std::filesystem::path& archive_path) {
  Reader reader(archive_read_new());
  Writer writer(archive_write_disk_new());
  if (!reader || !writer) return failed("libarchive could not be set up");
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_all(reader.get());
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
    return failed(archive_text(reader.get(), "the archive cannot be opened"));

  for (;;) {
    archive_entry* entry = nullptr;
    int rc = archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) return failed(archive_text(reader.get(), "the archive cannot be read"));
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";

    const char* hardlink = archive_entry_hardlink(entry);
    if (hardlink && !stays_inside({}, hardlink)) return failed(fmt::format("{}: link leads outside the archive", name));
    // A hard link's entry may carry no type of its own.
    const auto type = hardlink ? AE_IFREG : archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      // Devices, pipes and sockets have no place in a program's archive; they are not made.
      archive_read_data_skip(reader.get());
      continue;
    }
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      auto base = parts_of(name);
      if (!base.empty()) base.pop_back();
      if (!target || !stays_inside(base, target))
        return failed(fmt::format("{}: link leads outside the archive", name));
    }

    rc = archive_write_header(writer.get(), entry);
    if (rc < ARCHIVE_WARN) return failed(fmt::format("{}: {}", name, archive_text(writer.get(), "cannot be written")));
    if (type == AE_IFREG) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        rc = archive_read_data_block(reader.get(), &block, &size, &offset);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) return failed(fmt::format("{}: {}", name, archive_text(reader.get(), "cannot be read")));
        if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
          return failed(fmt::format("{}: {}", name, archive_text(writer.get(), "cannot be written")));
      }
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
      return failed(fmt::format("{}: {}", name, archive_text(writer.get(), "cannot be written")));
  }
  if (archive_write_close(writer.get()) < ARCHIVE_WARN) return failed(archive_text(writer.get(), "the files cannot be finished"));
  return {};
}

}  // namespace

std::string_view archive_file_name() { return "ffmpeg.archive"; }

std::expected<void, UnpackError> unpack_archive(const std::filesystem::path& archive,
                                                const std::filesystem::path& destination) {
  std::error_code ec;
  const auto archive_path = std::filesystem::absolute(archive, ec);
  if (ec) return failed(ec.message());
  // The secure-extraction checks refuse absolute names, so entries are written relative to
  // the destination as the working folder. A thread of our own with an unshared file-system
  // context changes its folder without moving the rest of the process.
  std::expected<void, UnpackError> result;
  std::thread worker([&] {
    if (::unshare(CLONE_FS) != 0 || ::chdir(destination.c_str()) != 0) {
      const auto error = last_os_error();
      result = failed(fmt::format("{} (os error {})", error.message, error.code.value_or(0)));
      return;
    }
    result = extract_here(archive_path);
  });
  worker.join();
  return result;
}

}  // namespace marqen::platform
