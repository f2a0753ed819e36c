/*
 * POSIX versions of the test helpers: a unique temporary folder, a private home and XDG folders
 * set through the environment, plain environment setting, and queries about this executable, other
 * processes and non-Unicode paths.
 */
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/system.hpp"
#include "support/temp_dir.hpp"

namespace marqen::testing {

TempDir::TempDir(const std::filesystem::path& parent) {
  std::string templ = (parent / "marqen-test-XXXXXX").native();
  // A test cannot go on without its folder, so a failure aborts.
  if (!mkdtemp(templ.data())) std::abort();
  path_ = templ;
}

void use_private_home(const std::filesystem::path& root, const std::filesystem::path& data_root) {
  std::filesystem::create_directories(root / "home");
  setenv("HOME", (root / "home").c_str(), 1);
  // The data folder may live under a separate data_root, while the other folders stay under root.
  setenv("XDG_DATA_HOME", ((data_root.empty() ? root : data_root) / "data").c_str(), 1);
  setenv("XDG_DOWNLOAD_DIR", (root / "downloads").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  // Only home and run are created here; the data, download and config folders are left for the
  // code under test.
  std::filesystem::create_directories(root / "run");
}

const std::string_view kExecutableSuffix = "";
const bool kPosix = true;

void set_env(const char* name, const char* value) {
  if (value) ::setenv(name, value, 1);
  else ::unsetenv(name);
}

std::filesystem::path this_executable() { return std::filesystem::canonical("/proc/self/exe"); }

bool process_running(int pid) {
  // Signal 0 sends nothing; it only checks that the pid exists and may be signalled.
  if (::kill(pid, 0) != 0) return false;
  // The state is the field after the parenthesised name; "Z" is a zombie.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  const auto close = stat.rfind(')');
  // The name may itself contain ")", so the last one is searched for; an unreadable or truncated
  // stat file counts as running, and state Z counts as not running.
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

std::optional<std::filesystem::path> users_folder() { return std::nullopt; }

// The trailing 0xff byte is not valid UTF-8.
std::filesystem::path path_not_unicode(std::string_view prefix) { return std::string(prefix) + "\xff"; }

}  // namespace marqen::testing
