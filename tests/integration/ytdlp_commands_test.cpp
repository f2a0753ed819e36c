// get_video_info through the dispatcher, and the start of the download run, with the real
// yt-dlp beside the program (the test's companion folder) and a server on 127.0.0.1.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "downloads/download_command.hpp"
#include "support/command_call.hpp"
#include "support/core_app.hpp"
#include "support/http_server.hpp"
#include "support/media.hpp"

namespace marqen::downloads {
namespace {

using testing::HttpResponse;

const std::filesystem::path kYtdlp = MARQEN_BINARY_DIR "/yt-dlp";

class YtdlpCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core_.setup().has_value());
    // Swapping in the real yt-dlp only after this wait means the start-up's own run of the
    // companion is finished before its file is removed.
    core_.app().runtime().wait_idle();  // the self-update's stand-in has run
    use_real_ytdlp();
    // A proxy trap: anything yt-dlp asked of another host would arrive here.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      setenv(name, trap_.origin().c_str(), 1);
    setenv("no_proxy", "127.0.0.1", 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    // The clip's bytes are kept in clip_ so that the download tests can compare the delivered file
    // byte for byte.
    auto clip = testing::make_media(core_.root(), "clip.mp4");
    ASSERT_TRUE(clip.has_value()) << clip.error();
    clip_ = testing::read_file_bytes(*clip);
    server_.serve_file("/clip.mp4", clip_, "video/mp4");
  }
  void TearDown() override {
    // The text after << is built only when the expectation fails, that is, when the log is not
    // empty, so front() is never called on an empty log.
    const auto stray = trap_.request_log();
    EXPECT_TRUE(stray.empty()) << "yt-dlp asked for " << stray.front().target;
  }

  // create_symlink fails when the name already exists, so whatever setup left there is removed
  // first. remove() on a missing file only returns false.
  void use_real_ytdlp() {
    std::filesystem::remove(core_.companions() / "yt-dlp");
    std::filesystem::create_symlink(kYtdlp, core_.companions() / "yt-dlp");
  }
  // Writes the settings straight into the database file, with the download folder filled in and
  // every other field left at its default. Callers pad the value with spaces or a tab, so the
  // command has to trim it before using it as a path.
  void set_cookies_file(const std::string& value) {
    Settings s;
    s.folder = core_.downloads_dir().string();
    s.cookies_file = value;
    ASSERT_TRUE(save_settings(core_.db_path(), s).has_value());
  }
  testing::CallReply get_video_info(const std::string& url) {
    return testing::call_command(core_.app(), "get_video_info", {{"url", url}});
  }

  testing::CoreApp core_;
  testing::HttpServer server_;
  testing::HttpServer trap_;
  std::string clip_;
};

TEST_F(YtdlpCommandsTest, AnswersTheVideoInfoWithEveryKey) {
  // The expected reply shows the form of a direct mp4: its title is the path's stem, the extractor
  // is generic, there is one format "mp4" with every optional field null, and there are no items.
  const auto reply = get_video_info(server_.url("/clip.mp4"));
  ASSERT_TRUE(reply.replied);
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json,
            R"({"title":"clip","thumbnail":null,"duration":null,"extractor":"generic","formats":[{"format_id":"mp4",)"
            R"("label":"mp4","ext":"mp4","size":null,"fps":null,"vcodec":null,"acodec":null,"has_audio":null,)"
            R"("abr":null}],"is_collection":false,"items":[]})");
}

TEST_F(YtdlpCommandsTest, RefusesALinkThatIsNotHttpBeforeRunningAnything) {
  // The empty string is refused too. After all four links the server log is empty, which shows the
  // check comes before any yt-dlp run.
  for (std::string url : {"ftp://127.0.0.1/clip.mp4", "file:///etc/passwd", "not a link", ""}) {
    const auto reply = get_video_info(url);
    ASSERT_TRUE(reply.replied);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error_text(), "Liên kết không hợp lệ; chỉ chấp nhận http/https.") << url;
  }
  EXPECT_TRUE(server_.request_log().empty());
}

