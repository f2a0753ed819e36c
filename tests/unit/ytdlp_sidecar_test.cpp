// The companion lookup: yt-dlp and QuickJS by their names on this system, in the companion
// folder or beside the running program, and a run of the companion that the lookup found.
#include <gtest/gtest.h>

#include <fstream>

#include "downloads/media_info.hpp"
#include "downloads/ytdlp_args.hpp"
#include "downloads/ytdlp_sidecar.hpp"
#include "support/fake_ytdlp.hpp"
#include "support/recording_host.hpp"
#include "support/system.hpp"
#include "support/temp_dir.hpp"
#include "util/path_text.hpp"

namespace marqen::downloads {
namespace {

std::filesystem::path exe(std::string_view stem) {
  return path_from_utf8(std::string(stem) + std::string(testing::kExecutableSuffix));
}

TEST(YtDlpSidecarTest, TheCompanionFolderHoldsYtDlp) {
  testing::TempDir dir;
  auto test = testing::make_test_app(dir.path());
  auto command = ytdlp_sidecar(test.app);
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(command->program, dir.path() / exe("yt-dlp"));
  EXPECT_TRUE(command->args.empty());
  EXPECT_EQ(ytdlp_sidecar_in(dir.path() / "other").program, dir.path() / "other" / exe("yt-dlp"));
}

TEST(YtDlpSidecarTest, WithoutAFolderOfItsOwnTheExecutablesFolderIsUsed) {
  auto test = testing::make_test_app();
  auto command = ytdlp_sidecar(test.app);
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(command->program, testing::this_executable().parent_path() / exe("yt-dlp"));
}

// A folder named as a Vietnamese user's: the argument names the file exactly.
TEST(YtDlpSidecarTest, QuickJsIsHandedOnOnlyWhenPresent) {
  testing::TempDir dir;
  const auto folder = dir.path() / path_from_utf8("Nguy\xe1\xbb\x85n V\xc4\x83n An");
  std::filesystem::create_directories(folder);
  auto test = testing::make_test_app(folder);
  EXPECT_EQ(quickjs_runtime_arg(test.app), std::nullopt);
  std::ofstream(folder / exe("qjs")) << "";
  EXPECT_EQ(quickjs_runtime_arg(test.app), "quickjs:" + path_to_utf8(folder / exe("qjs")));
  EXPECT_EQ(quickjs_runtime_arg_in(dir.path() / "none"), std::nullopt);
}

// What the lookup found is what runs: the stand-in in a Vietnamese companion folder answers the
// media-information run and records the QuickJS argument it was given.
TEST(YtDlpSidecarTest, TheCompanionThatRunsIsTheOneFound) {
  testing::TempDir dir;
  const auto folder = dir.path() / path_from_utf8("Ph\xe1\xba\xa7n m\xe1\xbb\x81m");
  testing::FakeYtDlp ytdlp(folder);
  std::ofstream(folder / exe("qjs")) << "";
  ytdlp.plan({{"info", {{"stdout", {R"({"title":"Clip"})"}}}}});
  auto test = testing::make_test_app(folder);
  auto command = ytdlp_sidecar(test.app);
  ASSERT_TRUE(command.has_value());
  const auto js = quickjs_runtime_arg(test.app);
  ASSERT_TRUE(js.has_value());
  auto info = fetch_video_info(*command, media_info_args("https://example.com/v", false, std::nullopt, js), false,
                               [](std::chrono::milliseconds) {});
  ASSERT_TRUE(info.has_value()) << app_error_message(info.error());
  EXPECT_EQ(info->title, "Clip");
  const auto runs = ytdlp.runs("info");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (std::vector<std::string>{"--dump-single-json", "--no-warnings", "--encoding", "utf-8",
                                               "--no-playlist", "--js-runtimes",
                                               "quickjs:" + path_to_utf8(folder / exe("qjs")), "--",
                                               "https://example.com/v"}));
}

}  // namespace
}  // namespace marqen::downloads
