// The download folder as yt-dlp reads "-P home:", on both systems' rules whatever the system the
// test runs on.
#include <gtest/gtest.h>

#include <map>

#include "downloads/ytdlp_paths.hpp"

namespace marqen::downloads {
namespace {

TEST(YtDlpPathsTest, TheFolderAsYtDlpReadsIt) {
  const std::map<std::string, std::string> env = {
      {"HOME", "/home/an/"}, {"USERPROFILE", "C:\\Users\\An\\"}, {"PHIM", "/mnt/phim"}, {"WPHIM", "D:\\Phim"}};
  const auto variable = [&](const std::string& name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    bool windows;
    std::string typed, read;
  };
  // On the non-Windows rules, blanks are trimmed, including non-ASCII spaces. ~ expands only alone
  // or before a slash. $NAME and ${NAME} expand when set and stay literal otherwise, and %NAME% is
  // not read. On the Windows rules, the home is kept whole before either separator, so a backslash
  // doubles. %NAME% and $NAME expand, and $$ and %% each give one character.
  const Case cases[] = {
      {false, "  /media/usb/Phim \t", "/media/usb/Phim"},
      {false, "\u00a0/media/usb/Phim\u3000", "/media/usb/Phim"},
      {false, "~", "/home/an"},
      {false, "~/Tải về", "/home/an/Tải về"},
      {false, "~an/Phim", "~an/Phim"},
      {false, "$PHIM/mới", "/mnt/phim/mới"},
      {false, "${PHIM}x", "/mnt/phimx"},
      {false, "$NOT_SET/x and ${NOT_SET}", "$NOT_SET/x and ${NOT_SET}"},
      {false, "%PHIM%/$", "%PHIM%/$"},
      {false, "Phim", "Phim"},
      {true, "~\\Tải về", "C:\\Users\\An\\\\Tải về"},
      {true, "~/Tải về", "C:\\Users\\An\\/Tải về"},
      {true, "%WPHIM%\\Hay", "D:\\Phim\\Hay"},
      {true, "$WPHIM\\a$$b", "D:\\Phim\\a$b"},
      {true, "100%% %NOT_SET% %open", "100% %NOT_SET% %open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(ytdlp_folder_text(c.typed, {c.windows, variable}), c.read);
  }
}

}  // namespace
}  // namespace marqen::downloads
