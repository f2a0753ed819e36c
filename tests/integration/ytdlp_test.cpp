// The real yt-dlp (the companion the build makes from Debian's package) against a server on
// 127.0.0.1. Every proxy variable points at a trap server, with only 127.0.0.1 exempt, so a
// request that yt-dlp made anywhere else would show up there instead of leaving the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "downloads/media_info.hpp"
#include "downloads/ytdlp_args.hpp"
#include "platform/process.hpp"
#include "support/http_server.hpp"
#include "support/media.hpp"
#include "support/temp_dir.hpp"

namespace marqen::downloads {
namespace {

using testing::HttpResponse;
using testing::HttpServer;

// Adjacent string literals join the build folder and "/yt-dlp" at compile time.
const std::filesystem::path kYtdlp = MARQEN_BINARY_DIR "/yt-dlp";

// Calls fetch_video_info and download_args directly, not through the application. The home folder,
// trap server and clips are shared by the whole suite, while each test gets its own server_.
class YtdlpTest : public ::testing::Test {
 protected:
  // The suite-wide objects live on the heap behind static pointers. A failed ASSERT here only
  // leaves this function, so mp4_ or webm_ stays null and the check in SetUp then fails every
  // test.
  static void SetUpTestSuite() {
    home_ = new testing::TempDir;
    // The suite's home is pointed at the temporary folder before yt-dlp runs at all.
    testing::use_private_home(home_->path());
    trap_ = new HttpServer;
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      setenv(name, trap_->origin().c_str(), 1);
    setenv("no_proxy", "127.0.0.1", 1);
    setenv("NO_PROXY", "127.0.0.1", 1);

    auto mp4 = testing::make_media(home_->path(), "clip.mp4");
    ASSERT_TRUE(mp4.has_value()) << mp4.error();
    mp4_ = new std::string(testing::read_file_bytes(*mp4));
    testing::MediaOptions webm;
    webm.container = "webm";
    // Besides the mp4, the suite needs a two-second webm, so an HTML page can offer two kinds of
    // source.
    webm.seconds = 2;
    auto w = testing::make_media(home_->path(), "clip.webm", webm);
    ASSERT_TRUE(w.has_value()) << w.error();
    webm_ = new std::string(testing::read_file_bytes(*w));
  }
  // The pointers are reset to null after deletion, so nothing dangling is left behind for another
  // use of the fixture.
  static void TearDownTestSuite() {
    delete trap_;
    delete mp4_;
    delete webm_;
    delete home_;
    trap_ = nullptr;
    mp4_ = webm_ = nullptr;
    home_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kYtdlp)) << "the build places yt-dlp at " << kYtdlp;
    ASSERT_TRUE(mp4_ && webm_);
    server_.serve_file("/clip.mp4", *mp4_, "video/mp4");
    server_.serve_file("/clip.webm", *webm_, "video/webm");
  }
  void TearDown() override {
    // Nothing went anywhere but to our server.
    const auto stray = trap_->request_log();
    // The streamed text is only evaluated when the log is not empty, so front() is only reached
    // when a request went astray.
    EXPECT_TRUE(stray.empty()) << "yt-dlp asked for " << stray.front().target;
  }

  // Runs the real yt-dlp through fetch_video_info with the media-info argument list. The pause is
  // injectable, so tests can record the pauses between attempts or fail if any pause happens.
  static Result<VideoInfo> info(const std::string& url, bool collection, const Pause& pause = sleep_pause) {
    return fetch_video_info({kYtdlp, {}, std::nullopt}, media_info_args(url, collection, {}, {}), collection, pause);
  }

  // Minimal HTML around the body. The optional head text carries the og: meta tags.
  static std::string page_with(const std::string& body, const std::string& head = "") {
    return "<!DOCTYPE html><html><head><title>Test page</title>" + head + "</head><body>" + body + "</body></html>";
  }

  static inline testing::TempDir* home_ = nullptr;
  static inline HttpServer* trap_ = nullptr;
  static inline std::string* mp4_ = nullptr;
  static inline std::string* webm_ = nullptr;
  HttpServer server_;
};

TEST_F(YtdlpTest, ADirectMediaFileBecomesAVideoInfoWithItsFormat) {
  auto r = info(server_.url("/clip.mp4"), false);
  ASSERT_TRUE(r.has_value()) << app_error_message(r.error());
  EXPECT_EQ(r->title, "clip");
  EXPECT_EQ(r->extractor, "generic");
  ASSERT_EQ(r->formats.size(), 1u);
  EXPECT_EQ(r->formats[0].ext, "mp4");
  EXPECT_FALSE(r->is_collection);
  EXPECT_TRUE(r->items.empty());
}

