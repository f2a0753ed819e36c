// The real yt-dlp with the download folder, or the data folder, on a small volume of its own (a
// tmpfs): a full disk ends the job as DISK_FULL with nothing of it left under a final name, and
// a retry once there is room brings the whole file.
#include <gtest/gtest.h>

#include "downloads/download_commands.hpp"
#include "downloads/job_start.hpp"
#include "integration/download_env.hpp"
#include "support/http_server.hpp"
#include "support/media.hpp"
#include "support/small_volume.hpp"

namespace marqen::downloads {
namespace {

namespace fs = std::filesystem;
using testing::DownloadEnv;

// Bytes that are no media at all: yt-dlp takes a direct link of type video/mp4 as it comes.
std::string media_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 2463534242u;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<char>(x);
  }
  return bytes;
}

// The row of a job once it has ended: started with `start` (start_job, retry_download), which
// answers its id.
template <class Start>
std::optional<DownloadEnv::Row> row_at_end(const DownloadEnv& env, Start start) {
  auto id = start();
  EXPECT_TRUE(id.has_value()) << (id ? "" : app_error_message(id.error()));
  if (!id || !env.wait_final(*id)) return std::nullopt;
  env.test.app.runtime().wait_idle();
  return env.row(*id);
}

std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
  return out;
}

TEST(OtherVolume, AFullDiskLeavesNothingAndARetryWithRoomBringsTheWholeFile) {
  auto volume = testing::SmallVolume::make(4 * 1024 * 1024);
  if (!volume) GTEST_SKIP() << volume.error();
  DownloadEnv env;
  const auto bytes = media_bytes(1'046'846);
  testing::HttpServer server;
  server.serve_file("/big.mp4", bytes, "video/mp4");
  const auto folder = (*volume)->root() / "Phim";
  fs::create_directories(folder);
  (*volume)->leave_free(600 * 1024);

  auto job = env.job(server.url("/big.mp4"), "Big");
  job.folder = folder;
  const auto failed = row_at_end(env, [&] { return start_job(env.test.app, env.state, 3, job); });
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->status, 2);
  EXPECT_EQ(failed->error_code, "DISK_FULL") << failed->error_message.value_or("");
  EXPECT_EQ(env.events_of(job.id).back().payload["error_code"], "DISK_FULL");
  EXPECT_TRUE(entries(folder).empty());
  EXPECT_TRUE(env.tmp_empty());

  (*volume)->make_room();
  const auto done = row_at_end(env, [&] { return retry_download(env.test.app, env.state, job.id); });
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->status, 1) << done->error_message.value_or("");
  EXPECT_EQ(done->size, static_cast<std::int64_t>(bytes.size()));
  const auto files = entries(folder);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename(), done->file_name.value_or(""));
  EXPECT_TRUE(testing::read_file_bytes(files[0]) == bytes);
  const auto notes = env.test.host->notifications();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].body, "Tải thất bại: Big");
  EXPECT_EQ(notes[1].body, "Tải xong: " + done->file_name.value_or(""));
}

// The data folder and the download folder on one volume, which the job fills: its partial files
// there must not keep its final row from being written.
TEST(OtherVolume, AJobThatFillsTheDataFoldersVolumeEndsAsFailed) {
  auto volume = testing::SmallVolume::make(8 * 1024 * 1024);
  if (!volume) GTEST_SKIP() << volume.error();
  DownloadEnv env(nullptr, false, (*volume)->root());
  testing::HttpServer server;
  server.serve_file("/big.mp4", media_bytes(20 * 1024 * 1024), "video/mp4");
  const auto job = env.job(server.url("/big.mp4"), "Big");
  const auto row = row_at_end(env, [&] { return start_job(env.test.app, env.state, 3, job); });
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->status, 2);
  EXPECT_EQ(row->error_code, "DISK_FULL") << row->error_message.value_or("");
  const auto last = env.events_of(job.id).back().payload;
  EXPECT_EQ(last["status"], "failed");
  EXPECT_EQ(last["error_code"], "DISK_FULL");
  const auto notes = env.test.host->notifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].body, "Tải thất bại: Big");
  EXPECT_TRUE(entries(env.download_dir).empty());
  EXPECT_TRUE(env.tmp_empty());
}

}  // namespace
}  // namespace marqen::downloads
