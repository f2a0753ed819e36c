// The media-information attempts against a scripted stand-in for yt-dlp, for what the real
// program cannot be made to do on demand (malformed output, death by a signal, exact error
// texts). The real yt-dlp runs in tests/integration/ytdlp_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "downloads/media_info.hpp"
#include "support/media.hpp"
#include "support/temp_dir.hpp"

namespace marqen::downloads {
namespace {

using namespace std::chrono_literals;

class MediaInfoTest : public ::testing::Test {
 protected:
  // A stand-in that runs `body` with $n the number of this attempt (1, 2, ...); it also
  // records its arguments, one per line.
  platform::ProcessCommand stand_in(const std::string& body) {
    const auto script = dir_.path() / "yt-dlp";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "count=" << (dir_.path() / "count").string() << "\n"
                          << "n=$(( $(cat \"$count\" 2>/dev/null || echo 0) + 1 ))\necho $n > \"$count\"\n"
                          << "printf '%s\\n' \"$@\" > " << (dir_.path() / "args").string() << "\n"
                          << body << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return {script, {}, std::nullopt};
  }
  int attempts() const {
    std::ifstream in(dir_.path() / "count");
    int n = 0;
    in >> n;
    return n;
  }
  std::string recorded_args() const { return testing::read_file_bytes(dir_.path() / "args"); }

  Result<VideoInfo> run(const platform::ProcessCommand& ytdlp, bool collection = false) {
    return fetch_video_info(ytdlp, media_info_args_for_test(), collection,
                            [this](std::chrono::milliseconds d) { pauses_.push_back(d); });
  }
  static std::vector<std::string> media_info_args_for_test() {
    return {"--dump-single-json", "--no-playlist", "--", "-https://example.com/v"};
  }

  testing::TempDir dir_;
  std::vector<std::chrono::milliseconds> pauses_;
};

TEST_F(MediaInfoTest, SuccessIsReadAsASingleItemOrACollection) {
  auto single = run(stand_in(R"(echo '{"title":"Clip","formats":[{"format_id":"18","ext":"mp4"}]}')"));
  ASSERT_TRUE(single.has_value()) << app_error_message(single.error());
  EXPECT_EQ(single->title, "Clip");
  EXPECT_EQ(single->formats.size(), 1u);
  EXPECT_EQ(recorded_args(), "--dump-single-json\n--no-playlist\n--\n-https://example.com/v\n");

  auto list = run(stand_in(R"(echo '{"title":"L","entries":[{"url":"a"},{"url":"b"}]}')"), true);
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->is_collection);
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(MediaInfoTest, MalformedOutputIsAParseErrorAndNotRetried) {
  auto r = run(stand_in("echo '{\"title\": \"x\"'; echo 'HTTP Error 503' >&2"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, AppError::Kind::Parse);
  EXPECT_EQ(attempts(), 1);
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(MediaInfoTest, TransientFailuresAreTriedThreeTimesWithPauses) {
  auto r = run(stand_in("echo \"ERROR: attempt $n: HTTP Error 503: Service Unavailable  \" >&2; exit 1"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), AppError::sidecar("ERROR: attempt 3: HTTP Error 503: Service Unavailable"));
  EXPECT_EQ(attempts(), 3);
  EXPECT_EQ(pauses_, (std::vector<std::chrono::milliseconds>{2000ms, 2000ms}));
}

TEST_F(MediaInfoTest, ATransientFailureThenSuccess) {
  auto r = run(stand_in("if [ $n -lt 2 ]; then echo 'read timed out' >&2; exit 1; fi; echo '{\"title\":\"ok\"}'"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->title, "ok");
  EXPECT_EQ(attempts(), 2);
  EXPECT_EQ(pauses_.size(), 1u);
}

TEST_F(MediaInfoTest, RetryMarkers) {
  struct Case {
    std::string text;
    bool transient;
  };
  const Case cases[] = {
      {"ERROR: Unable to extract universal data for rehydration", true},
      {"ERROR: Your IP address is blocked from accessing this post", true},
      {"<urlopen error [Errno 104] Connection reset by peer>", true},
      {"The read operation timed out", true},
      {"ERROR: HTTP Error 503: Service Unavailable", true},
      {"HTTP Error 500", true},
      {"ERROR: HTTP Error 404: Not Found", false},
      {"ERROR: HTTP Error 429: Too Many Requests", false},
      {"Timed out", false},
      {"connection reset", false},
      {"HTTP error 503", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_transient_failure(c.text), c.transient) << c.text;
}

TEST_F(MediaInfoTest, APermanentFailureEndsAtOnceWithItsTrimmedText) {
  auto r = run(stand_in("printf '\\n  ERROR: HTTP Error 404: Not Found\\n\\n' >&2; exit 1"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), AppError::sidecar("ERROR: HTTP Error 404: Not Found"));
  EXPECT_EQ(attempts(), 1);
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(MediaInfoTest, AFailureWithoutErrorTextEndsWithAnEmptyText) {
  auto r = run(stand_in("exit 7"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), AppError::sidecar(""));
  EXPECT_EQ(app_error_message(r.error()), "Không thể chạy yt-dlp: ");
}

TEST_F(MediaInfoTest, ARunKilledBySignalHasNoExitCodeAndCountsAsFailed) {
  // Even with a JSON document on its output: only exit code 0 is success.
  auto r = run(stand_in("echo '{\"title\":\"x\"}'; echo 'Connection reset' >&2; kill -9 $$"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), AppError::sidecar("Connection reset"));
  EXPECT_EQ(attempts(), 3);
}

TEST_F(MediaInfoTest, InvalidUtf8InTheErrorTextIsReplaced) {
  auto r = run(stand_in("printf 'ERROR: bad \\377 byte' >&2; exit 1"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), AppError::sidecar("ERROR: bad \xef\xbf\xbd byte"));
}

TEST_F(MediaInfoTest, AMissingProgramIsASidecarErrorWithoutRetry) {
  auto r = run({dir_.path() / "no-such-yt-dlp", {}, std::nullopt});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, AppError::Kind::Sidecar);
  EXPECT_NE(r.error().text.find("(os error 2)"), std::string::npos) << r.error().text;
  EXPECT_TRUE(pauses_.empty());
}

}  // namespace
}  // namespace marqen::downloads