TEST_F(YtdlpTest, AnHtmlPageWithAVideoBecomesAVideoInfoWithFormats) {
  server_.serve("/watch.html",
                HttpResponse::html(page_with(
                    R"(<video controls poster="/thumb.jpg"><source src="/clip.mp4" type="video/mp4"><source src="/clip.webm" type="video/webm"></video>)",
                    R"(<meta property="og:title" content="Local clip"><meta property="og:image" content="/thumb.jpg">)")));
  auto r = info(server_.url("/watch.html"), false);
  ASSERT_TRUE(r.has_value()) << app_error_message(r.error());
  // yt-dlp may add to the og:title, so the test only checks that the text contains it. The
  // relative og:image comes back as an absolute URL on server_.
  EXPECT_NE(r->title.find("Local clip"), std::string::npos) << r->title;
  EXPECT_EQ(r->thumbnail, server_.url("/thumb.jpg"));
  ASSERT_EQ(r->formats.size(), 2u);
  std::vector<std::string> exts = {r->formats[0].ext, r->formats[1].ext};
  // The order of the formats is not fixed, so the extensions are sorted before they are compared.
  std::sort(exts.begin(), exts.end());
  EXPECT_EQ(exts, (std::vector<std::string>{"mp4", "webm"}));
  EXPECT_EQ(server_.requests("/watch.html"), 1);
}

TEST_F(YtdlpTest, AFeedIsReadThroughTheCollectionPath) {
  const std::string o = server_.origin();
  server_.serve("/feed.xml",
                HttpResponse::text(200,
                                   R"(<?xml version="1.0" encoding="UTF-8"?><rss version="2.0"><channel>)"
                                   R"(<title>Local feed</title><link>)" + o + R"(/</link><description>d</description>)"
                                   R"(<item><title>First clip</title><link>)" + o + R"(/clip.mp4</link></item>)"
                                   R"(<item><title>Second clip</title><link>)" + o + R"(/clip.webm</link></item>)"
                                   R"(</channel></rss>)",
                                   "application/rss+xml"));
  // Passing true asks for the collection path. The feed's own title becomes the title, and each
  // <item> becomes an entry with its link and title and an empty third field.
  auto r = info(server_.url("/feed.xml"), true);
  ASSERT_TRUE(r.has_value()) << app_error_message(r.error());
  EXPECT_EQ(r->title, "Local feed");
  EXPECT_TRUE(r->is_collection);
  EXPECT_TRUE(r->formats.empty());
  EXPECT_EQ(r->items,
            (std::vector<CollectionItem>{{o + "/clip.mp4", "First clip", {}}, {o + "/clip.webm", "Second clip", {}}}));
  // A flat listing does not visit the entries.
  EXPECT_EQ(server_.requests("/clip.mp4"), 0);
}

TEST_F(YtdlpTest, APageWithSeveralVideosIsACollection) {
  // Two <video> tags on one page make two entries. Every entry names the page, not the media file.
  server_.serve("/two.html", HttpResponse::html(page_with(R"(<video src="/clip.mp4"></video><video src="/clip.webm"></video>)")));
  auto r = info(server_.url("/two.html"), true);
  ASSERT_TRUE(r.has_value()) << app_error_message(r.error());
  EXPECT_TRUE(r->is_collection);
  ASSERT_EQ(r->items.size(), 2u);
  EXPECT_EQ(r->items[0].url, server_.url("/two.html"));  // yt-dlp names the page as each entry's page
}

TEST_F(YtdlpTest, TwoServiceUnavailableAnswersThenSuccessTakeThreeAttempts) {
  // 503, 503, then the file: three requests and two pauses, each of kMediaInfoPause. There is a
  // pause only between failed attempts, none after the success.
  server_.sequence("/flaky.mp4", {HttpResponse::text(503, "busy"), HttpResponse::text(503, "busy"),
                                  HttpResponse::file(*mp4_, "video/mp4")});
  std::vector<std::chrono::milliseconds> pauses;
  auto r = info(server_.url("/flaky.mp4"), false, [&](std::chrono::milliseconds d) {
    pauses.push_back(d);
    sleep_pause(d);
  });
  ASSERT_TRUE(r.has_value()) << app_error_message(r.error());
  EXPECT_EQ(r->title, "flaky");
  EXPECT_EQ(server_.requests("/flaky.mp4"), 3);
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{kMediaInfoPause, kMediaInfoPause}));
}

