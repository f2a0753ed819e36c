#include <cstdlib>
#include <string>

#include "support/temp_dir.hpp"

namespace marqen::testing {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "marqen-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) std::abort();
  path_ = templ;
}

void use_private_home(const std::filesystem::path& root) {
  std::filesystem::create_directories(root / "home");
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_DOWNLOAD_DIR", (root / "downloads").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  std::filesystem::create_directories(root / "run");
}

}  // namespace marqen::testing
