/*
 * Turns one DownloadProgress into the compact JSON text of its event, where each absent optional
 * becomes either a null value or a missing key, depending on the field.
 */
#include "downloads/progress.hpp"

#include <cmath>

#include "util/json.hpp"

namespace marqen::downloads {
namespace {

Json text_or_null(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

std::string write_download_progress(const DownloadProgress& p) {
  Json j = Json::object();
  j["id"] = p.id;
  // A NaN or infinite percent becomes null, since JSON has no number form for those values.
  j["percent"] = std::isfinite(p.percent) ? Json(p.percent) : Json(nullptr);
  j["status"] = p.status;
  j["speed"] = text_or_null(p.speed);
  j["eta"] = text_or_null(p.eta);
  j["file_name"] = text_or_null(p.file_name);
  j["path"] = text_or_null(p.path);
  if (p.error_code) j["error_code"] = *p.error_code;
  if (p.title) j["title"] = *p.title;
  if (p.thumbnail) j["thumbnail"] = *p.thumbnail;
  return dump_json(j);
}

}  // namespace marqen::downloads
