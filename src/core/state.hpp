#pragma once
// The one shared state, built at the end of the setup hook and owned by the shell for the
// life of the process.
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/sqlite.hpp"
#include "downloads/companion_gate.hpp"
#include "downloads/converter_checks.hpp"
#include "downloads/job_registry.hpp"

namespace marqen {

struct AppState {
  struct SharedDb {
    std::mutex mutex;  // held for a whole command or job step, never across a wait
    db::Connection connection;
  };

  std::filesystem::path db_path;
  SharedDb db;
  downloads::JobRegistry jobs;
  std::mutex ffmpeg_lock;  // one ffmpeg provisioning at a time; guards no data
  downloads::ConverterChecks ffmpeg_checks;  // converters that passed their test in this process
  // Every yt-dlp run passes through it; the self-update swaps its verified copy in through it.
  downloads::CompanionGate ytdlp_gate;
};

std::shared_ptr<AppState> new_app_state(std::filesystem::path db_path, db::Connection connection);

}  // namespace marqen