TEST_F(YtdlpCommandsTest, AMissingUrlIsTheShellsArgumentError) {
  // With no "url" key the call fails while its arguments are read, and the error text names the
  // missing key.
  const auto reply = testing::call_command(core_.app(), "get_video_info", Json::object());
  ASSERT_TRUE(reply.replied);
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.error_text().find("url"), std::string::npos) << reply.json;
}

TEST_F(YtdlpCommandsTest, AMissingYtdlpIsSidecar) {
  // Removing the symlink makes the spawn fail. The reply carries the OS error text with its "(os
  // error 2)" suffix after the sidecar prefix.
  std::filesystem::remove(core_.companions() / "yt-dlp");
  const auto reply = get_video_info(server_.url("/clip.mp4"));
  ASSERT_TRUE(reply.replied);
  EXPECT_EQ(reply.error_text(), "Không thể chạy yt-dlp: No such file or directory (os error 2)");
}

TEST_F(YtdlpCommandsTest, NotFoundIsSidecarWithYtdlpsText) {
  const auto reply = get_video_info(server_.url("/gone.mp4"));
  ASSERT_TRUE(reply.replied);
  EXPECT_TRUE(reply.error_text().starts_with("Không thể chạy yt-dlp: ERROR: ")) << reply.json;
  EXPECT_NE(reply.error_text().find("HTTP Error 404"), std::string::npos) << reply.json;
  // A single request shows that a 404 is not retried on this path.
  EXPECT_EQ(server_.requests("/gone.mp4"), 1);
}

TEST_F(YtdlpCommandsTest, ACookiesFileThatFailsItsCheckStopsBeforeYtdlp) {
  const auto bad = core_.root() / "cookies.txt";
  std::ofstream(bad) << "not a cookies file\n";
  // The padded path still names the file, so it is the file's content that fails the Netscape
  // check. Zero requests to /clip.mp4 show the check stops the command before yt-dlp runs.
  set_cookies_file("  " + bad.string() + "  ");
  const auto reply = get_video_info(server_.url("/clip.mp4"));
  ASSERT_TRUE(reply.replied);
  EXPECT_EQ(reply.error_text(), "Tệp cookies không hợp lệ: Tệp phải ở định dạng Netscape và có dòng tiêu đề hợp lệ.");
  EXPECT_EQ(server_.requests("/clip.mp4"), 0);
}

TEST_F(YtdlpCommandsTest, TheCookiesFileReachesTheSite) {
  const auto file = core_.root() / "cookies.txt";
  std::ofstream(file) << "# Netscape HTTP Cookie File\n"
                      << "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tabc123\n";
  set_cookies_file(" " + file.string() + "\t");
  const auto reply = get_video_info(server_.url("/clip.mp4"));
  ASSERT_TRUE(reply.ok) << reply.json;
  const auto log = server_.request_log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front().header("cookie"), "session=abc123");
}

TEST_F(YtdlpCommandsTest, QuickJsBesideTheProgramIsHandedToYtdlp) {
  // Debian's yt-dlp predates the option, so a stand-in shows the list it receives.
  std::filesystem::remove(core_.companions() / "yt-dlp");
  const auto args_file = core_.root() / "args";
  testing::write_script(core_.companions() / "yt-dlp",
                        "printf '%s\\n' \"$@\" > '" + args_file.string() + "'\necho '{\"title\":\"t\"}'");
  testing::write_script(core_.companions() / "qjs", "exit 0");
  const std::string url = "https://www.youtube.com/playlist?list=PL1";
  const auto reply = get_video_info(url);
  ASSERT_TRUE(reply.ok) << reply.json;
  // The expected list ends with "--" before the URL, so the URL is never read as an option.
  // "--flat-playlist" appears for this playlist link.
  EXPECT_EQ(testing::read_file_bytes(args_file),
            "--dump-single-json\n--no-warnings\n--encoding\nutf-8\n--flat-playlist\n--js-runtimes\nquickjs:" +
                (core_.companions() / "qjs").string() + "\n--\n" + url + "\n");
}