TEST_F(YtdlpTest, ThreeServiceUnavailableAnswersEndWithTheThirdErrorText) {
  server_.serve("/down.mp4", HttpResponse::text(503, "busy"));
  // A no-op pause keeps the test fast. Three attempts are the limit, and the error carries the
  // text of the last one.
  auto r = info(server_.url("/down.mp4"), false, [](std::chrono::milliseconds) {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, AppError::Kind::Sidecar);
  EXPECT_NE(r.error().text.find("HTTP Error 503"), std::string::npos) << r.error().text;
  EXPECT_EQ(server_.requests("/down.mp4"), 3);
}

TEST_F(YtdlpTest, NotFoundFailsAtOnceWithTheErrorText) {
  // A 404 fails at once: the pause callback would fail the test, and only one request is made.
  auto r = info(server_.url("/missing.mp4"), false, [](std::chrono::milliseconds) { ADD_FAILURE() << "no pause"; });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, AppError::Kind::Sidecar);
  EXPECT_TRUE(r.error().text.starts_with("ERROR: ")) << r.error().text;
  EXPECT_NE(r.error().text.find("HTTP Error 404"), std::string::npos) << r.error().text;
  EXPECT_EQ(server_.requests("/missing.mp4"), 1);
}

TEST_F(YtdlpTest, TooManyRequestsIsNotRetried) {
  // A 429 is also final after one request, unlike a 503.
  server_.serve("/limited.mp4", HttpResponse::text(429, "slow down"));
  auto r = info(server_.url("/limited.mp4"), false, [](std::chrono::milliseconds) { ADD_FAILURE() << "no pause"; });
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().text.find("HTTP Error 429"), std::string::npos) << r.error().text;
  EXPECT_EQ(server_.requests("/limited.mp4"), 1);
}

TEST_F(YtdlpTest, AMissingYtdlpIsASidecarError) {
  testing::TempDir empty;
  // With no yt-dlp in the empty folder the spawn fails before any request, and no pause happens.
  auto r = fetch_video_info({empty.path() / "yt-dlp", {}, std::nullopt},
                            media_info_args(server_.url("/clip.mp4"), false, {}, {}), false,
                            [](std::chrono::milliseconds) { ADD_FAILURE() << "no pause"; });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, AppError::Kind::Sidecar);
  EXPECT_EQ(r.error().text, "No such file or directory (os error 2)");
  EXPECT_EQ(server_.requests("/clip.mp4"), 0);
}

// ---- The download list: Debian's yt-dlp takes every option and prints the lines the runner reads ----

struct DownloadRun {
  // Stays empty when the process ends without an exit code or never starts.
  std::optional<int> exit_code;
  std::vector<std::string> stdout_lines;
  std::string stderr_text;
};

// Spawns the real yt-dlp with download_args and gathers its events until they run out. If the
// spawn fails it records a failure and returns an empty run.
DownloadRun run_download(const DownloadArgsInput& input) {
  auto process = platform::Process::spawn({kYtdlp, download_args(input), std::nullopt});
  EXPECT_TRUE(process.has_value());
  DownloadRun run;
  if (!process) return run;
  while (auto event = process->next_event()) {
    if (auto* o = std::get_if<platform::StdoutLine>(&*event)) run.stdout_lines.push_back(o->bytes);
    // Each stderr line is kept with a trailing newline, so the whole text can be printed on
    // failure.
    if (auto* e = std::get_if<platform::StderrLine>(&*event)) run.stderr_text += e->bytes + "\n";
    if (auto* t = std::get_if<platform::Terminated>(&*event)) run.exit_code = t->exit_code;
  }
  return run;
}

class YtdlpDownloadTest : public YtdlpTest {
 protected:
  // Output goes to dir_/out and temp files to dir_/tmp/job. The temp folder is created first, and
  // the ProgressLines test later checks that it is left empty.
  DownloadArgsInput job(const std::string& path, const std::string& selection) {
    DownloadArgsInput in;
    in.url = server_.url(path);
    in.folder = (dir_.path() / "out").string();
    in.temp_folder = (dir_.path() / "tmp" / "job").string();
    in.selection = selection;
    in.output_template = "%(title).180B [%(id)s].%(ext)s";
    std::filesystem::create_directories(in.temp_folder);
    return in;
  }
  testing::TempDir dir_;
};

TEST_F(YtdlpDownloadTest, ProgressLinesBeginWithDownloadAndTheFinalPathIsPrinted) {
  // Throttled so that the download takes a few progress updates.
  server_.serve_file("/slow.mp4", *mp4_, "video/mp4", mp4_->size() / 2);
  const auto in = job("/slow.mp4", "mp4");
  const auto run = run_download(in);
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  std::vector<std::string> progress, paths;
  for (const auto& line : run.stdout_lines) {
    if (line.starts_with("download:")) progress.push_back(line);
    if (line.starts_with("filepath:")) paths.push_back(line.substr(9));
  }
  ASSERT_GE(progress.size(), 2u);
  for (const auto& line : progress) {
    // percent|speed|eta, each a value or NA
    const auto rest = line.substr(9);
    // After "download:", each line holds percent|speed|eta, which means exactly two '|'
    // characters. The last progress line must contain "100".
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '|'), 2) << line;
  }
  EXPECT_NE(progress.back().find("100"), std::string::npos) << progress.back();
  ASSERT_EQ(paths.size(), 1u);
  const std::filesystem::path final_path = paths[0];
  EXPECT_EQ(final_path.parent_path(), std::filesystem::path(in.folder));
  EXPECT_EQ(final_path.filename(), "slow [slow].mp4");
  EXPECT_EQ(testing::read_file_bytes(final_path), *mp4_);
  EXPECT_TRUE(std::filesystem::is_empty(in.temp_folder));
}

