#pragma once
// Replies of commands that answer a text or nothing.
#include <optional>
#include <string>

#include "core/error.hpp"
#include "shell/invoke.hpp"

namespace marqen {

// A text becomes a JSON string, no text becomes null, an AppError its failure reply.
CommandReply reply_from_result(const Result<std::optional<std::string>>& result);
CommandReply reply_from_result(const Result<std::string>& result);

// A JSON string for a present text, null for an absent one.
std::string write_optional_text(const std::optional<std::string>& text);

// Sends a prepared reply through the call's responder.
void send_reply(shell::Responder& responder, const CommandReply& reply);

}  // namespace marqen
