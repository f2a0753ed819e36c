#include "util/json.hpp"

#include "util/text.hpp"

namespace marqen {

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string json_quote(std::string_view text) {
  return dump_json(Json(std::string(text)));
}

namespace {

// Well-formed UTF-8 without a control character, quote or backslash: the library writes such a
// text as it is.
bool written_as_is(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == '"' || c == '\\') return false;
      ++i;
      continue;
    }
    const auto sequence = utf8_sequence_at(text.substr(i));
    if (!sequence.valid) return false;
    i += sequence.length;
  }
  return true;
}

}  // namespace

void append_json_quoted(std::string& out, std::string_view text) {
  if (!written_as_is(text)) {
    out += json_quote(text);
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

}  // namespace marqen
