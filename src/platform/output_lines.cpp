#include "platform/output_lines.hpp"

namespace marqen::platform {

void OutputLines::feed(std::string_view data, const Emit& emit) {
  while (!data.empty()) {
    const auto nl = data.find('\n');
    const auto piece = data.substr(0, nl);
    const std::size_t room = max_line_ - pending_.size();
    if (piece.size() > room) cut_ = true;
    pending_.append(piece.substr(0, room));
    if (nl == std::string_view::npos) return;
    end_line(emit);
    data.remove_prefix(nl + 1);
  }
}

void OutputLines::finish(const Emit& emit) {
  if (!pending_.empty()) end_line(emit);
}

void OutputLines::end_line(const Emit& emit) {
  std::string line = std::move(pending_);
  pending_.clear();
  // A "\r" at the cut is part of the text, not the end of a "\r\n".
  if (!cut_ && !line.empty() && line.back() == '\r') line.pop_back();
  cut_ = false;
  emit(std::move(line));
}

}  // namespace marqen::platform
