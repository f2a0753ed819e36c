// The pure rules of the download manager, as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "downloads/job_start.hpp"
#include "downloads/outcome.hpp"
#include "downloads/progress_line.hpp"
#include "downloads/trim_time.hpp"

namespace marqen::downloads {
namespace {

// Plain seconds, M:S or H:M:S. Minutes and seconds take one or two digits below 60, while hours
// and a lone seconds count may have any number of digits, leading zeros included, up to the
// unsigned 64-bit maximum.
TEST(TrimTime, AcceptedForms) {
  const struct {
    const char* text;
    std::uint64_t seconds;
  } cases[] = {
      {"0", 0},           {"90", 90},       {"1:5", 65},          {"05:07", 307},
      {"1:15:00", 4500},  {"0:00:30", 30},  {"59:59", 3599},      {"100:59:59", 363599},
      {"007", 7},         {"18446744073709551615", UINT64_MAX}, {"0:0:0", 0},
  };
  for (const auto& c : cases) {
    auto r = parse_trim_time(c.text);
    ASSERT_TRUE(r.has_value()) << c.text;
    EXPECT_EQ(*r, c.seconds) << c.text;
  }
}

TEST(TrimTime, RefusedForms) {
  // Every form is refused with the TRIM_INVALID job error: empty text, signs, spaces, decimals,
  // empty or extra fields, minutes or seconds of 60 or more, three-digit minute or second fields,
  // a lone number past the 64-bit maximum, and an hour count too large to convert.
  const char* cases[] = {"", "75:00", "1:60", "123:00", "1::2", ":30", "1:", "1:2:3:4", "1.5", "-5", " 1", "1 ",
                         "1:2 ", "+5", "18446744073709551616", "5124095576030432:00:00", "1:005", "001:05",
                         "1:60:00", "1:00:60", "a"};
  for (const char* c : cases) {
    auto r = parse_trim_time(c);
    ASSERT_FALSE(r.has_value()) << '"' << c << '"';
    EXPECT_EQ(r.error(), AppError::job("TRIM_INVALID")) << c;
  }
}

TEST(TrimTime, HourSumOverflowIsRefused) {
  // 5124095576030431 h is the largest hour count whose product fits; adding the rest overflows.
  EXPECT_TRUE(parse_trim_time("5124095576030431:00:00").has_value());
  // 5124095576030431 h is 18446744073709551600 s; adding 59:59, or 3599 s, passes the limit of
  // 18446744073709551615, while adding 0:00 does not.
  EXPECT_FALSE(parse_trim_time("5124095576030431:59:59").has_value());
}

TEST(TrimTime, RangeText) {
  using O = std::optional<std::string>;
  const struct {
    O start, end;
    std::optional<O> range;  // none: TRIM_INVALID
  } cases[] = {
      {std::nullopt, std::nullopt, O{}},
      {"1:30", "2:05", O{"1:30-2:05"}},
      {"90", "125", O{"90-125"}},
      {"0:00:30", "45", O{"0:00:30-45"}},
      {"1:30", std::nullopt, std::nullopt},
      {std::nullopt, "2:05", std::nullopt},
      {"", "5", std::nullopt},
      {"10", "10", std::nullopt},
      {"11", "10", std::nullopt},
      {"1:00", "60", std::nullopt},
      {"x", "10", std::nullopt},
  };
  // Both ends or neither: no ends gives no range, and a lone end, an empty or unreadable end, or
  // an end not strictly after the start in seconds is refused (1:00 and 60 are equal). An accepted
  // range joins both texts, as typed, with a hyphen.
  for (const auto& c : cases) {
    auto r = trim_range_text(c.start, c.end);
    if (!c.range) {
      ASSERT_FALSE(r.has_value()) << c.start.value_or("-") << " " << c.end.value_or("-");
      EXPECT_EQ(r.error(), AppError::job("TRIM_INVALID"));
    } else {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(*r, *c.range);
    }
  }
}

TEST(OutputTemplate, IdPlaceholderIsGuaranteed) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"%(title).180B [%(id)s].%(ext)s", "%(title).180B [%(id)s].%(ext)s"},
      {"%(title)s.%(ext)s", "%(title)s [%(id)s].%(ext)s"},
      {"a.%(ext)s.%(ext)s", "a.%(ext)s [%(id)s].%(ext)s"},
      {"%(title)s", "%(title)s [%(id)s].%(ext)s"},
      {"  %(title)s  ", "  %(title)s   [%(id)s].%(ext)s"},
      {" x.%(ext)s ", " x [%(id)s].%(ext)s "},
      {"%(id)s", "%(id)s"},
      {"", " [%(id)s].%(ext)s"},
      {"%(ID)s.%(ext)s", "%(ID)s [%(id)s].%(ext)s"},
  };
  // A template that already holds the lowercase %(id)s placeholder is kept. Otherwise " [%(id)s]"
  // goes before the last .%(ext)s, or " [%(id)s].%(ext)s" is added at the end; nothing is trimmed,
  // and %(ID)s does not count.
  for (const auto& c : cases) EXPECT_EQ(output_template(c.in), c.out) << c.in;
}