// ---- The download run ----

DownloadCommandInput job_input(const testing::CoreApp& core, const std::string& url) {
  DownloadCommandInput in;
  in.url = url;
  in.folder = core.downloads_dir() / "Marqen";
  in.selection = "mp4";
  // "%(title).180B" cuts the title to 180 bytes. For /slow.mp4 both title and id are "slow", which
  // gives the "slow [slow].mp4" expected below.
  in.output_template = "%(title).180B [%(id)s].%(ext)s";
  in.temp_folder = core.data_dir() / "tmp" / "job-1";
  // The job's temp folder under data_dir/tmp is created before the run, just as the later download
  // tests create theirs.
  std::filesystem::create_directories(in.temp_folder);
  return in;
}

TEST_F(YtdlpCommandsTest, TheDownloadRunStartsAndDeliversItsLines) {
  // Throttling the serve stretches the transfer so that it gives at least the two "download:"
  // lines asserted below.
  server_.serve_file("/slow.mp4", clip_, "video/mp4", clip_.size() / 2);
  auto process = build_download_command(core_.app(), job_input(core_, server_.url("/slow.mp4")));
  ASSERT_TRUE(process.has_value()) << app_error_message(process.error());
  int progress = 0;
  std::string final_path;
  std::optional<platform::Terminated> end;
  while (auto event = process->next_event()) {
    if (auto* line = std::get_if<platform::StdoutLine>(&*event)) {
      if (line->bytes.starts_with("download:")) ++progress;
      // substr(9) drops the nine characters of "filepath:", which leaves the absolute path of the
      // finished file.
      if (line->bytes.starts_with("filepath:")) final_path = line->bytes.substr(9);
    }
    if (auto* t = std::get_if<platform::Terminated>(&*event)) end = *t;
  }
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->exit_code, 0);
  EXPECT_GE(progress, 2);
  EXPECT_EQ(final_path, (core_.downloads_dir() / "Marqen" / "slow [slow].mp4").string());
  EXPECT_EQ(testing::read_file_bytes(final_path), clip_);
}

TEST_F(YtdlpCommandsTest, TheDownloadRunCanBeKilled) {
  server_.serve_file("/crawl.mp4", clip_, "video/mp4", 4096);  // would take about 20 s
  auto process = build_download_command(core_.app(), job_input(core_, server_.url("/crawl.mp4")));
  ASSERT_TRUE(process.has_value()) << app_error_message(process.error());
  // The kill handle is taken before the loop, while the loop itself is busy reading events.
  auto killer = process->kill_handle();
  std::optional<platform::Terminated> end;
  while (auto event = process->next_event()) {
    if (auto* line = std::get_if<platform::StdoutLine>(&*event); line && line->bytes.starts_with("download:")) {
      // Every "download:" line triggers a kill, including any that arrive after the first one. A
      // killed run is expected to end with no exit code.
      ASSERT_TRUE(killer->kill().has_value());
    }
    if (auto* t = std::get_if<platform::Terminated>(&*event)) end = *t;
  }
  ASSERT_TRUE(end.has_value());
  EXPECT_FALSE(end->exit_code.has_value());
}

TEST_F(YtdlpCommandsTest, TheDownloadRunRefusesABadCookiesFileAndAMissingYtdlp) {
  auto in = job_input(core_, server_.url("/clip.mp4"));
  in.cookies_file = (core_.root() / "no-such-cookies.txt").string();
  auto refused = build_download_command(core_.app(), in);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), AppError::cookies("Không tìm thấy tệp đã chọn."));

  // A blank value after trimming counts as no cookies file, so the next failure is the missing
  // yt-dlp. Because the request log is empty, neither refusal reached the network.
  in.cookies_file = "   ";
  std::filesystem::remove(core_.companions() / "yt-dlp");
  auto missing = build_download_command(core_.app(), in);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), AppError::sidecar("No such file or directory (os error 2)"));
  EXPECT_TRUE(server_.request_log().empty());
}

}  // namespace
}  // namespace marqen::downloads
