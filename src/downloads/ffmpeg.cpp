// Placeholder: the command is not built yet.
#include "downloads/commands.hpp"

namespace marqen::downloads {

void ensure_ffmpeg_command(shell::Invoke call) { call.responder.reject(Json("ensure_ffmpeg_command is not built yet")); }

}  // namespace marqen::downloads
