/*
 * Checks how yt-dlp's JSON output is read into a video description. parse_video_info turns a
 * single-item document into a title, optional thumbnail and duration, an extractor and a list of
 * formats. parse_collection turns a playlist or feed into items, each with a link, a title and a
 * thumbnail. Recorded documents are checked field by field and through dump_json of
 * video_info_json or video_format_json, which fixes the key order and writes absent values as
 * null. Table-driven cases then pin the defaults, which key wins over another, the positional
 * array form, and the Parse error text each malformed input must produce.
 */
#include <gtest/gtest.h>

#include <string>

#include "downloads/ytdlp_metadata.hpp"
#include "support/media.hpp"
#include "util/path_text.hpp"

namespace marqen::downloads {
namespace {

// Reads a recorded document from the source tree's fixture folder; an empty read is reported as a
// non-fatal failure naming the file, so the later parse failure is not the only clue.
std::string fixture(const std::string& name) {
  const auto text = testing::read_file_bytes(path_from_utf8(std::string(MARQEN_SOURCE_DIR) + "/tests/fixtures/ytdlp/" + name));
  EXPECT_FALSE(text.empty()) << name;
  return text;
}

// Builds an expected format with only its three text fields set; every optional field keeps
// VideoFormat's default, so each case states just what differs.
VideoFormat format(std::string id, std::string label, std::string ext) {
  VideoFormat f;
  f.format_id = std::move(id);
  f.label = std::move(label);
  f.ext = std::move(ext);
  return f;
}

// ---- Real output of Debian's yt-dlp 2023.03.04 against a local server ----

TEST(YtdlpMetadataTest, DirectMediaFile) {
  auto info = parse_video_info(fixture("single_direct_file.json"));
  ASSERT_TRUE(info.has_value()) << app_error_message(info.error());
  EXPECT_EQ(info->title, "clip");
  EXPECT_EQ(info->extractor, "generic");
  EXPECT_EQ(info->thumbnail, std::nullopt);
  EXPECT_EQ(info->duration, std::nullopt);
  ASSERT_EQ(info->formats.size(), 1u);
  // The label comes out as the format_id, the fallback used when neither format_note nor
  // resolution names the format (see FormatFields).
  EXPECT_EQ(info->formats[0], format("mp4", "mp4", "mp4"));  // vcodec null, no acodec
  EXPECT_FALSE(info->is_collection);
  EXPECT_TRUE(info->items.empty());
  // Every key is written, absent optionals as null, in a fixed order: title, thumbnail, duration,
  // extractor, formats, is_collection, items.
  EXPECT_EQ(dump_json(video_info_json(*info)),
            R"({"title":"clip","thumbnail":null,"duration":null,"extractor":"generic","formats":[{"format_id":"mp4",)"
            R"("label":"mp4","ext":"mp4","size":null,"fps":null,"vcodec":null,"acodec":null,"has_audio":null,)"
            R"("abr":null}],"is_collection":false,"items":[]})");
}

TEST(YtdlpMetadataTest, HtmlPageWithAVideo) {
  auto info = parse_video_info(fixture("single_html5_page.json"));
  ASSERT_TRUE(info.has_value()) << app_error_message(info.error());
  EXPECT_EQ(info->title, "A test clip (1)");
  EXPECT_EQ(info->extractor, "html5");
  EXPECT_EQ(info->thumbnail, "http://127.0.0.1:18431/thumb.jpg");
  // Formats keep the order yt-dlp listed them in, and with no note or resolution each label is its
  // format_id.
  EXPECT_EQ(info->formats, (std::vector<VideoFormat>{format("0", "0", "webm"), format("1", "1", "mp4")}));
}

TEST(YtdlpMetadataTest, StreamingManifestWithRichFormats) {
  auto info = parse_video_info(fixture("single_hls_master.json"));
  ASSERT_TRUE(info.has_value()) << app_error_message(info.error());
  EXPECT_EQ(info->title, "master");
  ASSERT_EQ(info->formats.size(), 3u);

  auto audio = format("aud-English", "English", "mp4");  // format_note before resolution
  audio.vcodec = "none";
  auto small = format("150", "160x120", "mp4");  // resolution when there is no note
  small.fps = 12.5;
  small.vcodec = "avc1.42c00b";
  small.acodec = "none";
  // has_audio is derived from acodec: the text "none" gives false and any other text gives true.
  small.has_audio = false;
  auto large = format("300", "320x240", "mp4");
  large.fps = 25.0;
  large.vcodec = "avc1.42c00d";
  large.acodec = "mp4a.40.2";
  large.has_audio = true;
  // An abr of zero is kept as a value, not treated as absent, and is written as 0.0 below.
  large.abr = 0.0;
  EXPECT_EQ(info->formats, (std::vector<VideoFormat>{audio, small, large}));
  // fps and abr are written as JSON floats even when whole, as 25.0 and 0.0 show.
  EXPECT_EQ(dump_json(video_format_json(large)),
            R"({"format_id":"300","label":"320x240","ext":"mp4","size":null,"fps":25.0,"vcodec":"avc1.42c00d",)"
            R"("acodec":"mp4a.40.2","has_audio":true,"abr":0.0})");
}

TEST(YtdlpMetadataTest, CollectionOfAPageWithSeveralVideos) {
  // The collection reader leaves formats and duration empty whatever the entries carry.
  auto info = parse_collection(fixture("collection_html_page.json"));
  ASSERT_TRUE(info.has_value()) << app_error_message(info.error());
  EXPECT_EQ(info->title, "Two clips");
  EXPECT_EQ(info->extractor, "generic");
  EXPECT_TRUE(info->is_collection);
  EXPECT_TRUE(info->formats.empty());
  EXPECT_EQ(info->duration, std::nullopt);
  // These entries carry the page as their "webpage_url", which wins over their "url".
  EXPECT_EQ(info->items, (std::vector<CollectionItem>{{"http://127.0.0.1:18431/multi.html", "Two clips (1)", {}},
                                                      {"http://127.0.0.1:18431/multi.html", "Two clips (2)", {}}}));
}

TEST(YtdlpMetadataTest, CollectionOfAFeed) {
  auto info = parse_collection(fixture("collection_rss_feed.json"));
  ASSERT_TRUE(info.has_value()) << app_error_message(info.error());
  EXPECT_EQ(info->title, "Local feed");
  EXPECT_TRUE(info->is_collection);
  // These entries have no webpage_url key, so their own url is taken, in feed order.
  EXPECT_EQ(info->items, (std::vector<CollectionItem>{{"http://127.0.0.1:18431/clip.mp4", "First clip", {}},
                                                      {"http://127.0.0.1:18431/clip.webm", "Second clip", {}},
                                                      {"http://127.0.0.1:18431/page.html", "Third clip", {}}}));
  // Each item is written as url, title, thumbnail, with an absent thumbnail as null.
  EXPECT_EQ(dump_json(video_info_json(*info)),
            R"({"title":"Local feed","thumbnail":null,"duration":null,"extractor":"generic","formats":[],)"
            R"("is_collection":true,"items":[{"url":"http://127.0.0.1:18431/clip.mp4","title":"First clip",)"
            R"("thumbnail":null},{"url":"http://127.0.0.1:18431/clip.webm","title":"Second clip","thumbnail":null},)"
            R"({"url":"http://127.0.0.1:18431/page.html","title":"Third clip","thumbnail":null}]})");
}

// ---- The single-item reader's rules ----

TEST(YtdlpMetadataTest, FormatFields) {
  struct Case {
    std::string format_json;
    VideoFormat expected;
  };
  // Starts from the bare format f/f/mp4 and applies one change, so each case shows only what its
  // JSON adds.
  auto with = [](auto change) {
    VideoFormat f = format("f", "f", "mp4");
    change(f);
    return f;
  };
  // filesize wins over filesize_approx, which is used only when filesize is null or missing, and
  // any int64 value, negative or INT64_MAX, is kept as is. Only the exact text "none" means no
  // audio; "None" and "" count as audio, and a null acodec sets neither field. The label is
  // format_note whenever that key holds text, even empty, else resolution, else format_id. Keys
  // the reader does not take, such as url and unknown here, are skipped whatever their type.
  const Case cases[] = {
      {R"({"format_id":"f","ext":"mp4"})", format("f", "f", "mp4")},
      {R"({"format_id":"f","ext":"mp4","filesize":null,"filesize_approx":1048576})", with([](auto& f) { f.size = 1048576; })},
      {R"({"format_id":"f","ext":"mp4","filesize":5,"filesize_approx":1048576})", with([](auto& f) { f.size = 5; })},
      {R"({"format_id":"f","ext":"mp4","filesize":9223372036854775807})", with([](auto& f) { f.size = INT64_MAX; })},
      {R"({"format_id":"f","ext":"mp4","filesize":-3})", with([](auto& f) { f.size = -3; })},
      {R"({"format_id":"f","ext":"mp4","acodec":"none"})", with([](auto& f) { f.acodec = "none"; f.has_audio = false; })},
      {R"({"format_id":"f","ext":"mp4","acodec":"opus"})", with([](auto& f) { f.acodec = "opus"; f.has_audio = true; })},
      {R"({"format_id":"f","ext":"mp4","acodec":"None"})", with([](auto& f) { f.acodec = "None"; f.has_audio = true; })},
      {R"({"format_id":"f","ext":"mp4","acodec":""})", with([](auto& f) { f.acodec = ""; f.has_audio = true; })},
      {R"({"format_id":"f","ext":"mp4","acodec":null})", format("f", "f", "mp4")},
      {R"({"format_id":"f","ext":"mp4","resolution":"1920x1080"})", with([](auto& f) { f.label = "1920x1080"; })},
      {R"({"format_id":"f","ext":"mp4","resolution":"1920x1080","format_note":"1080p"})", with([](auto& f) { f.label = "1080p"; })},
      {R"({"format_id":"f","ext":"mp4","resolution":"1920x1080","format_note":""})", with([](auto& f) { f.label = ""; })},
      {R"({"format_id":"f","ext":"mp4","resolution":"1x1","format_note":null})", with([](auto& f) { f.label = "1x1"; })},
      {R"({"format_id":"f","ext":"mp4","fps":30,"abr":128})", with([](auto& f) { f.fps = 30; f.abr = 128; })},
      {R"({"format_id":"f","ext":"mp4","fps":29.97,"abr":1.5e2})", with([](auto& f) { f.fps = 29.97; f.abr = 150; })},
      {R"({"format_id":"f","ext":"mp4","vcodec":"vp9","unknown":{"deep":[1,2]},"url":5})", with([](auto& f) { f.vcodec = "vp9"; })},
      // The positional form: all ten fields in declared order.
      {R"(["f","mp4","640x360",null,null,7,null,"h264","aac",null])",
       with([](auto& f) { f.label = "640x360"; f.size = 7; f.vcodec = "h264"; f.acodec = "aac"; f.has_audio = true; })},
  };
  for (const auto& c : cases) {
    // Each format is wrapped in a minimal document, so the title is the only other field read.
    auto info = parse_video_info(R"({"title":"t","formats":[)" + c.format_json + "]}");
    ASSERT_TRUE(info.has_value()) << c.format_json << ": " << app_error_message(info.error());
    ASSERT_EQ(info->formats.size(), 1u) << c.format_json;
    EXPECT_EQ(info->formats[0], c.expected) << c.format_json;
  }
}

TEST(YtdlpMetadataTest, DocumentFields) {
  struct Case {
    std::string json;
    std::optional<std::int64_t> duration;
    std::string extractor;
    std::size_t formats;
  };
  // duration is truncated toward zero (212.9 gives 212, -1.5 gives -1) and clamped at INT64_MAX
  // when too large, as 1e300 and 2^64-1 show. A missing or null extractor reads as "website", and
  // whitespace around the document is accepted.
  const Case cases[] = {
      {R"({"title":"t","duration":212.9})", 212, "website", 0},
      {R"({"title":"t","duration":59.999})", 59, "website", 0},
      {R"({"title":"t","duration":0.5})", 0, "website", 0},
      {R"({"title":"t","duration":-1.5})", -1, "website", 0},
      {R"({"title":"t","duration":1e300})", INT64_MAX, "website", 0},
      {R"({"title":"t","duration":18446744073709551615})", INT64_MAX, "website", 0},
      {R"({"title":"t","duration":42})", 42, "website", 0},
      {R"({"title":"t","duration":null,"extractor":null})", std::nullopt, "website", 0},
      {R"({"title":"t","extractor":"youtube"})", std::nullopt, "youtube", 0},
      {R"({"title":"t","formats":[]})", std::nullopt, "website", 0},
      // A format without ext is dropped; the others keep yt-dlp's order.
      {R"({"title":"t","formats":[{"format_id":"a"},{"format_id":"b","ext":"m4a"},{"format_id":"c","ext":null}]})",
       std::nullopt, "website", 1},
      {"  \n{\"title\":\"t\"}\n\n", std::nullopt, "website", 0},
      // The positional form: title, thumbnail, duration, extractor, then formats (may be left out).
      {R"(["t",null,3.7,"x"])", 3, "x", 0},
      {R"(["t",null,null,null,[{"format_id":"a","ext":"mp4"}]])", std::nullopt, "website", 1},
  };
  // The title is always "t", so only duration, extractor and the number of formats vary.
  for (const auto& c : cases) {
    auto info = parse_video_info(c.json);
    ASSERT_TRUE(info.has_value()) << c.json << ": " << app_error_message(info.error());
    EXPECT_EQ(info->title, "t");
    EXPECT_EQ(info->duration, c.duration) << c.json;
    EXPECT_EQ(info->extractor, c.extractor) << c.json;
    EXPECT_EQ(info->formats.size(), c.formats) << c.json;
  }
}

TEST(YtdlpMetadataTest, MalformedSingleItemDocumentsFail) {
  struct Case {
    std::string json;
    std::string message_part;  // what the Parse text must mention
  };
  // Every failure has the Parse kind, and its text names the offending field, with formats given
  // by index as formats[0]. filesize must be a whole number within int64, so 12.5, 1e3 and a value
  // one past INT64_MAX are refused, unlike duration, which clamps. A positional array must hold
  // four or five elements. Empty, unfinished, trailing or concatenated documents fail as parse
  // errors, as do top-level values that are not an object or array.
  const Case cases[] = {
      {"", "parse error"},
      {"   ", "parse error"},
      {"null", "invalid type: null"},
      {"\"text\"", "invalid type"},
      {"42", "invalid type"},
      {"{\"title\":\"t\"", "parse error"},
      {"{\"title\":\"t\"} trailing", "parse error"},
      {"{\"title\":\"t\"}{}", "parse error"},
      {"{}", "missing field `title`"},
      {"{\"title\":null}", "title"},
      {"{\"title\":5}", "title"},
      {"{\"title\":\"t\",\"formats\":null}", "formats"},
      {"{\"title\":\"t\",\"formats\":{}}", "formats"},
      {"{\"title\":\"t\",\"formats\":[{\"ext\":\"mp4\"}]}", "missing field `formats[0].format_id`"},
      {"{\"title\":\"t\",\"formats\":[{\"format_id\":\"a\",\"ext\":\"mp4\",\"filesize\":12.5}]}", "filesize"},
      {"{\"title\":\"t\",\"formats\":[{\"format_id\":\"a\",\"ext\":\"mp4\",\"filesize\":1e3}]}", "filesize"},
      {"{\"title\":\"t\",\"formats\":[{\"format_id\":\"a\",\"ext\":\"mp4\",\"filesize\":9223372036854775808}]}", "filesize"},
      {"{\"title\":\"t\",\"formats\":[{\"format_id\":\"a\",\"ext\":\"mp4\",\"filesize_approx\":\"12\"}]}", "filesize_approx"},
      {"{\"title\":\"t\",\"formats\":[{\"format_id\":\"a\",\"ext\":\"mp4\",\"fps\":\"30\"}]}", "fps"},
      {"{\"title\":\"t\",\"formats\":[{\"format_id\":\"a\",\"ext\":{}}]}", "ext"},
      {"{\"title\":\"t\",\"formats\":[{\"format_id\":7,\"ext\":\"mp4\"}]}", "format_id"},
      {"{\"title\":\"t\",\"formats\":[5]}", "formats[0]"},
      {"{\"title\":\"t\",\"duration\":\"60\"}", "duration"},
      {"{\"title\":\"t\",\"thumbnail\":[]}", "thumbnail"},
      {"{\"title\":\"t\",\"extractor\":true}", "extractor"},
      // A format that is dropped for want of ext is still read whole.
      {"{\"title\":\"t\",\"formats\":[{\"format_id\":\"a\",\"abr\":\"x\"}]}", "abr"},
      {"[\"t\",null,null]", "invalid length 3"},
      {"[\"t\",null,null,null,[],1]", "invalid length 6"},
      {"{\"title\":\"\xff\"}", "parse error"},
  };
  for (const auto& c : cases) {
    auto info = parse_video_info(c.json);
    ASSERT_FALSE(info.has_value()) << c.json;
    EXPECT_EQ(info.error().kind, AppError::Kind::Parse) << c.json;
    // Only a fragment of the message is checked, so the wording around it can change without
    // breaking the test.
    EXPECT_NE(info.error().text.find(c.message_part), std::string::npos) << c.json << " -> " << info.error().text;
  }
}

// ---- The collection reader's rules ----

TEST(YtdlpMetadataTest, CollectionShapes) {
  struct Case {
    std::string json;
    std::string title;
    std::string extractor;
    std::vector<CollectionItem> items;
    bool is_collection;
  };
  // The title is the document's, else the first entry's, else "Collection", and the extractor
  // defaults to "collection". An item's link is webpage_url whenever that key exists, else url,
  // and an entry whose chosen link is not text, or that is not an object, is dropped. An item
  // without a text title is named "Video". is_collection needs at least two kept items. A non-list
  // entries value and documents that are not objects or arrays give no items rather than an error.
  const Case cases[] = {
      {R"({"title":"L","extractor":"x","entries":[{"url":"u1","title":"a","thumbnail":"t1"},{"url":"u2"}]})", "L", "x",
       {{"u1", "a", "t1"}, {"u2", "Video", {}}}, true},
      // One item is not a collection.
      {R"({"entries":[{"url":"u1","title":"only"}]})", "only", "collection", {{"u1", "only", {}}}, false},
      {R"({"title":"Empty","entries":[]})", "Empty", "collection", {}, false},
      // The document itself may be the list of entries.
      {R"([{"url":"u1","title":"first"},{"webpage_url":"w2","url":"u2"}])", "first", "collection",
       {{"u1", "first", {}}, {"w2", "Video", {}}}, true},
      {R"([])", "Collection", "collection", {}, false},
      // webpage_url decides as soon as the key exists; a null one skips the entry, and its title
      // still names the collection.
      {R"({"entries":[{"webpage_url":null,"url":"u0","title":"Chan"},{"url":"u1"},{"url":"u2"}]})", "Chan", "collection",
       {{"u1", "Video", {}}, {"u2", "Video", {}}}, true},
      {R"({"entries":[{"webpage_url":5,"url":"u0"},{"url":7},{"title":"no link"},"x",null,{"url":""},{"url":"u3"}]})",
       "Collection", "collection", {{"", "Video", {}}, {"u3", "Video", {}}}, true},
      // Non-text values count as absent.
      {R"({"title":5,"extractor":[],"entries":[{"url":"u1","title":9,"thumbnail":{}},{"url":"u2","thumbnail":"t"}]})",
       "Collection", "collection", {{"u1", "Video", {}}, {"u2", "Video", "t"}}, true},
      {R"({"title":"T","entries":{"url":"u"}})", "T", "collection", {}, false},
      {R"("just text")", "Collection", "collection", {}, false},
      {R"(42)", "Collection", "collection", {}, false},
      {R"(null)", "Collection", "collection", {}, false},
      {R"({"entries":null,"extractor":"e"})", "Collection", "e", {}, false},
  };
  for (const auto& c : cases) {
    auto info = parse_collection(c.json);
    ASSERT_TRUE(info.has_value()) << c.json << ": " << app_error_message(info.error());
    EXPECT_EQ(info->title, c.title) << c.json;
    EXPECT_EQ(info->extractor, c.extractor) << c.json;
    EXPECT_EQ(info->items, c.items) << c.json;
    EXPECT_EQ(info->is_collection, c.is_collection) << c.json;
    // The collection's thumbnail is that of its first kept item, and none when no item is kept.
    EXPECT_EQ(info->thumbnail, c.items.empty() ? std::nullopt : c.items[0].thumbnail) << c.json;
    EXPECT_TRUE(info->formats.empty());
    EXPECT_EQ(info->duration, std::nullopt);
  }
}

TEST(YtdlpMetadataTest, LargeFlatPlaylist) {
  // 40 entries, 2 of them without any link key: 38 items in order.
  Json doc = {{"title", "Big"}, {"entries", Json::array()}};
  for (int i = 0; i < 40; ++i) {
    Json e = {{"title", "v" + std::to_string(i)}};
    // Entries 7 and 30 get no url, so each later item shifts down: item 7 is entry v8, and the
    // last item, index 37, is entry 39.
    if (i != 7 && i != 30) e["url"] = "https://example.com/" + std::to_string(i);
    doc["entries"].push_back(e);
  }
  auto info = parse_collection(dump_json(doc));
  ASSERT_TRUE(info.has_value());
  ASSERT_EQ(info->items.size(), 38u);
  EXPECT_TRUE(info->is_collection);
  EXPECT_EQ(info->items[7].title, "v8");
  EXPECT_EQ(info->items[37].url, "https://example.com/39");
}

TEST(YtdlpMetadataTest, MalformedCollectionDocumentsFail) {
  // The collection reader accepts any well-formed JSON value, so only broken syntax fails here:
  // empty or unfinished text, trailing content, or a misspelled literal.
  for (std::string json : {"", "{", "{\"entries\":[}", "[] []", "{} x", "nul"}) {
    auto info = parse_collection(json);
    ASSERT_FALSE(info.has_value()) << json;
    EXPECT_EQ(info.error().kind, AppError::Kind::Parse) << json;
    EXPECT_FALSE(info.error().text.empty());
  }
}

TEST(YtdlpMetadataTest, NonFiniteNumbersAreWrittenAsNull) {
  VideoFormat f = format("a", "a", "mp4");
  f.fps = std::numeric_limits<double>::infinity();
  f.abr = std::numeric_limits<double>::quiet_NaN();
  // Infinite and NaN numbers are written as null, since JSON has no way to spell them.
  const Json j = video_format_json(f);
  EXPECT_TRUE(j["fps"].is_null());
  EXPECT_TRUE(j["abr"].is_null());
}

}  // namespace
}  // namespace marqen::downloads
