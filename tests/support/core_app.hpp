#pragma once
// The core over a private home folder: XDG folders in a temporary folder, a recording host,
// and a stand-in yt-dlp for the self-update, so nothing ever leaves the machine.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/sqlite.hpp"
#include "core/state.hpp"
#include "support/fake_ytdlp.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"

namespace marqen::testing {

class CoreApp {
 public:
  // Points HOME and the XDG folders into a fresh temporary folder; does not run the setup hook.
  CoreApp();
  // The same with the private home inside `parent` (a user's profile folder, say), and with the
  // data folder inside `data_parent` when one is given (another volume, say).
  explicit CoreApp(const std::filesystem::path& parent, const std::filesystem::path& data_parent = {});
  ~CoreApp();  // waits for the background tasks (the self-update) to end

  // Runs the setup hook on this app.
  std::expected<void, std::string> setup();
  // A fresh application handle (a new start of the program) over the same folders.
  void restart();

  std::filesystem::path root() const { return dir_.path(); }
  std::filesystem::path data_dir() const;      // XDG data + "com.marqen.desktop"
  std::filesystem::path db_path() const { return data_dir() / "marqen.sqlite3"; }
  std::filesystem::path downloads_dir() const;  // the XDG download folder
  std::filesystem::path companions() const { return dir_.path() / "companions"; }
  // The stand-in yt-dlp in the companion folder.
  const FakeYtDlp& ytdlp() const { return ytdlp_; }

  // The registered state (the setup hook must have run).
  AppState& state() const;
  RecordingHost& host() const { return *test_.host; }
  const shell::AppHandle& app() const { return test_.app; }

 private:
  TempDir dir_;
  std::filesystem::path data_parent_;
  TestApp test_;
  FakeYtDlp ytdlp_;
};

// A history row, with the columns a test usually sets.
struct Row {
  std::string id;
  std::string name = "Video";
  std::string url = "https://example.test/v";
  std::int64_t status = 1;
  std::string created_at = "2024-01-01T00:00:00+00:00";
  std::string updated_at = "2024-01-01T00:00:00+00:00";
  std::optional<std::string> path;
  std::optional<std::string> file_name;
  std::optional<std::string> thumbnail;
  std::optional<std::string> error_code;
  std::optional<std::int64_t> size;
  std::int64_t subtitles = 0;
};
void insert_row(db::Connection& connection, const Row& row);

// Runs one statement on a connection and gives column 0 of its first row as text.
std::string query_text(db::Connection& connection, const std::string& sql);

}  // namespace marqen::testing
