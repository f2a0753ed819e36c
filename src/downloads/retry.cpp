// Placeholder: the command is not built yet.
#include "downloads/commands.hpp"

namespace marqen::downloads {

void retry_download_command(shell::Invoke call) { call.responder.reject(Json("retry_download_command is not built yet")); }

}  // namespace marqen::downloads
