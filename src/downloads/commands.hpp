#pragma once
// Bodies of the asynchronous download commands. The dispatcher starts each as a task on the
// runtime with the call moved in; the body reads its own arguments and replies when it ends.
#include "shell/invoke.hpp"

namespace marqen::downloads {

void get_video_info_command(shell::Invoke call);
void download_video_command(shell::Invoke call);
void cancel_download_command(shell::Invoke call);
void cancel_batch_command(shell::Invoke call);
void retry_download_command(shell::Invoke call);
void download_batch_command(shell::Invoke call);
void ensure_ffmpeg_command(shell::Invoke call);

}  // namespace marqen::downloads
