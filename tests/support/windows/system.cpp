#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/random.hpp"
#include "platform/windows/folder_override.hpp"
#include "support/temp_dir.hpp"

namespace marqen::testing {

TempDir::TempDir() {
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t nonce = 0;
    platform::fill_random(&nonce, sizeof nonce);
    auto candidate = base / fmt::format("marqen-test-{:016x}", nonce);
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = std::move(candidate);
      return;
    }
  }
  std::fputs("cannot create a temporary folder\n", stderr);
  std::abort();
}

// The known folders of Windows ignore the environment, so the platform layer's test override
// points them into `root`, with the same folder names as on POSIX.
void use_private_home(const std::filesystem::path& root) {
  std::filesystem::create_directories(root / "home");
  std::filesystem::create_directories(root / "run");
  platform::windows::override_user_folders(root / "data", root / "downloads");
}

}  // namespace marqen::testing
