#include "support/fake_ytdlp.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/executable.hpp"
#include "platform/known_folders.hpp"
#include "support/media.hpp"
#include "util/path_text.hpp"

namespace marqen::testing {
namespace {

// Built beside the test programs (tests/CMakeLists.txt).
std::filesystem::path stand_in_source() {
  auto folder = platform::executable_folder();
  if (!folder) std::abort();
  return *folder / path_from_utf8(platform::executable_file_name("marqen_fake_ytdlp"));
}

}  // namespace

FakeYtDlp::FakeYtDlp(std::filesystem::path folder, std::string_view stem)
    : folder_(std::move(folder)), program_(folder_ / path_from_utf8(platform::executable_file_name(stem))) {
  std::filesystem::create_directories(folder_);
  // The folder exists before the copy, and a failed copy aborts.
  if (auto r = platform::copy_executable(stand_in_source(), program_); !r) std::abort();
}

void FakeYtDlp::plan(const Json& plan) const {
  // Overwrites any earlier plan; later runs read the new one.
  std::ofstream(folder_ / "fake-yt-dlp.json", std::ios::binary) << dump_json(plan);
}

std::vector<std::vector<std::string>> FakeYtDlp::runs(std::string_view kind) const {
  std::vector<std::vector<std::string>> out;
  // Runs are numbered from 1 and read up to the first missing number, so with update-1 and
  // update-2 present, runs("update") gives two argument lists.
  for (int n = 1;; ++n) {
    const auto file = folder_ / "runs" / path_from_utf8(std::string(kind) + "-" + std::to_string(n)) / "args.json";
    if (!std::filesystem::exists(file)) return out;
    out.push_back(Json::parse(read_file_bytes(file)).get<std::vector<std::string>>());
  }
}

std::vector<int> FakeYtDlp::pids(std::string_view kind) const {
  std::vector<int> out;
  for (int n = 1;; ++n) {
    const auto file = folder_ / "runs" / path_from_utf8(std::string(kind) + "-" + std::to_string(n)) / "pid";
    if (!std::filesystem::exists(file)) return out;
    // The pid file holds the number as decimal text.
    out.push_back(std::stoi(read_file_bytes(file)));
  }
}

int FakeYtDlp::converter_runs() const {
  std::istringstream lines(read_file_bytes(folder_ / "ffmpeg-runs.log"));
  int runs = 0;
  // Each line counts as one run and is expected to be "-version"; a mismatch is recorded but
  // counting continues.
  for (std::string line; std::getline(lines, line); ++runs) EXPECT_EQ(line, "-version");
  return runs;
}

}  // namespace marqen::testing
