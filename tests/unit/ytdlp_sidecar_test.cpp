#include <gtest/gtest.h>

#include <fstream>

#include "downloads/ytdlp_sidecar.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"

namespace marqen::downloads {
namespace {

TEST(YtDlpSidecarTest, TheCompanionFolderHoldsYtDlp) {
  testing::TempDir dir;
  auto test = testing::make_test_app(dir.path());
  auto command = ytdlp_sidecar(test.app);
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(command->program, dir.path() / "yt-dlp");
  EXPECT_TRUE(command->args.empty());
  EXPECT_EQ(ytdlp_sidecar_in(MARQEN_BINARY_DIR).program, std::filesystem::path(MARQEN_BINARY_DIR) / "yt-dlp");
}

TEST(YtDlpSidecarTest, WithoutAFolderOfItsOwnTheExecutablesFolderIsUsed) {
  auto test = testing::make_test_app();
  auto command = ytdlp_sidecar(test.app);
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(command->program, std::filesystem::canonical("/proc/self/exe").parent_path() / "yt-dlp");
}

TEST(YtDlpSidecarTest, QuickJsIsHandedOnOnlyWhenPresent) {
  testing::TempDir dir;
  auto test = testing::make_test_app(dir.path());
  EXPECT_EQ(quickjs_runtime_arg(test.app), std::nullopt);
  std::ofstream(dir.path() / "qjs") << "";
  EXPECT_EQ(quickjs_runtime_arg(test.app), "quickjs:" + (dir.path() / "qjs").string());
  EXPECT_EQ(quickjs_runtime_arg_in(dir.path() / "none"), std::nullopt);
}

}  // namespace
}  // namespace marqen::downloads