TEST(ClassifyError, FailureCodes) {
  const struct {
    const char* text;
    const char* code;
  } cases[] = {
      {"", "GENERIC"},
      {"ERROR: Interrupted by user", "CANCELLED"},
      {"download canceled", "CANCELLED"},
      {"OSError: [Errno 28] No space left on device", "DISK_FULL"},
      {"Disk Full", "DISK_FULL"},
      {"ERROR: Private Video. Sign in", "PRIVATE"},
      {"login required", "PRIVATE"},
      {"please SIGN IN to confirm", "PRIVATE"},
      {"The uploader has not made this video available in your country", "GENERIC"},
      {"This video is not available in your country", "GEO_BLOCKED"},
      {"blocked because of geo restriction", "GEO_BLOCKED"},
      {"geo restriction", "GENERIC"},
      {"ERROR: UNSUPPORTED URL: http://x", "UNSUPPORTED_URL"},
      {"ERROR: Video unavailable", "NOT_FOUND"},
      {"HTTP Error 404: Not Found", "NOT_FOUND"},
      {"network is unreachable and page not found", "NOT_FOUND"},
      {"Read timed out", "NETWORK"},
      {"Connection refused", "NETWORK"},
      {"ERROR: Unable to download webpage", "NETWORK"},
      {"HTTP Error 403: Forbidden", "GENERIC"},
      {"Geo location is BLOCKED", "GEO_BLOCKED"},
      {"\xC4\x90\xC3\x83 H\xE1\xBB\xA6Y", "GENERIC"},  // accented capitals are not folded
      {"cancelled 404 no space", "CANCELLED"},
      // "404" only as a number of its own, never inside a longer run of letters and digits.
      {"ERROR: HTTP Error 404", "NOT_FOUND"},
      {"404", "NOT_FOUND"},
      {"status=404;", "NOT_FOUND"},
      {"ERROR: unable to open for writing: C:\\tmp\\9c4af30b-32b7-415c-9ccc-823c0fe40495\\a.part", "GENERIC"},
      {"ERROR: x4041 a404 404b 1404", "GENERIC"},
      {"e404 then 404", "NOT_FOUND"},
  };
  // Matching ignores ASCII case only, and the first matching rule wins, so cancellation comes
  // before not-found and disk-full. Geo blocking needs a blocked-geo or
  // not-available-in-your-country phrase; bare geo restriction, the uploader wording and HTTP 403
  // stay GENERIC. The path case is GENERIC because its 404 sits inside a longer run.
  for (const auto& c : cases) EXPECT_EQ(classify_error(c.text), c.code) << c.text;
}

TEST(ProgressLine, DownloadLines) {
  using O = std::optional<std::string>;
  const struct {
    const char* line;
    bool progress;
    double percent;
    O speed, eta;
  } cases[] = {
      {"download:  45.2%| 2.10MiB/s|00:15", true, 45.2, "2.10MiB/s", "00:15"},
      {"download:12.5%", true, 12.5, std::nullopt, std::nullopt},
      {"download:100%|NA|NA", true, 100, std::nullopt, std::nullopt},
      {"download: 3.0%|  NA |01:02", true, 3.0, std::nullopt, "01:02"},
      {"download:7%%%|1KiB/s|", true, 7, "1KiB/s", ""},
      {"download:  NA|1KiB/s|00:01", false, 0, {}, {}},
      {"download:|1KiB/s|00:01", false, 0, {}, {}},
      {" download:45%|a|b", false, 0, {}, {}},
      {"download:4 5%|a|b", false, 0, {}, {}},
      {"download:0x10|a|b", false, 0, {}, {}},
      {"download:1e2%|a|b|c", true, 100, "a", "b"},
      {"download:.5%", true, 0.5, std::nullopt, std::nullopt},
      {"download:+2.%", true, 2, std::nullopt, std::nullopt},
      {"Download:45%", false, 0, {}, {}},
      {"[download] 45.2% of 10MiB", false, 0, {}, {}},
  };
  // A line must start with lowercase download: at its first character. The percent is read as a
  // floating-point number, allowing surrounding spaces, an exponent and trailing percent signs,
  // but not hex. Speed and eta are the next pipe fields, trimmed, with NA meaning absent; an empty
  // eta stays empty, and any later fields are ignored.
  for (const auto& c : cases) {
    auto line = parse_output_line(c.line);
    auto* p = std::get_if<ProgressUpdate>(&line);
    ASSERT_EQ(p != nullptr, c.progress) << c.line;
    if (!p) continue;
    EXPECT_DOUBLE_EQ(p->percent, c.percent) << c.line;
    EXPECT_EQ(p->speed, c.speed) << c.line;
    EXPECT_EQ(p->eta, c.eta) << c.line;
  }
}

