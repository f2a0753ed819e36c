#pragma once
// For tests only. The Windows known folders cannot be pointed elsewhere per process (unlike the
// XDG variables on POSIX), so a test process that needs private folders sets them here before
// it starts any thread. The program never calls this.
#include <filesystem>

namespace marqen::platform::windows {

void override_user_folders(std::filesystem::path app_data_root, std::filesystem::path downloads);

}  // namespace marqen::platform::windows
