/*
 * Checks how the yt-dlp argument builders turn a job into exact argument vectors: how a selection
 * maps to format flags, full download lists, media-info lists, and the cookies path check. Each
 * expected list is compared whole, so these tests fix the order of every flag as well as its
 * presence. Download expectations are built from the fixed prefix produced by `fixed()` plus a
 * per-case tail, using inputs from `job()` whose defaults match that prefix.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "downloads/ytdlp_args.hpp"

namespace marqen::downloads {
namespace {

using Args = std::vector<std::string>;

// Flattens the given lists in order, so an expected vector can be written as the fixed prefix
// followed by separate flag groups.
Args concat(std::initializer_list<Args> parts) {
  Args out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The 23 arguments that every download run starts with (folder /dl, temp /tmp/job).
Args fixed(const std::string& folder = "/dl", const std::string& temp = "/tmp/job",
           const std::string& tmpl = "%(title)s.%(ext)s") {
  // Folder and temp are joined to their `home:` and `temp:` labels as one argument each, so paths
  // with spaces never split. The defaults equal those used by `job()`.
  return {"--encoding", "utf-8", "--no-playlist", "--retries", "3", "--fragment-retries", "5",
          "--concurrent-fragments", "5", "--http-chunk-size", "10M", "--newline", "--progress",
          "--progress-template",
          "download:download:%(progress._percent_str)s|%(progress._speed_str)s|%(progress._eta_str)s",
          "--print", "after_move:filepath:%(filepath)s", "-P", "home:" + folder, "-P", "temp:" + temp, "-o", tmpl};
}

// Sets only the URL, folder, selection, template and temp folder. ffmpeg, cookies, JS runtime,
// trim range and subtitles keep their defaults, so each case turns on just the options it tests.
DownloadArgsInput job(std::string selection) {
  DownloadArgsInput in;
  in.url = "https://example.com/watch/1";
  in.folder = "/dl";
  in.selection = std::move(selection);
  in.output_template = "%(title)s.%(ext)s";
  in.temp_folder = "/tmp/job";
  return in;
}

TEST(YtdlpArgsTest, SelectionVocabulary) {
  struct Case {
    std::string selection;
    bool preset;
    Args args;
  };
  // Presets match exactly and are case-sensitive. Anything else, including "", padded text, "Best"
  // or a string that looks like an option, is not a preset and is passed as a single argument
  // after `-f`.
  const Case cases[] = {
      {"best", true, {"-f", "bestvideo*+bestaudio/best"}},
      {"4320p", true, {"-f", "bv*+ba/b", "-S", "res:4320"}},
      {"2160p", true, {"-f", "bv*+ba/b", "-S", "res:2160"}},
      {"1440p", true, {"-f", "bv*+ba/b", "-S", "res:1440"}},
      {"1080p", true, {"-f", "bv*+ba/b", "-S", "res:1080"}},
      {"720p", true, {"-f", "bv*+ba/b", "-S", "res:720"}},
      {"480p", true, {"-f", "bv*+ba/b", "-S", "res:480"}},
      {"m4a", true, {"-f", "bestaudio[ext=m4a]/bestaudio", "-x", "--audio-format", "m4a"}},
      {"mp3-128", true, {"-x", "--audio-format", "mp3", "--audio-quality", "128K"}},
      {"mp3-320", true, {"-x", "--audio-format", "mp3", "--audio-quality", "320K"}},
      {"flac", true, {"-x", "--audio-format", "flac"}},
      // Anything else is one format id, passed unchanged.
      {"137+140", false, {"-f", "137+140"}},
      {"MP3-128", false, {"-f", "MP3-128"}},
      {"Best", false, {"-f", "Best"}},
      {"1080", false, {"-f", "1080"}},
      {" best", false, {"-f", " best"}},
      {"", false, {"-f", ""}},
      {"--exec=rm", false, {"-f", "--exec=rm"}},
  };
  for (const auto& c : cases) {
    // Streaming the selection labels any failure with the case that broke.
    EXPECT_EQ(is_preset_selection(c.selection), c.preset) << c.selection;
    EXPECT_EQ(selection_args(c.selection), c.args) << c.selection;
  }
  // Heights outside the preset list still work; for example, 360 produces `res:360` with the same
  // format string the presets use.
  EXPECT_EQ(resolution_format_args(360), (Args{"-f", "bv*+ba/b", "-S", "res:360"}));
}

TEST(YtdlpArgsTest, DownloadArgumentLists) {
  struct Case {
    std::string name;
    DownloadArgsInput input;
    Args expected;
  };
  std::vector<Case> cases;
  // Without ffmpeg, no embed flags appear, so the selection follows the fixed prefix directly,
  // then `--` and the URL close the list.
  cases.push_back({"format id alone", job("22"), concat({fixed(), {"-f", "22", "--", "https://example.com/watch/1"}})});
  {
    auto in = job("m4a");
    in.ffmpeg = "/data/ffmpeg/ffmpeg";
    // When ffmpeg is set, an audio preset gets metadata, chapter and thumbnail embedding before
    // the selection, and `--ffmpeg-location` after it.
    cases.push_back({"audio preset with ffmpeg", in,
                     concat({fixed(),
                             {"--embed-metadata", "--embed-chapters", "--embed-thumbnail", "-f",
                              "bestaudio[ext=m4a]/bestaudio", "-x", "--audio-format", "m4a", "--ffmpeg-location",
                              "/data/ffmpeg/ffmpeg", "--", "https://example.com/watch/1"}})});
  }
  for (std::string audio : {"flac", "mp3-128", "mp3-320"}) {
    auto in = job(audio);
    in.ffmpeg = "/f";
    // The expected list reuses `selection_args`, so this loop checks where the selection is
    // placed; the mapping itself is covered by SelectionVocabulary.
    Args expected = concat({fixed(), {"--embed-metadata", "--embed-chapters", "--embed-thumbnail"},
                            selection_args(audio), {"--ffmpeg-location", "/f", "--", in.url}});
    cases.push_back({audio + " with ffmpeg", in, expected});
  }
  {
    auto in = job("best");
    in.ffmpeg = "/f";
    // The video preset `best` keeps metadata and chapter embedding but gets no
    // `--embed-thumbnail`.
    cases.push_back({"best with ffmpeg: no thumbnail", in,
                     concat({fixed(), {"--embed-metadata", "--embed-chapters", "-f", "bestvideo*+bestaudio/best",
                                       "--ffmpeg-location", "/f", "--", in.url}})});
  }
  {
    auto in = job("mp3-128");
    // Even an audio preset embeds nothing when ffmpeg is absent.
    cases.push_back({"audio preset without ffmpeg: nothing embedded", in,
                     concat({fixed(), selection_args("mp3-128"), {"--", in.url}})});
  }
  {
    auto in = job("1080p");
    in.ffmpeg = "/f";
    in.trim_range = "1:30-2:05";
    in.subtitles = true;
    // Order after the embed flags: `--download-sections` with the range prefixed by `*`, keyframe
    // forcing, subtitles with fixed languages converted to srt, then the selection and ffmpeg
    // location.
    cases.push_back({"range and subtitles after the embedding group", in,
                     concat({fixed(),
                             {"--embed-metadata", "--embed-chapters", "--download-sections", "*1:30-2:05",
                              "--force-keyframes-at-cuts", "--write-subs", "--sub-langs", "vi,en,-live_chat",
                              "--convert-subs", "srt", "-f", "bv*+ba/b", "-S", "res:1080", "--ffmpeg-location", "/f",
                              "--", in.url}})});
  }
  {
    auto in = job("18");
    in.cookies_path = "/home/u/cookies.txt";
    // Cookies sit between the selection and the `--` separator.
    cases.push_back({"cookies after the selection", in,
                     concat({fixed(), {"-f", "18", "--cookies", "/home/u/cookies.txt", "--", in.url}})});
  }
  {
    auto in = job("18");
    in.js_runtime = "quickjs:/opt/marqen/qjs";
    in.cookies_path = "/c.txt";
    in.ffmpeg = "/f";
    // The JS runtime comes right after the fixed prefix, before the embed flags, and cookies come
    // before the ffmpeg location.
    cases.push_back({"QuickJS right after the fixed arguments", in,
                     concat({fixed(), {"--js-runtimes", "quickjs:/opt/marqen/qjs", "--embed-metadata",
                                       "--embed-chapters", "-f", "18", "--cookies", "/c.txt", "--ffmpeg-location",
                                       "/f", "--", in.url}})});
  }
  {
    auto in = job("18");
    in.url = "--exec=touch /tmp/pwned";
    in.folder = "/My Videos/a b";
    in.temp_folder = "/data/tmp/5f0c";
    in.output_template = "%(title).180B [%(id)s].%(ext)s";
    // A folder or template containing spaces stays one argument. A URL starting with dashes is
    // still placed after `--`, so yt-dlp reads it as a URL, not as an option.
    cases.push_back({"texts stay single arguments; a link that looks like an option comes after --", in,
                     concat({fixed("/My Videos/a b", "/data/tmp/5f0c", "%(title).180B [%(id)s].%(ext)s"),
                             {"-f", "18", "--", "--exec=touch /tmp/pwned"}})});
  }
  // Any reordering, extra flag or missing flag fails, because whole vectors are compared.
  for (const auto& c : cases) EXPECT_EQ(download_args(c.input), c.expected) << c.name;
}

TEST(YtdlpArgsTest, MediaInfoArgumentLists) {
  struct Case {
    std::string url;
    bool collection;
    std::optional<std::string> cookies, js;
    Args expected;
  };
  // A collection swaps `--no-playlist` for `--flat-playlist`. Cookies then JS runtimes go before
  // `--`, and the URL is passed untrimmed, spaces and leading dash included.
  const Case cases[] = {
      {"https://a/v", false, {}, {}, {"--dump-single-json", "--no-warnings", "--encoding", "utf-8", "--no-playlist", "--", "https://a/v"}},
      {"https://a/l", true, {}, {}, {"--dump-single-json", "--no-warnings", "--encoding", "utf-8", "--flat-playlist", "--", "https://a/l"}},
      {" https://a/v ", false, "/c.txt", "quickjs:/q",
       {"--dump-single-json", "--no-warnings", "--encoding", "utf-8", "--no-playlist", "--cookies", "/c.txt",
        "--js-runtimes", "quickjs:/q", "--", " https://a/v "}},
      {"-https://a", false, {}, {}, {"--dump-single-json", "--no-warnings", "--encoding", "utf-8", "--no-playlist", "--", "-https://a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(media_info_args(c.url, c.collection, c.cookies, c.js), c.expected) << c.url;
}

TEST(YtdlpArgsTest, CookiesPathIsTrimmedAndCheckedOnlyWhenNotBlank) {
  std::vector<std::string> checked;
  // Both checkers record every path they receive, so the test can tell whether the checker ran and
  // what text it saw.
  auto accept = [&](std::string_view p) -> Status {
    checked.emplace_back(p);
    return {};
  };
  auto refuse = [&](std::string_view p) -> Status {
    checked.emplace_back(p);
    return std::unexpected(AppError::cookies("bad"));
  };
  // Empty input yields no path and never calls the checker.
  EXPECT_EQ(checked_cookies_path("", accept).value(), std::nullopt);
  // The test expects this mix of spaces, a tab and escaped bytes to count as blank.
  EXPECT_EQ(checked_cookies_path(" \t\xe3\x80\x80 ", accept).value(), std::nullopt);
  EXPECT_TRUE(checked.empty());
  // Leading and trailing whitespace is trimmed before the check, and the checker sees only the
  // trimmed path.
  EXPECT_EQ(checked_cookies_path("  /home/u/c.txt \n", accept).value(), "/home/u/c.txt");
  EXPECT_EQ(checked, (std::vector<std::string>{"/home/u/c.txt"}));
  // The checker's error is returned unchanged instead of a path.
  auto refused = checked_cookies_path("/x", refuse);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), AppError::cookies("bad"));
}

}  // namespace
}  // namespace marqen::downloads
