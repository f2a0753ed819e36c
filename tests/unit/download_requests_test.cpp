// Reading the page's download records, and the small rules of retry and batch.
#include <gtest/gtest.h>

#include "downloads/download_commands.hpp"
#include "downloads/requests.hpp"

namespace marqen::downloads {
namespace {

// A request is an object with named fields or a positional array. Unknown keys such as extra are
// ignored, an explicit null thumbnail reads as absent, and missing optional fields give no size,
// no trim and subtitles false.
TEST(DownloadRequestReader, ObjectsArraysAndTypeErrors) {
  auto full = read_download_request(Json::parse(
      R"({"url":"https://a.test/v","title":"T","thumbnail":null,"selection":"720p","size":5,"trim_start":"1:30",
          "trim_end":"2:05","subtitles":true,"extra":[1,2]})"));
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_EQ(full->size, 5);
  EXPECT_EQ(full->thumbnail, std::nullopt);
  EXPECT_EQ(full->trim_start, "1:30");
  EXPECT_TRUE(full->subtitles);

  auto positional = read_download_request(Json::parse(R"(["https://a.test/v","T","https://i.test/t.jpg","b"])"));
  ASSERT_TRUE(positional.has_value()) << positional.error();
  EXPECT_EQ(positional->selection, "b");
  EXPECT_EQ(positional->thumbnail, "https://i.test/t.jpg");
  EXPECT_FALSE(positional->subtitles);
  EXPECT_EQ(positional->size, std::nullopt);

  // Refused: a non-string url, a fractional size, a size one past the signed 64-bit maximum,
  // subtitles given as a string, a missing title, a positional array of nine elements and a bare
  // string.
  const char* refused[] = {
      R"({"url":5,"title":"T","selection":"b"})",
      R"({"url":"u","title":"T","selection":"b","size":1.5})",
      R"({"url":"u","title":"T","selection":"b","size":9223372036854775808})",
      R"({"url":"u","title":"T","selection":"b","subtitles":"true"})",
      R"({"url":"u","selection":"b"})",
      R"(["u","T",null,"b",null,null,null,false,"one too many"])",
      R"("u")",
  };
  for (const char* text : refused) EXPECT_FALSE(read_download_request(Json::parse(text)).has_value()) << text;
  // A negative size still passes the reader, so no range is checked at this step.
  EXPECT_EQ(read_download_request(Json::parse(R"({"url":"u","title":"T","selection":"b","size":-3})"))->size, -3);
}

TEST(BatchRequestReader, ItemsSelectionAndFolder) {
  // Items may mix objects and positional arrays, and a request without folder reads folder as
  // absent.
  auto r = read_batch_request(Json::parse(
      R"({"items":[{"url":"https://a.test/1","title":"A"},["https://a.test/2","B","https://i.test/b.jpg"]],"selection":"m4a"})"));
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->items.size(), 2u);
  EXPECT_EQ(r->items[1].thumbnail, "https://i.test/b.jpg");
  EXPECT_EQ(r->folder, std::nullopt);

  // The one reader of collection records: objects, or arrays that hold all three fields.
  auto items = read_collection_items(Json::parse(
      R"([{"url":"u1","title":"a"},{"url":"u2","title":"b","thumbnail":null,"extra":1},{"url":"u3","title":"c","thumbnail":"t"},["u4","d",null],["u5","e","t5"]])"));
  ASSERT_TRUE(items.has_value()) << items.error();
  // Array items need exactly three elements, with null allowed for the thumbnail, and an empty
  // array reads as no items without an error.
  EXPECT_EQ(*items, (std::vector<CollectionItem>{
                        {"u1", "a", {}}, {"u2", "b", {}}, {"u3", "c", "t"}, {"u4", "d", {}}, {"u5", "e", "t5"}}));
  EXPECT_TRUE(read_collection_items(Json::array()).value().empty());

  struct Case {
    std::string request, error;
  };
  // Error texts are compared exactly: a null url counts as missing, arrays of two or four elements
  // report their length, a number or null item names the expected struct, and items given as an
  // object or a string must be a sequence.
  const std::vector<Case> refused = {
      {R"({"items":[{"url":"u"}],"selection":"b"})", "missing field `title`"},
      {R"({"items":[{"title":"t"}],"selection":"b"})", "missing field `url`"},
      {R"({"items":[{"url":null,"title":"t"}],"selection":"b"})", "missing field `url`"},
      {R"({"items":[{"url":1,"title":"t"}],"selection":"b"})", "invalid type: integer `1`, expected a string"},
      {R"({"items":[{"url":"u","title":"t","thumbnail":2}],"selection":"b"})",
       "invalid type: integer `2`, expected a string"},
      {R"({"items":[["u","t"]],"selection":"b"})", "invalid length 2, expected struct CollectionItem with 3 elements"},
      {R"({"items":[["u","t",null,1]],"selection":"b"})",
       "invalid length 4, expected struct CollectionItem with 3 elements"},
      {R"({"items":[5],"selection":"b"})", "invalid type: integer `5`, expected struct CollectionItem"},
      {R"({"items":[{"url":"u","title":"t"},null],"selection":"b"})", "invalid type: null, expected struct CollectionItem"},
      {R"({"items":{"url":"u","title":"t"},"selection":"b"})", "invalid type: map, expected a sequence"},
      {R"({"items":"x","selection":"b"})", "invalid type: string \"x\", expected a sequence"},
      {R"({"selection":"b"})", "missing field `items`"},
      {R"({"items":[],"selection":"b","folder":3})", "invalid type: integer `3`, expected a string"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.request);
    auto read = read_batch_request(Json::parse(c.request));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.error);
  }
}

TEST(BatchRules, RejectCodesFolderAndReply) {
  // reject_error_code keeps a job error's text before its first colon, or the whole text when
  // there is none; invalid-URL errors give INVALID_URL, and other kinds such as database errors
  // give GENERIC.
  EXPECT_EQ(reject_error_code(AppError::invalid_url()), "INVALID_URL");
  EXPECT_EQ(reject_error_code(AppError::job("DUPLICATE_ACTIVE")), "DUPLICATE_ACTIVE");
  EXPECT_EQ(reject_error_code(AppError::job("DISK_FULL: No such file or directory (os error 2)")), "DISK_FULL");
  EXPECT_EQ(reject_error_code(AppError::job("SOME_CODE: detail")), "SOME_CODE");
  EXPECT_EQ(reject_error_code(AppError::job("PLAIN")), "PLAIN");
  EXPECT_EQ(reject_error_code(AppError::database("disk I/O error")), "GENERIC");

  EXPECT_EQ(non_blank_folder(std::nullopt), std::nullopt);
  // Folders made only of whitespace, including Unicode spaces, count as absent, while any other
  // folder is kept with its surrounding spaces untouched.
  EXPECT_EQ(non_blank_folder(std::string(" \t\n")), std::nullopt);
  EXPECT_EQ(non_blank_folder(std::string("\xE3\x80\x80")), std::nullopt);  // ideographic space
  EXPECT_EQ(non_blank_folder(std::string("  /srv/media ")), "  /srv/media ");

  // Field names are snake_case, and an empty failure list is written as an empty array.
  EXPECT_EQ(write_batch_result({"b", {"1", "2"}, {}}), R"({"batch_id":"b","item_ids":["1","2"],"failed_ids":[]})");
  // Only a missing selection becomes best; an empty string is kept as given.
  EXPECT_EQ(selection_or_best(std::nullopt), "best");
  EXPECT_EQ(selection_or_best(std::string()), "");
}

}  // namespace
}  // namespace marqen::downloads
