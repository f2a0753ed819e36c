// Placeholder: the command is not built yet.
#include "downloads/commands.hpp"

namespace marqen::downloads {

void cancel_download_command(shell::Invoke call) { call.responder.reject(Json("cancel_download_command is not built yet")); }
void cancel_batch_command(shell::Invoke call) { call.responder.reject(Json("cancel_batch_command is not built yet")); }

}  // namespace marqen::downloads
