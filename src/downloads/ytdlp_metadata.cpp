/*
 * Turns yt-dlp's JSON output into VideoInfo, and VideoInfo back into JSON for the page.
 * parse_document reads the whole output as one document. parse_video_info then reads it as a
 * record through Record and the typed readers, each of which returns a message naming the field
 * path; read_format does the same for each format. parse_collection is looser: it takes entries
 * from an array or an "entries" member and skips unusable ones instead of failing. The *_json
 * functions write every field and turn absent values into null.
 */
#include "downloads/ytdlp_metadata.hpp"

#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace marqen::downloads {
namespace {

// Reader results carry a plain message; the public parsers wrap it as AppError::parse.
template <class T>
using Read = std::expected<T, std::string>;

// How a value is named in a reader's message.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::string: return fmt::format("string {}", dump_json(v));
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    case Json::value_t::array: return "a sequence";
    case Json::value_t::object: return "a map";
    default: return "a value";
  }
}

// Location suffix for messages: empty when there is no location, else for example " at
// `formats[2].ext`".
std::string at(std::string_view where) { return where.empty() ? std::string{} : fmt::format(" at `{}`", where); }

std::string invalid_type(const Json& v, std::string_view expected, std::string_view where) {
  return fmt::format("invalid type: {}, expected {}{}", describe(v), expected, at(where));
}

// The declared fields of a record, given as an object (looked up by name; other keys are
// skipped) or as an array holding the fields in declared order. `needed` is how many leading
// positions an array must hold (trailing fields with a default may be left out).
class Record {
 public:
  // For the array form, the length must lie between needed and the field count. read_format passes
  // 10 of 10, so its array form must be complete; parse_video_info passes 4 of 5, so only formats
  // may be left off. Record keeps a pointer to value, so value must outlive the Record.
  static Read<Record> open(const Json& value, std::string_view where, std::vector<std::string_view> fields,
                           std::size_t needed) {
    if (value.is_object()) return Record(&value, std::move(fields));
    if (value.is_array()) {
      if (value.size() < needed || value.size() > fields.size())
        return std::unexpected(fmt::format("invalid length {}, expected a record with {} elements{}", value.size(),
                                           fields.size(), at(where)));
      return Record(&value, std::move(fields));
    }
    return std::unexpected(invalid_type(value, "a record", where));
  }

  // The field's value, or nullptr when it is missing.
  const Json* get(std::size_t index) const {
    // An index past the end of a short array reads as missing, the same as an absent key in the
    // object form.
    if (value_->is_array()) return index < value_->size() ? &(*value_)[index] : nullptr;
    auto it = value_->find(fields_[index]);
    return it == value_->end() ? nullptr : &*it;
  }

 private:
  Record(const Json* v, std::vector<std::string_view> f) : value_(v), fields_(std::move(f)) {}
  const Json* value_;
  std::vector<std::string_view> fields_;
};

// Where "formats[3]" and field "ext" give "formats[3].ext"; an empty where gives the field alone.
std::string path_of(std::string_view where, std::string_view field) {
  return where.empty() ? std::string(field) : fmt::format("{}.{}", where, field);
}

// A missing field and a non-string both fail. Null counts as the wrong type here, unlike in the
// optional readers.
Read<std::string> required_text(const Json* v, std::string_view field, std::string_view where) {
  if (!v) return std::unexpected(fmt::format("missing field `{}`", path_of(where, field)));
  if (!v->is_string()) return std::unexpected(invalid_type(*v, "a string", path_of(where, field)));
  return v->get<std::string>();
}

Read<std::optional<std::string>> optional_text(const Json* v, std::string_view field, std::string_view where) {
  // Missing and null both read as absent; any other non-string fails.
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(invalid_type(*v, "a string", path_of(where, field)));
  return std::optional<std::string>(v->get<std::string>());
}

Read<std::optional<std::int64_t>> optional_i64(const Json* v, std::string_view field, std::string_view where) {
  if (!v || v->is_null()) return std::optional<std::int64_t>{};
  // The JSON library reports unsigned values as integers too, so signed ones are picked out first.
  // Unsigned values up to INT64_MAX convert and larger ones fail. Floats fail as the wrong type.
  if (v->is_number_integer() && !v->is_number_unsigned()) return std::optional<std::int64_t>(v->get<std::int64_t>());
  if (v->is_number_unsigned()) {
    const auto n = v->get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::optional<std::int64_t>(static_cast<std::int64_t>(n));
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected i64{}", n, at(path_of(where, field))));
  }
  return std::unexpected(invalid_type(*v, "i64", path_of(where, field)));
}

Read<std::optional<double>> optional_number(const Json* v, std::string_view field, std::string_view where) {
  if (!v || v->is_null()) return std::optional<double>{};
  // Any number, integer or float, is read as a double.
  if (!v->is_number()) return std::unexpected(invalid_type(*v, "f64", path_of(where, field)));
  return std::optional<double>(v->get<double>());
}

