#include "downloads/job_temp.hpp"

#include <fstream>
#include <iterator>
#include <optional>

#include "core/error.hpp"
#include "platform/executable.hpp"
#include "platform/file_system.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"

namespace marqen::downloads {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoteName = "elsewhere";

fs::path note_of(const fs::path& job_dir) { return job_dir / path_from_utf8(kNoteName); }

// Written, and as far as the system allows through to the disk, before the folder it names is
// made, so that not even a power cut leaves that folder without its note.
bool write_note(const fs::path& job_dir, const fs::path& outside) {
  const auto note = note_of(job_dir);
  {
    std::ofstream out(note, std::ios::binary | std::ios::trunc);
    out << path_to_utf8(outside);
    if (!out.flush()) return false;
  }
  (void)platform::sync_file(note);
  (void)platform::sync_folder(job_dir);
  return true;
}

std::optional<fs::path> read_note(const fs::path& job_dir) {
  std::ifstream in(note_of(job_dir), std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty()) return std::nullopt;
  return path_from_utf8(text);
}

void write_cleanup_failure(const fs::path& folder, const std::error_code& error) {
  write_line(stderr, "Không thể dọn thư mục tạm " + path_display(folder) + ": " + io_error_text(error) + "\n");
}

}  // namespace

std::string outside_temp_name(std::string_view job_id) { return ".marqen-tmp-" + std::string(job_id); }

std::expected<fs::path, std::error_code> prepare_job_temp(const fs::path& job_dir, const fs::path& download_folder) {
  if (auto made = platform::create_folders(job_dir); !made) return std::unexpected(made.error());
  if (!download_folder.is_absolute()) return job_dir;
  const auto outside = download_folder / path_from_utf8(outside_temp_name(path_to_utf8(job_dir.filename())));
  const auto forget = [&] {
    (void)platform::remove_file(note_of(job_dir));
    return job_dir;
  };
  if (!write_note(job_dir, outside)) return forget();
  if (!platform::create_folders(outside)) return forget();
  // Whether yt-dlp's rename reaches the download folder from the data folder is what a rename of
  // this folder the other way tells, bind mounts and network drives included.
  const auto probe = job_dir / path_from_utf8("probe");
  auto moved = platform::rename_entry(outside, probe);
  if (!moved && platform::is_cross_volume_error(moved.error())) return outside;
  (void)platform::remove_tree(moved ? probe : outside);
  return forget();
}

bool remove_outside_temp(const fs::path& job_dir) {
  const auto outside = read_note(job_dir);
  if (!outside) return true;
  // Only a folder of the job's own name: the note never makes the program remove anything else.
  const auto own_name = outside_temp_name(path_to_utf8(job_dir.filename()));
  if (!outside->is_absolute() || path_to_utf8(outside->filename()) != own_name) return true;
  if (auto removed = platform::remove_tree(*outside); !removed) {
    write_cleanup_failure(*outside, removed.error());
    return false;
  }
  return true;
}

void remove_job_temp(const fs::path& job_dir) {
  if (!platform::path_exists(job_dir)) return;
  if (!remove_outside_temp(job_dir)) return;
  if (auto removed = platform::remove_tree(job_dir); !removed) write_cleanup_failure(job_dir, removed.error());
}

}  // namespace marqen::downloads
