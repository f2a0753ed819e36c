#pragma once
// One JSON type for the whole program: objects keep the order in which keys are written,
// since every record crosses the page boundary with its fields in declared order.
#include <nlohmann/json.hpp>
#include <string>

namespace marqen {

using Json = nlohmann::ordered_json;

// Serialises without ever failing: text from yt-dlp or the file system is not always valid
// UTF-8, and invalid sequences become U+FFFD instead of an exception.
std::string dump_json(const Json& value);

// The JSON string literal of a text (quotes included), with the same replacement rule.
std::string json_quote(std::string_view text);

// Appends json_quote(text); a text with nothing to escape or replace (most are) is copied as it
// is, without a JSON value built for it.
void append_json_quoted(std::string& out, std::string_view text);

}  // namespace marqen
