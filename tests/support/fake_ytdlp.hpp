#pragma once
// The stand-in yt-dlp of tests/fake_ytdlp, placed in a companion folder: a test writes what
// each kind of run is to do and reads back what each run was given. The plan's form is
// described in tests/fake_ytdlp/main.cpp.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "util/json.hpp"

namespace marqen::testing {

class FakeYtDlp {
 public:
  // Copies the stand-in into `folder` as the companion `stem` ("yt-dlp.exe" on Windows).
  explicit FakeYtDlp(std::filesystem::path folder, std::string_view stem = "yt-dlp");

  const std::filesystem::path& program() const { return program_; }
  platform::ProcessCommand command() const { return {program_, {}, std::nullopt}; }

  // What the runs do, by kind: {"update": ..., "info": ..., "download": ...}.
  void plan(const Json& plan) const;
  // The arguments of every run of a kind ("update", "info", "download"), in order.
  std::vector<std::vector<std::string>> runs(std::string_view kind) const;
  // The process ids of those runs.
  std::vector<int> pids(std::string_view kind) const;
  // Placed as "ffmpeg": its "-version" runs while MARQEN_FAKE_FFMPEG_RUNS is set.
  int converter_runs() const;

 private:
  std::filesystem::path folder_, program_;
};

}  // namespace marqen::testing
