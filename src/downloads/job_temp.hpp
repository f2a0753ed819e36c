#pragma once
// Where a job's partial files live. yt-dlp keeps them in its "-P temp:" folder and, once the file
// is whole, moves it into the download folder: a rename on one volume, but between two volumes a
// copy to the final name, which a full disk or a kill cuts short, leaving a file that looks
// finished and that yt-dlp later takes as "already downloaded". So the job's folder in the data
// folder's "tmp" holds them only when a rename reaches the download folder from there; otherwise
// they live in a folder of the job's own inside the download folder. A note in the job's folder
// names that folder, so that the end of the job, and the next start after a kill, remove it.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace marqen::downloads {

// The job's own folder inside the download folder: ".marqen-tmp-" and the job id.
std::string outside_temp_name(std::string_view job_id);

// Makes `job_dir` ("tmp" and the job id in the data folder) and answers the folder for yt-dlp's
// partial files: `job_dir`, or, when a rename from there cannot reach `download_folder` (an
// absolute folder as yt-dlp reads it), the job's own folder inside it. Fails only when `job_dir`
// cannot be made; whatever else fails leaves the files in `job_dir`, as on one volume.
std::expected<std::filesystem::path, std::error_code> prepare_job_temp(const std::filesystem::path& job_dir,
                                                                       const std::filesystem::path& download_folder);

// Removes the folder that the note in `job_dir` names, when it is the job's own (its name is
// outside_temp_name of `job_dir`'s name); true when none is left. A failure is written to
// standard error.
bool remove_outside_temp(const std::filesystem::path& job_dir);

// That folder, then `job_dir` with everything in it. When the job's own folder stays, so does
// `job_dir` with its note, for the next start to try again.
void remove_job_temp(const std::filesystem::path& job_dir);

}  // namespace marqen::downloads
