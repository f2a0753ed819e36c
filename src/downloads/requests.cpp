/*
 * Reads the download requests the page sends as JSON, each either an object keyed by field name or
 * an array in declared field order. Record wraps one JSON value with its field list. open checks
 * the shape and the array length, at finds a field by name or by position, and the typed getters
 * turn null into absent, a default or a missing-field error. MARQEN_TRY unwraps each getter's
 * result or returns its message at once, so the first bad field ends the read.
 */
#include "downloads/requests.hpp"

#include <fmt/format.h>

#include <initializer_list>
#include <string_view>

#include "util/json_unexpected.hpp"

namespace marqen::downloads {
namespace {

using Error = std::unexpected<std::string>;

// The fields of one record, by name or by position. An array must hold at least `needed`
// positions.
class Record {
 public:
  // needed sets a minimum array length and fields.size() the maximum. Example: CollectionItem with
  // needed 3 rejects ["u","t"] even though thumbnail is optional.
  static std::expected<Record, std::string> open(const Json& value, std::initializer_list<std::string_view> fields,
                                                 std::string_view name, std::size_t needed = 0) {
    if (value.is_array() && (value.size() > fields.size() || value.size() < needed))
      return Error(fmt::format("invalid length {}, expected struct {} with {} elements", value.size(), name,
                               fields.size()));
    // Comes after the length test, which applies only to arrays. Any JSON type other than an
    // object or an array fails with its own type message.
    if (!value.is_object() && !value.is_array()) return Error(json_invalid_type(value, fmt::format("struct {}", name)));
    return Record(value, fields);
  }

  // Null when missing.
  const Json& at(std::string_view field) const {
    // A static null returned by reference, so a missing field needs no storage and the caller's
    // reference stays valid.
    static const Json kNull = nullptr;
    if (value_->is_object()) {
      auto it = value_->find(field);
      return it == value_->end() ? kNull : *it;
    }
    std::size_t i = 0;
    for (auto f : fields_) {
      // An array position past the end reads as null, the same as a missing key.
      if (f == field) return i < value_->size() ? (*value_)[i] : kNull;
      ++i;
    }
    return kNull;
  }

  std::expected<std::string, std::string> text(std::string_view field) const {
    const Json& v = at(field);
    if (v.is_null()) return Error(fmt::format("missing field `{}`", field));
    if (!v.is_string()) return Error(json_invalid_type(v, "a string"));
    return v.get<std::string>();
  }
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view field) const {
    const Json& v = at(field);
    if (v.is_null()) return std::optional<std::string>{};
    if (!v.is_string()) return Error(json_invalid_type(v, "a string"));
    return std::optional<std::string>(v.get<std::string>());
  }
  std::expected<std::optional<std::int64_t>, std::string> optional_i64(std::string_view field) const {
    const Json& v = at(field);
    if (v.is_null()) return std::optional<std::int64_t>{};
    // Signed integers pass straight through. Unsigned ones are accepted only up to INT64_MAX, so
    // 2^63 fails.
    if (v.is_number_integer() && !v.is_number_unsigned()) return std::optional<std::int64_t>(v.get<std::int64_t>());
    if (v.is_number_unsigned()) {
      const auto n = v.get<std::uint64_t>();
      if (n <= static_cast<std::uint64_t>(INT64_MAX)) return std::optional<std::int64_t>(static_cast<std::int64_t>(n));
      return Error(fmt::format("invalid value: integer `{}`, expected i64", n));
    }
    return Error(json_invalid_type(v, "i64"));
  }
  std::expected<bool, std::string> flag_or_false(std::string_view field) const {
    const Json& v = at(field);
    // A missing or null flag reads as false.
    if (v.is_null()) return false;
    if (!v.is_boolean()) return Error(json_invalid_type(v, "a boolean"));
    return v.get<bool>();
  }

 private:
  Record(const Json& value, std::initializer_list<std::string_view> fields) : value_(&value), fields_(fields) {}
  const Json* value_;
  std::vector<std::string_view> fields_;
};

// Declares var##_read, returns its error from the enclosing function, and leaves var holding the
// moved value. Each name can be used only once per scope, because every use declares new
// variables.
#define MARQEN_TRY(var, expr)              \
  auto var##_read = (expr);                \
  if (!var##_read) return Error(var##_read.error()); \
  auto var = std::move(*var##_read)

// The positional form holds every field, the optional thumbnail included.
std::expected<CollectionItem, std::string> read_collection_item(const Json& value) {
  auto record = Record::open(value, {"url", "title", "thumbnail"}, "CollectionItem", 3);
  if (!record) return Error(record.error());
  MARQEN_TRY(url, record->text("url"));
  MARQEN_TRY(title, record->text("title"));
  MARQEN_TRY(thumbnail, record->optional_text("thumbnail"));
  return CollectionItem{std::move(url), std::move(title), std::move(thumbnail)};
}

}  // namespace

std::expected<DownloadRequest, std::string> read_download_request(const Json& value) {
  auto record = Record::open(
      value, {"url", "title", "thumbnail", "selection", "size", "trim_start", "trim_end", "subtitles"},
      "DownloadRequest");
  if (!record) return Error(record.error());
  DownloadRequest r;
  MARQEN_TRY(url, record->text("url"));
  MARQEN_TRY(title, record->text("title"));
  MARQEN_TRY(thumbnail, record->optional_text("thumbnail"));
  MARQEN_TRY(selection, record->text("selection"));
  MARQEN_TRY(size, record->optional_i64("size"));
  MARQEN_TRY(trim_start, record->optional_text("trim_start"));
  MARQEN_TRY(trim_end, record->optional_text("trim_end"));
  MARQEN_TRY(subtitles, record->flag_or_false("subtitles"));
  r.url = std::move(url);
  r.title = std::move(title);
  r.thumbnail = std::move(thumbnail);
  r.selection = std::move(selection);
  r.size = size;
  r.trim_start = std::move(trim_start);
  r.trim_end = std::move(trim_end);
  r.subtitles = subtitles;
  return r;
}

// Checks items for null here, because read_collection_items would report a null as the wrong type
// rather than as missing.
std::expected<BatchRequest, std::string> read_batch_request(const Json& value) {
  auto record = Record::open(value, {"items", "selection", "folder"}, "BatchRequest");
  if (!record) return Error(record.error());
  BatchRequest r;
  const Json& items = record->at("items");
  if (items.is_null()) return Error("missing field `items`");
  MARQEN_TRY(collection_items, read_collection_items(items));
  r.items = std::move(collection_items);
  MARQEN_TRY(selection, record->text("selection"));
  MARQEN_TRY(folder, record->optional_text("folder"));
  r.selection = std::move(selection);
  r.folder = std::move(folder);
  return r;
}

std::expected<std::vector<CollectionItem>, std::string> read_collection_items(const Json& items) {
  // Only an array is accepted, so an object of items fails as not a sequence. An empty array
  // yields an empty list.
  if (!items.is_array()) return Error(json_invalid_type(items, "a sequence"));
  std::vector<CollectionItem> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    // The first bad item ends the read with that item's message, and earlier items are discarded.
    MARQEN_TRY(entry, read_collection_item(item));
    out.push_back(std::move(entry));
  }
  return out;
}

#undef MARQEN_TRY

}  // namespace marqen::downloads
