#pragma once
// The reply of a command that answers a text or nothing.
#include <optional>
#include <string>

#include "core/error.hpp"

namespace marqen {

// A text becomes a JSON string, no text JSON null, an AppError its failure reply.
CommandReply reply_from_result(const Result<std::optional<std::string>>& result);

}  // namespace marqen