// Why the list carries "--progress" and a template that starts with "download:" twice: without
// them this yt-dlp prints no line that begins with "download:" at all ("--print" makes it quiet,
// and a leading "download:" names the template's kind instead of being printed).
TEST_F(YtdlpDownloadTest, WithoutTheMendsNoLineBeginsWithDownload) {
  server_.serve_file("/slow.mp4", *mp4_, "video/mp4", mp4_->size() / 2);
  const auto in = job("/slow.mp4", "mp4");
  // Starting from the real list, removing "--progress" and replacing kProgressTemplate with a
  // single-prefix template undoes exactly the two mends the comment above describes.
  auto args = download_args(in);
  args.erase(std::find(args.begin(), args.end(), "--progress"));
  *std::find(args.begin(), args.end(), std::string(kProgressTemplate)) =
      "download:%(progress._percent_str)s|%(progress._speed_str)s|%(progress._eta_str)s";
  auto out = platform::run_to_completion({kYtdlp, args, std::nullopt});
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->exit_code, 0) << out->stderr_bytes;
  EXPECT_NE(out->stdout_bytes.find("filepath:"), std::string::npos);
  EXPECT_FALSE(out->stdout_bytes.starts_with("download:"));
  // Both the very start of the output and the start of every later line are checked.
  EXPECT_EQ(out->stdout_bytes.find("\ndownload:"), std::string::npos) << out->stdout_bytes;
}

TEST_F(YtdlpDownloadTest, EveryOptionOfTheListIsAccepted) {
  auto ffmpeg = testing::find_ffmpeg();
  ASSERT_TRUE(ffmpeg.has_value());
  const auto cookies = dir_.path() / "cookies.txt";
  std::ofstream(cookies) << "# Netscape HTTP Cookie File\n";
  // Every group of the list at once; QuickJS aside (only passed when qjs ships beside the
  // program, and Debian's yt-dlp 2023.03.04 does not know that option).
  for (const std::string selection : {"best", "720p", "mp3-128", "m4a", "flac", "mp4"}) {
    auto in = job("/clip.mp4", selection);
    in.ffmpeg = *ffmpeg;
    in.trim_range = "0:01-2";
    in.subtitles = true;
    in.cookies_path = cookies.string();
    // A per-selection file name keeps the results apart in the shared out folder, for example
    // "best.mp4". The trim "0:01-2" exercises the cut options.
    in.output_template = selection + ".%(ext)s";
    const auto run = run_download(in);
    EXPECT_EQ(run.stderr_text.find("no such option"), std::string::npos) << selection << ": " << run.stderr_text;
    EXPECT_NE(run.exit_code, 2) << selection << ": " << run.stderr_text;
    if (selection == "m4a") {
      // A direct file's codecs are unknown to yt-dlp, so "bestaudio" finds no audio-only format.
      EXPECT_NE(run.stderr_text.find("Requested format is not available"), std::string::npos) << run.stderr_text;
    } else {
      EXPECT_EQ(run.exit_code, 0) << selection << ": " << run.stderr_text;
    }
  }
  // The video presets and the format id really download and cut.
  for (const std::string name : {"best", "720p", "mp4"}) {
    bool found = false;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path() / "out"))
      found = found || e.path().filename().string().starts_with(name + ".");
    EXPECT_TRUE(found) << name;
  }
}

TEST_F(YtdlpDownloadTest, AnAudioPresetConvertsWithFfmpeg) {
  testing::MediaOptions audio;
  audio.container = "m4a";
  audio.video = false;
  // An audio-only m4a served as audio/mp4. The mp3-128 preset with ffmpeg must then leave tone.mp3
  // in the out folder.
  auto m4a = testing::make_media(dir_.path(), "tone.m4a", audio);
  ASSERT_TRUE(m4a.has_value()) << m4a.error();
  server_.serve_file("/tone.m4a", testing::read_file_bytes(*m4a), "audio/mp4");
  auto in = job("/tone.m4a", "mp3-128");
  in.ffmpeg = *testing::find_ffmpeg();
  in.output_template = "tone.%(ext)s";
  const auto run = run_download(in);
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "out" / "tone.mp3"));
}

}  // namespace
}  // namespace marqen::downloads
