#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "platform/open_path.hpp"
#include "support/command_call.hpp"
#include "support/temp_dir.hpp"

namespace marqen::platform {
namespace {

namespace fs = std::filesystem;

// Puts stand-in openers first on PATH; each records its arguments, its pid and its session,
// then waits for a "release" file, so the test sees that nobody waits for it.
class OpenPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    bin_ = dir_.path() / "bin";
    fs::create_directories(bin_);
    setenv("PATH", (bin_.string() + ":/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override {
    release();
    setenv("PATH", saved_path_.c_str(), 1);
  }

  // Absolute tool paths: the fallback test leaves nothing else on PATH. The script also ends
  // when the test's folder is gone, so it never outlives the test.
  void install(const std::string& name) {
    const std::string out = (dir_.path() / "out").string();
    const std::string root = dir_.path().string();
    testing::write_script(bin_ / name,
                          "printf '%s\\n' \"$@\" > '" + out + ".args'\n"
                          "/usr/bin/cut -d' ' -f6 /proc/$$/stat > '" + out + ".sid'\n"
                          "echo $$ > '" + out + ".pid.tmp' && /bin/mv '" + out + ".pid.tmp' '" + out + ".pid'\n"
                          "while [ -d '" + root + "' ] && [ ! -e '" + root + "/release' ]; do /bin/sleep 0.05; done");
  }
  void release() { std::ofstream(dir_.path() / "release") << ""; }

  std::string read(const std::string& suffix) const {
    std::ifstream in(dir_.path() / ("out" + suffix));
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  template <class Pred>
  static bool wait_until(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  testing::TempDir dir_;
  fs::path bin_;
  std::string saved_path_;
};

TEST_F(OpenPathTest, StartsTheOpenerWithoutWaitingAndReapsIt) {
  install("xdg-open");
  const auto target = dir_.path() / "a file; $(touch pwned).mp4";
  ASSERT_TRUE(open_in_file_manager(target).has_value());
  ASSERT_TRUE(wait_until([&] { return fs::exists(dir_.path() / "out.pid"); }));
  // Still running: the call did not wait for it.
  const std::string pid = std::to_string(std::stoi(read(".pid")));
  EXPECT_TRUE(fs::exists("/proc/" + pid));
  EXPECT_EQ(read(".args"), target.string() + "\n");  // one argument, no shell in between
  EXPECT_FALSE(fs::exists(dir_.path() / "pwned"));
  EXPECT_NE(std::stol(read(".sid")), static_cast<long>(getsid(0)));  // a session of its own
  release();
  // Once it ends it is reaped: no zombie stays behind.
  EXPECT_TRUE(wait_until([&] { return !fs::exists("/proc/" + pid); }));
}

TEST_F(OpenPathTest, FallsBackToGioWhenXdgOpenIsMissing) {
  setenv("PATH", bin_.c_str(), 1);
  install("gio");
  ASSERT_TRUE(open_with_default_handler("https://example.test/terms").has_value());
  ASSERT_TRUE(wait_until([&] { return fs::exists(dir_.path() / "out.pid"); }));
  EXPECT_EQ(read(".args"), "open\nhttps://example.test/terms\n");
}

TEST_F(OpenPathTest, NoOpenerIsAnError) {
  setenv("PATH", bin_.c_str(), 1);
  auto r = open_in_file_manager("/tmp");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, ENOENT);
}

}  // namespace
}  // namespace marqen::platform
