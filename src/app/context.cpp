/*
 * Builds the fixed shell context the program starts with: identity, the version parsed from the
 * build's version text, a 32 by 32 icon drawn in code, the window "main", the page's content
 * policy, the companion list and one grant listing each plugin command the page may call.
 * build_app_context fails only when the version text is not plain major.minor.patch, and then it
 * passes on parse_semver's message.
 */
#include "app/context.hpp"

#include <charconv>
#include <cmath>

#include "marqen/build_config.hpp"

namespace marqen {
namespace {

// Accepts exactly three decimal parts joined by dots and nothing else: "1.2.3" gives 1, 2, 3,
// while "1.2", "1.2.3-rc" and "1.2.3." are refused. A part too large for 64 bits makes from_chars
// fail.
std::expected<shell::SemVer, std::string> parse_semver(std::string_view text) {
  shell::SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return std::unexpected("invalid version `" + std::string(text) + "`");
      ++p;
    }
    // A part may start with 0 only when it is just 0. "1.02.3" is refused because the '0' is
    // followed by '2', and "1.0.3" passes because it is followed by a dot. An empty part fails
    // here too.
    if (p == end || (*p == '0' && p + 1 != end && p[1] != '.')) return std::unexpected("invalid version `" + std::string(text) + "`");
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc()) return std::unexpected("invalid version `" + std::string(text) + "`");
    p = next;
  }
  if (p != end) return std::unexpected("invalid version `" + std::string(text) + "`");
  return v;
}

// The product's mark: a rounded teal square with a white downward arrow.
std::vector<std::uint8_t> window_icon() {
  // Four bytes per pixel, in red, green, blue, alpha order, row by row from the top; n must equal
  // the icon size set in build_app_context.
  constexpr int n = 32;
  std::vector<std::uint8_t> px(n * n * 4, 0);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // cx and cy measure how far a pixel lies outside the square from 5 to 26. Past a radius of 5
      // the pixel keeps its zero bytes and stays transparent. At x=0, y=0: 25+25=50 > 25, so it is
      // cut; at x=1, y=3: 16+4=20, so it is drawn.
      const double cx = std::max(0.0, std::max(5.0 - x, x - 26.0));
      const double cy = std::max(0.0, std::max(5.0 - y, y - 26.0));
      if (cx * cx + cy * cy > 25.0) continue;
      const bool shaft = x >= 14 && x <= 17 && y >= 7 && y <= 18;
      // The head narrows by one pixel per side per row around the centre 15.5: at y=16 it spans x
      // 9 to 22, at y=22 only 15 and 16, and at y=23 no column.
      const bool head = y >= 16 && y <= 23 && std::abs(x - 15.5) <= 23 - y;
      const bool bar = y >= 25 && y <= 26 && x >= 9 && x <= 22;
      auto* p = &px[(y * n + x) * 4];
      if (shaft || head || bar) { p[0] = 255; p[1] = 255; p[2] = 255; }
      else { p[0] = 20; p[1] = 160; p[2] = 150; }
      p[3] = 255;
    }
  }
  return px;
}

// Each entry reads "plugin:<namespace>|<command>", such as "plugin:app|version"; a command missing
// from these lists is not in the page's grant.
std::vector<std::string> page_grant_commands() {
  std::vector<std::string> out;
  auto add = [&](std::string_view ns, std::initializer_list<std::string_view> cmds) {
    for (auto c : cmds) out.push_back("plugin:" + std::string(ns) + "|" + std::string(c));
  };
  add("app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
              "shell_version", "version"});
  add("clipboard-manager", {"read_text"});
  add("event", {"emit", "emit_to", "listen", "unlisten"});
  add("fs", {"open", "read_file", "write", "write_file"});
  add("image", {"from_bytes", "from_path", "new", "rgba", "size"});
  add("menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
               "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
               "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
               "set_text", "text"});
  add("notification", {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
                       "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
                       "register_action_types", "register_listener", "remove_active", "request_permission", "show"});
  add("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
  add("resources", {"close"});
  add("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
               "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
               "set_visible"});
  add("webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
  add("window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                 "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                 "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                 "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                 "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
                 "title", "close", "minimize", "start_dragging", "toggle_maximize"});
  return out;
}

}  // namespace

std::expected<shell::AppContext, std::string> build_app_context(shell::AssetStore assets) {
  shell::AppContext ctx;
  ctx.identifier = std::string(kAppIdentifier);
  ctx.product_name = "Marqen";
  ctx.version_text = build::kVersion;
  auto version = parse_semver(ctx.version_text);
  if (!version) return std::unexpected(version.error());
  ctx.version = *version;
  ctx.package_name = "marqen-desktop";
  ctx.package_description = "Marqen local media downloader";
  ctx.icon_rgba = window_icon();
  // Must match window_icon's n, since icon_rgba holds width times height times four bytes.
  ctx.icon_width = ctx.icon_height = 32;

  shell::WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = ctx.product_name;
  main.width = 1120;
  main.height = 760;
  main.min_width = 880;
  main.min_height = 600;
  main.decorations = false;
  ctx.windows.push_back(std::move(main));

  ctx.csp = {
      {"default-src", {"'self'"}},
      {"script-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", "asset:", std::string(shell::kAssetOrigin), "data:", "blob:", "https:"}},
      {"connect-src", {"'self'", "ipc:", std::string(shell::kIpcOrigin), build::kSiteOrigin}},
      {"object-src", {"'none'"}},
      {"frame-src", {"'none'"}},
      {"base-uri", {"'self'"}},
      {"form-action", {"'none'"}},
  };
  ctx.assets = assets;
  ctx.companions = {"binaries/yt-dlp", "binaries/qjs"};

  // The grant names its window by label, the same "main" given to the window above, and adds file
  // access under three path patterns.
  shell::Grant grant;
  grant.window = "main";
  grant.commands = page_grant_commands();
  grant.fs_allow = {"$DOWNLOAD/**", "$APPDATA/**", "$TEMP/**"};
  ctx.grants.push_back(std::move(grant));
  return ctx;
}

}  // namespace marqen
