// The companion's gate: a swap is made only while no yt-dlp run holds a pass, waits for the last
// pass to end otherwise, and a run that starts during a swap waits for it. Real renames of
// files in a temporary folder stand for the swap.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "downloads/companion_gate.hpp"
#include "support/media.hpp"
#include "support/temp_dir.hpp"

namespace marqen::downloads {
namespace {

namespace fs = std::filesystem;

class CompanionGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(companion) << "old";
    std::ofstream(verified) << "new";
  }
  // Notes whether the swap was made at once.
  CompanionGate::Swap rename_in() {
    return [this](bool at_once) {
      made_at_once = at_once;
      fs::rename(verified, companion);
    };
  }
  std::string content() const { return testing::read_file_bytes(companion); }

  testing::TempDir dir;
  fs::path companion = dir.path() / "yt-dlp";
  fs::path verified = dir.path() / "yt-dlp.verified";
  CompanionGate gate;
  std::optional<bool> made_at_once;
};

TEST_F(CompanionGateTest, WithoutARunTheSwapIsMadeAtOnce) {
  gate.swap_when_idle(rename_in());
  EXPECT_EQ(content(), "new");
  EXPECT_EQ(made_at_once, true);
  EXPECT_FALSE(gate.swap_waiting());
  auto pass = gate.enter();
  EXPECT_EQ(gate.runs(), 1u);
}

TEST_F(CompanionGateTest, TheSwapWaitsForTheLastRunUnderWay) {
  std::optional<CompanionGate::Pass> first(gate.enter());
  std::optional<CompanionGate::Pass> second(gate.enter());
  gate.swap_when_idle(rename_in());
  EXPECT_TRUE(gate.swap_waiting());
  EXPECT_EQ(content(), "old");
  first.reset();
  EXPECT_EQ(content(), "old");
  // A run that starts while the swap waits holds it back too.
  std::optional<CompanionGate::Pass> third(gate.enter());
  second.reset();
  EXPECT_EQ(content(), "old");
  third.reset();
  EXPECT_EQ(content(), "new");
  EXPECT_EQ(made_at_once, false);
  EXPECT_FALSE(gate.swap_waiting());
  EXPECT_EQ(gate.runs(), 0u);
}

TEST_F(CompanionGateTest, ALaterSwapReplacesOneThatWaits) {
  std::vector<std::string> made;
  {
    auto pass = gate.enter();
    gate.swap_when_idle([&](bool) { made.push_back("first"); });
    gate.swap_when_idle([&](bool) { made.push_back("second"); });
  }
  EXPECT_EQ(made, std::vector<std::string>{"second"});
  // A moved pass leaves once.
  {
    auto pass = gate.enter();
    auto moved = std::move(pass);
    gate.swap_when_idle([&](bool) { made.push_back("third"); });
  }
  EXPECT_EQ(made, (std::vector<std::string>{"second", "third"}));
  EXPECT_EQ(gate.runs(), 0u);
}

// The run that wants to start while the rename is made starts after it, and finds the new file.
TEST_F(CompanionGateTest, ARunStartingDuringTheSwapWaitsForIt) {
  std::mutex order_mutex;
  std::vector<std::string> order;
  const auto note = [&](std::string what) {
    std::lock_guard lock(order_mutex);
    order.push_back(std::move(what));
  };
  std::thread run;
  gate.swap_when_idle([&](bool) {
    note("swap begins");
    run = std::thread([&] {
      auto pass = gate.enter();
      note("run starts on " + content());
    });
    // Time for the run to try its start; it must not get in before the file is in place.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    fs::rename(verified, companion);
    note("swap ends");
  });
  run.join();
  EXPECT_EQ(order, (std::vector<std::string>{"swap begins", "swap ends", "run starts on new"}));
}

}  // namespace
}  // namespace marqen::downloads
