#include "util/json.hpp"

namespace marqen {

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string json_quote(std::string_view text) {
  return dump_json(Json(std::string(text)));
}

}  // namespace marqen
