#include "core/reply.hpp"

#include "util/json.hpp"

namespace marqen {

CommandReply reply_from_result(const Result<std::optional<std::string>>& result) {
  if (!result) return {false, app_error_reply(result.error())};
  if (!*result) return {true, "null"};
  return {true, json_quote(**result)};
}

}  // namespace marqen
