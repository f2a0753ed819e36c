// Placeholder: the command is not built yet.
#include "downloads/commands.hpp"

namespace marqen::downloads {

void get_video_info_command(shell::Invoke call) { call.responder.reject(Json("get_video_info_command is not built yet")); }

}  // namespace marqen::downloads
