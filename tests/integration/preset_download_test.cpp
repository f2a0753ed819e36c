// Downloads that need the converter, end to end: download_video through the dispatcher
// provisions ffmpeg from an HTTPS server on 127.0.0.1 (an archive built at test time around
// Debian's ffmpeg; the search path holds no ffmpeg, so the download runs), and the real yt-dlp
// fetches a clip from a local media server and converts or cuts it with that copy. ffprobe
// judges the results.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "downloads/ffmpeg.hpp"
#include "integration/download_env.hpp"
#include "platform/process.hpp"
#include "support/archive_builder.hpp"
#include "support/command_call.hpp"
#include "support/http_server.hpp"
#include "support/https_server.hpp"
#include "support/media.hpp"

namespace marqen::downloads {
namespace {
namespace fs = std::filesystem;
using marqen::testing::ArchiveEntry;
using marqen::testing::call_command;
using marqen::testing::DownloadEnv;
using marqen::testing::HttpServer;
using marqen::testing::HttpsServer;
using Kind = ArchiveEntry::Kind;

const std::string kArchiveName = "ffmpeg-n9.0-test-linux64-gpl.tar.xz";
const std::string kArchivePath = "/releases/download/build-1/" + kArchiveName;
constexpr double kClipSeconds = 5;

// A clip with picture and sound, made once per run.
const std::string& sound_clip() {
  static const std::string clip = [] {
    marqen::testing::TempDir dir;
    auto file = marqen::testing::make_media(dir.path(), "clip.mp4", {.seconds = kClipSeconds});
    if (!file) {
      ADD_FAILURE() << file.error();
      return std::string();
    }
    return marqen::testing::read_file_bytes(*file);
  }();
  return clip;
}

// ffprobe's JSON answer about a file, or null when it cannot judge it.
Json probe(const fs::path& file, const std::string& entries) {
  auto run = platform::run_to_completion(
      {"/usr/bin/ffprobe", {"-v", "error", "-show_entries", entries, "-of", "json", file.string()}, std::nullopt});
  if (!run || run->exit_code != 0) return nullptr;
  return Json::parse(run->stdout_bytes, nullptr, false);
}

class PresetDownloadTest : public ::testing::Test {
 protected:
  DownloadEnv env;
  HttpsServer release{env.root.path()};
  HttpServer media;
  fs::path args_log = env.root.path() / "yt-dlp-args.log";

  void SetUp() override {
    ASSERT_FALSE(sound_clip().empty());
    // Debian's converter two folders deep, beside other files of a release.
    const auto archive_file = env.root.path() / "release.tar.xz";
    marqen::testing::write_archive(archive_file, marqen::testing::ArchiveFormat::TarXz,
                                   {{.name = "ffmpeg-n9.0/", .kind = Kind::Directory, .mode = 0755},
                                    {.name = "ffmpeg-n9.0/LICENSE.txt", .content = "GPL"},
                                    {.name = "ffmpeg-n9.0/bin/", .kind = Kind::Directory, .mode = 0755},
                                    {.name = "ffmpeg-n9.0/bin/ffmpeg", .source = "/usr/bin/ffmpeg", .mode = 0755}});
    const std::string archive = marqen::testing::read_file(archive_file);
    release.route(kArchivePath, {.body = archive});
    env.test.app.manage(std::make_shared<FfmpegSource>(FfmpegSource{
        release.url(kArchivePath), marqen::testing::sha256_hex(archive), release.ca_file(), std::chrono::seconds(60), ""}));

    // The real yt-dlp, with every argument list it is given kept one per line, so the test
    // can see which converter it was told to use.
    const auto real = fs::path(MARQEN_BINARY_DIR) / "yt-dlp";
    marqen::testing::write_script(env.companions / "yt-dlp",
                                  "case \"$1\" in --update-to) echo 'stand-in: no update'; exit 0;; esac\n"
                                  "printf '%s\\n' \"$@\" >> '" + args_log.string() + "'\n"
                                  "exec '" + real.string() + "' \"$@\"");
    media.serve_file("/clip.mp4", sound_clip(), "video/mp4");
  }

  fs::path provisioned() const { return env.data_dir / "ffmpeg" / "ffmpeg"; }

