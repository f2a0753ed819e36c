#pragma once
// Reading yt-dlp's JSON description of a link into the program's media information, and the
// JSON form of that information as the page receives it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "util/json.hpp"

namespace marqen::downloads {

struct VideoFormat {
  std::string format_id;
  std::string label;
  std::string ext;
  std::optional<std::int64_t> size;
  std::optional<double> fps;
  std::optional<std::string> vcodec;
  std::optional<std::string> acodec;
  std::optional<bool> has_audio;
  std::optional<double> abr;
  bool operator==(const VideoFormat&) const = default;
};

struct CollectionItem {
  std::string url;
  std::string title;
  std::optional<std::string> thumbnail;
  bool operator==(const CollectionItem&) const = default;
};

struct VideoInfo {
  std::string title;
  std::optional<std::string> thumbnail;
  std::optional<std::int64_t> duration;  // whole seconds
  std::string extractor;
  std::vector<VideoFormat> formats;
  bool is_collection = false;
  std::vector<CollectionItem> items;
  bool operator==(const VideoInfo&) const = default;
};

// One object per record, keys in declared order, every key written (absent values as null,
// non-finite numbers as null).
Json video_format_json(const VideoFormat& format);
Json collection_item_json(const CollectionItem& item);
Json video_info_json(const VideoInfo& info);

// yt-dlp's standard output of a single-item run ("--no-playlist"): exactly one JSON document.
Result<VideoInfo> parse_video_info(std::string_view stdout_bytes);
// yt-dlp's standard output of a collection run ("--flat-playlist"): any JSON document.
Result<VideoInfo> parse_collection(std::string_view stdout_bytes);
// One entry of a collection listing: its link (webpage_url, else url), title and thumbnail.
std::optional<CollectionItem> collection_item_from_entry(const Json& entry);

}  // namespace marqen::downloads