TEST(ProgressLine, NotFiniteNumbersAreAccepted) {
  // The number reader accepts nan and infinity spellings, so anything reading ProgressUpdate
  // cannot assume a finite percent.
  for (const char* line : {"download:nan%", "download:inf%", "download:-Infinity|x|y", "download:NaN"}) {
    auto parsed = parse_output_line(line);
    auto* p = std::get_if<ProgressUpdate>(&parsed);
    ASSERT_NE(p, nullptr) << line;
    EXPECT_FALSE(std::isfinite(p->percent)) << line;
  }
}

TEST(ProgressLine, FinalPathLines) {
  const struct {
    const char* line;
    const char* path;
  } cases[] = {
      {"filepath:/home/u/Marqen/a [x].mp4", "/home/u/Marqen/a [x].mp4"},
      {"filepath:  /a b/c.mkv  ", "/a b/c.mkv"},
      {"filepath:   ", ""},
      {"filepath:", ""},
  };
  // The text after filepath: is trimmed on both sides and may be empty; without the colon, or with
  // a leading space, the line is OtherLine.
  for (const auto& c : cases) {
    auto line = parse_output_line(c.line);
    auto* p = std::get_if<FinalPath>(&line);
    ASSERT_NE(p, nullptr) << c.line;
    EXPECT_EQ(p->path, c.path);
  }
  EXPECT_TRUE(std::holds_alternative<OtherLine>(parse_output_line("filepath")));
  EXPECT_TRUE(std::holds_alternative<OtherLine>(parse_output_line(" filepath:/x")));
}

TEST(OutputTail, KeepsTheLastBytesFromACharacterBoundary) {
  std::string tail;
  append_output_tail(tail, std::string(4000, 'a'));
  append_output_tail(tail, "bbb");
  // Appending below the cap keeps everything, here 4000 + 3 = 4003 bytes.
  EXPECT_EQ(tail.size(), 4003u);

  // 4095 single bytes then a two-byte letter: the cut falls inside the letter's first byte
  // boundary and moves forward past its continuation byte.
  tail = std::string(10, 'x');
  std::string chunk = "\xC3\xA9" + std::string(4095, 'z');
  append_output_tail(tail, chunk);
  EXPECT_LE(tail.size(), kOutputTailBytes);
  EXPECT_EQ(tail, std::string(4095, 'z'));

  tail.clear();
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "\xE1\xBB\x87";  // 3-byte letters
  // 3000 three-byte letters make 9000 bytes, well over the cap. A length that is a multiple of 3
  // and starts on a lead byte shows the cut never splits a letter.
  append_output_tail(tail, many);
  EXPECT_LE(tail.size(), kOutputTailBytes);
  EXPECT_EQ(tail.size() % 3, 0u);
  EXPECT_EQ(static_cast<unsigned char>(tail[0]), 0xE1);
}

TEST(Notification, BodyFollowsTheStoredLanguage) {
  const std::optional<std::string> file = "a [x].mp4";
  // Only the exact code en gives English, and any other value, including EN and fr, gives the
  // default text. Completed names the file, or the title without one, while failed always names
  // the title. Cancelled gives no notification.
  EXPECT_EQ(notification_body("vi", DownloadStatus::Completed, file, "T"), "Tải xong: a [x].mp4");
  EXPECT_EQ(notification_body("en", DownloadStatus::Completed, file, "T"), "Download finished: a [x].mp4");
  EXPECT_EQ(notification_body("en", DownloadStatus::Completed, std::nullopt, "T"), "Download finished: T");
  EXPECT_EQ(notification_body("EN", DownloadStatus::Failed, file, "T"), "Tải thất bại: T");
  EXPECT_EQ(notification_body("fr", DownloadStatus::Failed, file, "T"), "Tải thất bại: T");
  EXPECT_EQ(notification_body("en", DownloadStatus::Failed, file, "T"), "Download failed: T");
  EXPECT_EQ(notification_body("en", DownloadStatus::Cancelled, file, "T"), std::nullopt);
}

}  // namespace
}  // namespace marqen::downloads