  // Starts a download, waits for its end and answers the finished file.
  fs::path download(Json extra) {
    Json request = {{"url", media.url("/clip.mp4")}, {"title", "Clip"}};
    for (auto& [k, v] : extra.items()) request[k] = v;
    auto reply = call_command(env.test.app, "download_video", {{"request", request}}, std::chrono::seconds(120));
    EXPECT_TRUE(reply.ok) << reply.json;
    if (!reply.ok) return {};
    const auto id = reply.value().get<std::string>();
    EXPECT_TRUE(env.wait_final(id, std::chrono::seconds(300)));
    env.test.app.runtime().wait_idle();
    const auto events = env.events_of(id);
    EXPECT_FALSE(events.empty());
    if (events.empty()) return {};
    EXPECT_EQ(events.back().payload.value("status", ""), "completed") << events.back().raw;
    const auto row = env.row(id);
    EXPECT_TRUE(row && row->status == 1 && row->file_name) << (row ? row->error_message.value_or("") : "no row");
    if (!row || !row->file_name) return {};
    return env.download_dir / *row->file_name;
  }

  std::vector<std::string> yt_dlp_args() const {
    std::vector<std::string> lines;
    std::ifstream in(args_log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The value yt-dlp was given after `flag`, in its last run.
  std::optional<std::string> arg_after(const std::string& flag) const {
    const auto args = yt_dlp_args();
    for (auto i = args.size(); i-- > 1;)
      if (args[i - 1] == flag) return args[i];
    return std::nullopt;
  }

  bool passed(const std::string& flag) const {
    const auto args = yt_dlp_args();
    return std::find(args.begin(), args.end(), flag) != args.end();
  }

  // The converter came from the local release, once, and yt-dlp was pointed at that copy.
  void expect_provisioned_copy_used() const {
    EXPECT_EQ(release.requests(kArchivePath), 1);
    EXPECT_TRUE(fs::is_regular_file(provisioned()));
    EXPECT_EQ(marqen::testing::read_file(provisioned()), marqen::testing::read_file("/usr/bin/ffmpeg"));
    const auto progress = env.test.host->events_named("ffmpeg-progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().payload.value("status", ""), "downloading");
    EXPECT_EQ(progress.back().payload.value("status", ""), "ready");
    EXPECT_EQ(arg_after("--ffmpeg-location"), provisioned().string());
  }
};

TEST_F(PresetDownloadTest, Mp3PresetGivesAnMp3At128Kbits) {
  const auto file = download({{"selection", "mp3-128"}});
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(fs::is_regular_file(file)) << file;
  EXPECT_EQ(file.extension(), ".mp3");
  expect_provisioned_copy_used();
  EXPECT_EQ(arg_after("--audio-quality"), "128K");

  const Json info = probe(file, "stream=codec_name,bit_rate");
  ASSERT_TRUE(info.is_object()) << file;
  // The embedded thumbnail, if any, is a picture stream; the sound is the one mp3 stream.
  const Json* sound = nullptr;
  for (const auto& s : info["streams"])
    if (s.value("codec_name", "") == "mp3") sound = &s;
  ASSERT_NE(sound, nullptr) << info.dump();
  EXPECT_EQ(sound->value("bit_rate", ""), "128000") << info.dump();
  EXPECT_TRUE(env.tmp_empty());
}

TEST_F(PresetDownloadTest, TimeRangeGivesACutOfTheAskedLength) {
  const auto file = download({{"selection", "b"}, {"trim_start", "0:01"}, {"trim_end", "0:03"}});
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(fs::is_regular_file(file)) << file;
  expect_provisioned_copy_used();
  EXPECT_EQ(arg_after("--download-sections"), "*0:01-0:03");
  EXPECT_TRUE(passed("--force-keyframes-at-cuts"));

  const Json info = probe(file, "format=duration");
  ASSERT_TRUE(info.is_object()) << file;
  const double seconds = std::stod(info["format"].value("duration", "0"));
  // Cuts are forced onto keyframes, so only a frame or an audio packet may stick out.
  EXPECT_NEAR(seconds, 2.0, 0.25) << info.dump();
  EXPECT_TRUE(env.tmp_empty());
}

}  // namespace
}  // namespace marqen::downloads