// Whole seconds, the fraction cut off toward zero, saturating at the 64-bit range.
std::int64_t whole_seconds(double d) {
  // NaN gives 0. Both bounds are ±2^63 as doubles; values at or past them, infinities included,
  // saturate. The rest truncate toward zero, so 212.9 gives 212 and -3.7 gives -3.
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// The whole output as one JSON document, white space allowed around it.
Read<Json> parse_document(std::string_view bytes) {
  try {
    // Parsing the whole range means any text after the document, other than white space, is a
    // parse error.
    return Json::parse(bytes.begin(), bytes.end());
  } catch (const Json::exception& e) {
    std::string_view what = e.what();
    // "[json.exception.parse_error.101] parse error at ..." without the library's tag.
    if (what.starts_with("[json.exception.")) {
      // Drops the tag up to and including "] ", leaving only the library's description of the
      // error.
      if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    return std::unexpected(std::string(what));
  }
}

// One element of yt-dlp's `formats`; nothing for a format without `ext`.
Read<std::optional<VideoFormat>> read_format(const Json& value, std::string_view where) {
  auto record = Record::open(value, where,
                             {"format_id", "ext", "resolution", "format_note", "filesize", "filesize_approx", "fps",
                              "vcodec", "acodec", "abr"},
                             10);
  if (!record) return std::unexpected(record.error());
  auto format_id = required_text(record->get(0), "format_id", where);
  if (!format_id) return std::unexpected(format_id.error());
  auto ext = optional_text(record->get(1), "ext", where);
  if (!ext) return std::unexpected(ext.error());
  auto resolution = optional_text(record->get(2), "resolution", where);
  if (!resolution) return std::unexpected(resolution.error());
  auto note = optional_text(record->get(3), "format_note", where);
  if (!note) return std::unexpected(note.error());
  auto filesize = optional_i64(record->get(4), "filesize", where);
  if (!filesize) return std::unexpected(filesize.error());
  auto approx = optional_i64(record->get(5), "filesize_approx", where);
  if (!approx) return std::unexpected(approx.error());
  auto fps = optional_number(record->get(6), "fps", where);
  if (!fps) return std::unexpected(fps.error());
  auto vcodec = optional_text(record->get(7), "vcodec", where);
  if (!vcodec) return std::unexpected(vcodec.error());
  auto acodec = optional_text(record->get(8), "acodec", where);
  if (!acodec) return std::unexpected(acodec.error());
  auto abr = optional_number(record->get(9), "abr", where);
  if (!abr) return std::unexpected(abr.error());

  // Every field is read and checked before this test. A bad field therefore fails the whole read
  // even when the format lacks ext and would have been dropped.
  if (!*ext) return std::optional<VideoFormat>{};
  VideoFormat f;
  f.format_id = std::move(*format_id);
  // The label prefers format_note, then resolution, then the format id.
  f.label = *note ? **note : *resolution ? **resolution : f.format_id;
  f.ext = std::move(**ext);
  // Size is the exact filesize when given, else the approximate one, else absent.
  f.size = *filesize ? *filesize : *approx;
  f.fps = *fps;
  f.vcodec = std::move(*vcodec);
  // has_audio stays absent when acodec is missing or null. An acodec of "none" gives false; any
  // other codec gives true.
  if (*acodec) f.has_audio = **acodec != "none";
  f.acodec = std::move(*acodec);
  f.abr = *abr;
  return std::optional<VideoFormat>(std::move(f));
}

// Non-objects have no members, so arrays and scalars give nullptr.
const Json* member(const Json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// A member that exists but is not a string reads as absent.
std::optional<std::string> text_member(const Json& v, std::string_view key) {
  const Json* m = member(v, key);
  if (m && m->is_string()) return m->get<std::string>();
  return std::nullopt;
}

Json optional_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json optional_json(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }
// NaN and infinities become null, since JSON has no form for them.
Json optional_json(const std::optional<double>& v) { return v && std::isfinite(*v) ? Json(*v) : Json(nullptr); }
Json optional_json(const std::optional<bool>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

Json video_format_json(const VideoFormat& f) {
  Json j = Json::object();
  j["format_id"] = f.format_id;
  j["label"] = f.label;
  j["ext"] = f.ext;
  j["size"] = optional_json(f.size);
  j["fps"] = optional_json(f.fps);
  j["vcodec"] = optional_json(f.vcodec);
  j["acodec"] = optional_json(f.acodec);
  j["has_audio"] = optional_json(f.has_audio);
  j["abr"] = optional_json(f.abr);
  return j;
}

Json collection_item_json(const CollectionItem& item) {
  Json j = Json::object();
  j["url"] = item.url;
  j["title"] = item.title;
  j["thumbnail"] = optional_json(item.thumbnail);
  return j;
}

Json video_info_json(const VideoInfo& info) {
  Json j = Json::object();
  j["title"] = info.title;
  j["thumbnail"] = optional_json(info.thumbnail);
  j["duration"] = optional_json(info.duration);
  j["extractor"] = info.extractor;
  // formats and items are always written as arrays, empty when there are none.
  Json formats = Json::array();
  for (const auto& f : info.formats) formats.push_back(video_format_json(f));
  j["formats"] = std::move(formats);
  j["is_collection"] = info.is_collection;
  Json items = Json::array();
  for (const auto& item : info.items) items.push_back(collection_item_json(item));
  j["items"] = std::move(items);
  return j;
}

Result<VideoInfo> parse_video_info(std::string_view stdout_bytes) {
  auto doc = parse_document(stdout_bytes);
  if (!doc) return std::unexpected(AppError::parse(doc.error()));
  auto fail = [](std::string message) { return std::unexpected(AppError::parse(std::move(message))); };

  // `formats` has a default (an empty list), so the array form may leave it out.
  auto record = Record::open(*doc, "", {"title", "thumbnail", "duration", "extractor", "formats"}, 4);
  if (!record) return fail(record.error());
  auto title = required_text(record->get(0), "title", "");
  if (!title) return fail(title.error());
  auto thumbnail = optional_text(record->get(1), "thumbnail", "");
  if (!thumbnail) return fail(thumbnail.error());
  auto duration = optional_number(record->get(2), "duration", "");
  if (!duration) return fail(duration.error());
  auto extractor = optional_text(record->get(3), "extractor", "");
  if (!extractor) return fail(extractor.error());

  VideoInfo info;
  // A formats value that is present but not an array fails, null included. Formats without ext are
  // dropped, and the first bad format stops the whole parse with its index in the message.
  if (const Json* formats = record->get(4)) {
    if (!formats->is_array()) return fail(invalid_type(*formats, "a sequence", "formats"));
    for (std::size_t i = 0; i < formats->size(); ++i) {
      auto format = read_format((*formats)[i], fmt::format("formats[{}]", i));
      if (!format) return fail(format.error());
      if (*format) info.formats.push_back(std::move(**format));
    }
  }
  info.title = std::move(*title);
  info.thumbnail = std::move(*thumbnail);
  // Duration is kept only when given. The extractor falls back to "website" when it is absent or
  // null.
  if (*duration) info.duration = whole_seconds(**duration);
  info.extractor = *extractor ? std::move(**extractor) : "website";
  return info;
}

std::optional<CollectionItem> collection_item_from_entry(const Json& entry) {
  // An entry that is not an object yields no item.
  if (!entry.is_object()) return std::nullopt;
  // A "webpage_url" key decides even when its value is unusable; "url" is only its stand-in
  // when the key is missing altogether.
  const Json* link = member(entry, "webpage_url");
  if (!link) link = member(entry, "url");
  if (!link || !link->is_string()) return std::nullopt;
  CollectionItem item;
  item.url = link->get<std::string>();
  // A missing or non-string title becomes "Video"; a missing or non-string thumbnail stays absent.
  item.title = text_member(entry, "title").value_or("Video");
  item.thumbnail = text_member(entry, "thumbnail");
  return item;
}

Result<VideoInfo> parse_collection(std::string_view stdout_bytes) {
  auto doc = parse_document(stdout_bytes);
  if (!doc) return std::unexpected(AppError::parse(doc.error()));

  const Json* entries = nullptr;
  // A bare array is the entry list itself; otherwise an "entries" member that is an array is used.
  // Any other document gives no items rather than an error.
  if (doc->is_array()) entries = &*doc;
  else if (const Json* e = member(*doc, "entries"); e && e->is_array()) entries = e;

  VideoInfo info;
  if (entries) {
    for (const auto& entry : *entries)
      if (auto item = collection_item_from_entry(entry)) info.items.push_back(std::move(*item));
  }
  // The document's own title wins, then the first raw entry's title (even when that entry gave no
  // item), then "Collection". For an array document the first test always fails, because member
  // reads only objects.
  if (auto title = text_member(*doc, "title")) info.title = std::move(*title);
  else if (entries && !entries->empty()) info.title = text_member(entries->front(), "title").value_or("Collection");
  else info.title = "Collection";
  // The thumbnail is the first item's, which may itself be absent.
  if (!info.items.empty()) info.thumbnail = info.items.front().thumbnail;
  info.extractor = text_member(*doc, "extractor").value_or("collection");
  // A single usable item does not count as a collection: is_collection needs at least two.
  info.is_collection = info.items.size() >= 2;
  return info;
}

}  // namespace marqen::downloads
