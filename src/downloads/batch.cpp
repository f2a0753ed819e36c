// Placeholder: the command is not built yet.
#include "downloads/commands.hpp"

namespace marqen::downloads {

void download_batch_command(shell::Invoke call) { call.responder.reject(Json("download_batch_command is not built yet")); }

}  // namespace marqen::downloads
