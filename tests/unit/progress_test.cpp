/*
 * Checks that write_download_progress turns a DownloadProgress record into JSON text with a fixed
 * key order, by comparing each record in a table with the exact text it must give.
 */
#include <gtest/gtest.h>

#include <limits>

#include "downloads/progress.hpp"

namespace marqen::downloads {
namespace {

TEST(DownloadProgressTest, KeyOrderAndNullRules) {
  struct Case {
    DownloadProgress progress;
    std::string json;
  };
  // Keys id through path always appear, with speed, eta, file_name and path printed as null when
  // unset, while title, thumbnail and error_code appear only when set. Whole percents print with
  // one decimal, as 100 gives 100.0; a NaN or infinite percent prints null. The lone byte 0xFF in
  // a title comes out as the UTF-8 replacement character.
  const std::vector<Case> cases = {
      {{.id = "j", .percent = 45.2, .status = "downloading", .speed = "2.10MiB/s", .eta = "00:15", .title = "T"},
       R"({"id":"j","percent":45.2,"status":"downloading","speed":"2.10MiB/s","eta":"00:15","file_name":null,"path":null,"title":"T"})"},
      {{.id = "j", .percent = 100, .status = "completed", .file_name = "a.mp4", .path = "/d/a.mp4",
        .title = "T", .thumbnail = "https://t/x.jpg"},
       R"({"id":"j","percent":100.0,"status":"completed","speed":null,"eta":null,"file_name":"a.mp4","path":"/d/a.mp4","title":"T","thumbnail":"https://t/x.jpg"})"},
      {{.id = "j", .percent = 0, .status = "failed", .error_code = "NETWORK"},
       R"({"id":"j","percent":0.0,"status":"failed","speed":null,"eta":null,"file_name":null,"path":null,"error_code":"NETWORK"})"},
      {{.id = "j", .percent = std::numeric_limits<double>::quiet_NaN(), .status = "downloading"},
       R"({"id":"j","percent":null,"status":"downloading","speed":null,"eta":null,"file_name":null,"path":null})"},
      {{.id = "j", .percent = std::numeric_limits<double>::infinity(), .status = "downloading"},
       R"({"id":"j","percent":null,"status":"downloading","speed":null,"eta":null,"file_name":null,"path":null})"},
      {{.id = "j", .percent = 1, .status = "queued", .title = "bad \xff"},
       "{\"id\":\"j\",\"percent\":1.0,\"status\":\"queued\",\"speed\":null,\"eta\":null,\"file_name\":null,\"path\":null,"
       "\"title\":\"bad \xef\xbf\xbd\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_download_progress(c.progress), c.json);
}

}  // namespace
}  // namespace marqen::downloads
