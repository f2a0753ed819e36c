#pragma once
// The records the page sends to start downloads. Each is read from a JSON object (unknown keys
// ignored) or from an array holding the fields in declared order; a missing or null optional
// field is absent, a value of the wrong type fails the whole record.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "downloads/ytdlp_metadata.hpp"
#include "util/json.hpp"

namespace marqen::downloads {

struct DownloadRequest {
  std::string url;
  std::string title;
  std::optional<std::string> thumbnail;
  std::string selection;
  std::optional<std::int64_t> size;
  std::optional<std::string> trim_start;
  std::optional<std::string> trim_end;
  bool subtitles = false;
};

struct BatchRequest {
  std::vector<CollectionItem> items;
  std::string selection;
  std::optional<std::string> folder;
};

// The error is the reader's message.
std::expected<DownloadRequest, std::string> read_download_request(const Json& value);
std::expected<BatchRequest, std::string> read_batch_request(const Json& value);
// The `items` of a batch request: an array of CollectionItem records, objects or arrays that
// hold all three fields in order.
std::expected<std::vector<CollectionItem>, std::string> read_collection_items(const Json& items);

}  // namespace marqen::downloads
