#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace marqen::platform {

// The roaming application-data folder (Windows) / the XDG data folder (POSIX:
// $XDG_DATA_HOME, else $HOME/.local/share). The error is a text of the resolver's own.
std::expected<std::filesystem::path, std::string> app_data_root();

// The user's Downloads folder (Windows known folder / XDG download folder, else ~/Downloads).
std::expected<std::filesystem::path, std::string> downloads_folder();

// The folder of the running executable (companions are looked up beside it).
std::expected<std::filesystem::path, std::string> executable_folder();

}  // namespace marqen::platform
