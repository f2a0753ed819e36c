// The media-information attempts against the stand-in yt-dlp (tests/fake_ytdlp), for what the
// real program cannot be made to do on demand (malformed output, a killed run, exact error
// texts); the same cases on every system. The real yt-dlp runs in
// tests/integration/ytdlp_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "downloads/media_info.hpp"
#include "support/fake_ytdlp.hpp"
#include "support/temp_dir.hpp"

namespace marqen::downloads {
namespace {

using namespace std::chrono_literals;

// Each test gets a fresh TempDir with a FakeYtDlp inside it. stand_in plans what the program does
// on its "info" runs and returns the command that starts it. run calls fetch_video_info with a
// pause callback that records each requested pause in pauses_ instead of sleeping, so tests can
// check retry counts and delays without waiting.
class MediaInfoTest : public ::testing::Test {
 protected:
  // A stand-in whose every media-information run does `behaviour` (or the n-th of a list).
  platform::ProcessCommand stand_in(const Json& behaviour) {
    // The behaviour is planned under the "info" key, and attempts() counts the runs recorded under
    // that same key, so the two must stay in step.
    ytdlp_.plan({{"info", behaviour}});
    return ytdlp_.command();
  }
  int attempts() const { return static_cast<int>(ytdlp_.runs("info").size()); }

  // collection is passed straight through to fetch_video_info. The success test sets it to true
  // for its second case and expects is_collection in the result.
  Result<VideoInfo> run(const platform::ProcessCommand& ytdlp, bool collection = false) {
    return fetch_video_info(ytdlp, media_info_args_for_test(), collection,
                            [this](std::chrono::milliseconds d) { pauses_.push_back(d); });
  }
  static std::vector<std::string> media_info_args_for_test() {
    // The success test compares the first recorded run with this exact list, showing that
    // fetch_video_info hands these arguments to the program unchanged and in order.
    return {"--dump-single-json", "--no-playlist", "--", "-https://example.com/v"};
  }

  testing::TempDir dir_;
  testing::FakeYtDlp ytdlp_{dir_.path()};
  std::vector<std::chrono::milliseconds> pauses_;
};

TEST_F(MediaInfoTest, SuccessIsReadAsASingleItemOrACollection) {
  auto single = run(stand_in({{"stdout", {R"({"title":"Clip","formats":[{"format_id":"18","ext":"mp4"}]})"}}}));
  ASSERT_TRUE(single.has_value()) << app_error_message(single.error());
  EXPECT_EQ(single->title, "Clip");
  EXPECT_EQ(single->formats.size(), 1u);
  ASSERT_EQ(attempts(), 1);
  EXPECT_EQ(ytdlp_.runs("info")[0], media_info_args_for_test());

  auto list = run(stand_in({{"stdout", {R"({"title":"L","entries":[{"url":"a"},{"url":"b"}]})"}}}), true);
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->is_collection);
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(MediaInfoTest, MalformedOutputIsAParseErrorAndNotRetried) {
  // Output that is not a complete JSON document ends as a Parse error after one run. This holds
  // even though stderr carries an "HTTP Error 503" text, which counts as transient in
  // RetryMarkers.
  auto r = run(stand_in({{"stdout", {"{\"title\": \"x\""}}, {"stderr", {"HTTP Error 503"}}}));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, AppError::Kind::Parse);
  EXPECT_EQ(attempts(), 1);
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(MediaInfoTest, TransientFailuresAreTriedThreeTimesWithPauses) {
  // The expected error reads "attempt 3", so "{run}" in the planned text becomes the run number
  // and the error comes from the last of the three runs, with its trailing spaces trimmed. Three
  // runs take two pauses of 2000ms, one between each pair.
  auto r = run(stand_in({{"stderr", {"ERROR: attempt {run}: HTTP Error 503: Service Unavailable  "}}, {"exit", 1}}));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), AppError::sidecar("ERROR: attempt 3: HTTP Error 503: Service Unavailable"));
  EXPECT_EQ(attempts(), 3);
  EXPECT_EQ(pauses_, (std::vector<std::chrono::milliseconds>{2000ms, 2000ms}));
}

TEST_F(MediaInfoTest, ATransientFailureThenSuccess) {
  // An array plans one behaviour per run, in order. The first run fails with a timeout text and is
  // retried; the second succeeds, so there is one pause and two attempts.
  auto r = run(stand_in(Json::array({{{"stderr", {"read timed out"}}, {"exit", 1}}, {{"stdout", {R"({"title":"ok"})"}}}})));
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
  // Markers match case-sensitively: "HTTP Error 503" is transient but "HTTP error 503" is not.
  // Codes 500 and 503 are retried while 404 and 429 are not. The bare texts "Timed out" and
  // "connection reset" match no marker, and empty text is permanent.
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
  // stderr comes as three lines with empty ones around the message. The error keeps only the
  // trimmed message, and a permanent failure is neither retried nor paused.
  auto r = run(stand_in({{"stderr", {"", "  ERROR: HTTP Error 404: Not Found", ""}}, {"exit", 1}}));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), AppError::sidecar("ERROR: HTTP Error 404: Not Found"));
  EXPECT_EQ(attempts(), 1);
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(MediaInfoTest, AFailureWithoutErrorTextEndsWithAnEmptyText) {
  // Exit code 7 with nothing on stderr still gives a Sidecar error. Its text is empty, so the
  // user-facing message is the fixed prefix followed by nothing.
  auto r = run(stand_in({{"exit", 7}}));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), AppError::sidecar(""));
  EXPECT_EQ(app_error_message(r.error()), "Không thể chạy yt-dlp: ");
}

// Killed, a run ends without an exit code on POSIX and with the one the killer gives on
// Windows: either way only exit code 0 is success, even with a document on its output.
TEST_F(MediaInfoTest, AKilledRunCountsAsFailed) {
  // The run is killed after writing a valid document, yet it still fails. Its stderr "Connection
  // reset" matches a transient marker, so it is tried three times.
  auto r = run(stand_in({{"stdout", {R"({"title":"x"})"}}, {"stderr", {"Connection reset"}}, {"die", true}}));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), AppError::sidecar("Connection reset"));
  EXPECT_EQ(attempts(), 3);
}

TEST_F(MediaInfoTest, InvalidUtf8InTheErrorTextIsReplaced) {
  // The program writes an invalid byte where "{byte:ff}" stands, and the error text carries the
  // replacement sequence shown in its place.
  auto r = run(stand_in({{"stderr", {"ERROR: bad {byte:ff} byte"}}, {"exit", 1}}));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), AppError::sidecar("ERROR: bad \xef\xbf\xbd byte"));
}

TEST_F(MediaInfoTest, AMissingProgramIsASidecarErrorWithoutRetry) {
  // A command whose program path does not exist fails to start. This gives a Sidecar error
  // carrying the operating system's error text, with no pause and therefore no retry.
  auto r = run({dir_.path() / "no-such-yt-dlp", {}, std::nullopt});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, AppError::Kind::Sidecar);
  EXPECT_NE(r.error().text.find("(os error 2)"), std::string::npos) << r.error().text;
  EXPECT_TRUE(pauses_.empty());
}

}  // namespace
}  // namespace marqen::downloads
