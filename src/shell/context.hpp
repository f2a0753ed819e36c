#pragma once
// The fixed description of the program that the shell runs with.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.hpp"

namespace marqen::shell {

// The shell's own origins: the page's (custom secure scheme), the one on which files of the disk
// would be served to the page, and the one through which commands travel.
inline constexpr std::string_view kPageScheme = "marqen";
inline constexpr std::string_view kPageOrigin = "marqen://localhost";
inline constexpr std::string_view kAssetOrigin = "marqen-asset://localhost";
inline constexpr std::string_view kIpcOrigin = "marqen-ipc://localhost";

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
};

struct WindowConfig {
  std::string label;
  std::string url;  // page of the embedded files
  std::string title;
  bool create = true;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool decorations = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool focus = true, visible = true, shadow = true, drag_drop_enabled = true;
  bool fullscreen = false, maximized = false, transparent = false;
};

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

// Which of the shell's own commands ("plugin:ns|cmd") each window may call.
struct Grant {
  std::string window;                  // window label pattern ("main")
  std::vector<std::string> commands;   // "plugin:window|minimize", ...
  std::vector<std::string> fs_allow;   // "$DOWNLOAD/**", ...
  std::vector<std::string> fs_deny;
};

struct AppContext {
  std::string identifier;
  std::string product_name;
  SemVer version;
  std::string version_text;
  std::string package_name;
  std::string package_description;
  std::vector<std::uint8_t> icon_rgba;  // 32 x 32, 8-bit RGBA
  std::uint32_t icon_width = 0, icon_height = 0;
  std::vector<WindowConfig> windows;
  std::vector<CspDirective> csp;
  AssetStore assets;
  std::vector<std::string> companions;  // "binaries/yt-dlp", "binaries/qjs"
  std::vector<Grant> grants;
};

}  // namespace marqen::shell
