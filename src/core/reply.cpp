/*
 * Turns a command's Result into a reply: a failure becomes ok=false with app_error_reply's JSON, a
 * success becomes a JSON-quoted string or null. send_reply passes both fields to the responder.
 */
#include "core/reply.hpp"

#include "util/json.hpp"

namespace marqen {

std::string write_optional_text(const std::optional<std::string>& text) {
  return text ? json_quote(*text) : std::string("null");
}

CommandReply reply_from_result(const Result<std::optional<std::string>>& result) {
  if (!result) return {false, app_error_reply(result.error())};
  return {true, write_optional_text(*result)};
}

CommandReply reply_from_result(const Result<std::string>& result) {
  if (!result) return {false, app_error_reply(result.error())};
  return {true, json_quote(*result)};
}

void send_reply(shell::Responder& responder, const CommandReply& reply) { responder.reply(reply.ok, reply.json); }

}  // namespace marqen
