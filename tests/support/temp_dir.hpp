#pragma once
#include <filesystem>

namespace marqen::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Points HOME, XDG_DATA_HOME and XDG_DOWNLOAD_DIR at folders inside `root` for this process.
void use_private_home(const std::filesystem::path& root);

}  // namespace marqen::testing
