// A copy of a program is run at once while other threads start processes, as the companion's
// update runs its copy while downloads and media-information runs start. Each child those
// threads start gets, until it runs its own program, a duplicate of every descriptor open at
// that moment, the copy's open for writing among them; the system then refuses to run the
// copy ("Text file busy"), which the process layer waits out.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/executable.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace marqen::platform {
namespace {

namespace fs = std::filesystem;

TEST(BusyCopyTest, ACopyRunsAtOnceWhileOtherThreadsStartProcesses) {
  testing::TempDir dir;
  // Large, so that each copy is open for writing for a while, as the companion's 3 MB are.
  const fs::path program = dir.path() / "program";
  {
    std::ofstream out(program, std::ios::binary);
    out << "#!/bin/sh\nexit 0\n";
    const std::string comment = "#" + std::string(1022, 'x') + "\n";
    for (int i = 0; i < 4096; ++i) out << comment;
  }
  std::atomic<bool> stop = false;
  std::atomic<int> started = 0;
  std::vector<std::thread> starters;
  for (int t = 0; t < 4; ++t)
    starters.emplace_back([&] {
      while (!stop) {
        if (run_to_completion({"/bin/true", {}, std::nullopt})) ++started;
      }
    });
  int failures = 0;
  std::string first_failure;
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path copy = dir.path() / ("copy-" + std::to_string(round));
    auto copied = copy_executable(program, copy);
    ASSERT_TRUE(copied) << copied.error().message;
    auto run = run_to_completion({copy, {}, std::nullopt});
    if (!run || run->exit_code != 0) {
      if (failures++ == 0) first_failure = run ? "exit code " + std::to_string(run->exit_code.value_or(-1)) : run.error().message;
    }
    std::error_code ec;
    fs::remove(copy, ec);
  }
  stop = true;
  for (auto& t : starters) t.join();
  EXPECT_EQ(failures, 0) << "of " << kRounds << ", the first: " << first_failure;
  EXPECT_GT(started.load(), kRounds);
}

}  // namespace
}  // namespace marqen::platform
