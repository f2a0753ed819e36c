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

// Points the user folders (application data, Downloads) at folders inside `root` for this
// process: the XDG variables on POSIX, the platform layer's test override on Windows.
void use_private_home(const std::filesystem::path& root);

}  // namespace marqen::testing
