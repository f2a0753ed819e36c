#pragma once
#include <filesystem>

namespace marqen::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  // The same inside `parent` (which must exist).
  explicit TempDir(const std::filesystem::path& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The process's working folder, against which the program and the companions it starts read
// relative folders, set to `folder` until the end of the scope.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::filesystem::path& folder) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingFolder() {
    std::error_code ec;
    std::filesystem::current_path(before_, ec);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  std::filesystem::path before_;
};

// Points the user folders (application data, Downloads) at folders inside `root` for this
// process: the XDG variables on POSIX, the platform layer's test override on Windows. With
// `data_root`, the application data goes inside that one instead (another volume, say).
void use_private_home(const std::filesystem::path& root, const std::filesystem::path& data_root = {});

}  // namespace marqen::testing
