#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/output_lines.hpp"
#include "platform/process.hpp"

namespace marqen::platform {
namespace {

// Members of a process group that still run (zombies waiting for their reaper do not count).
int live_group_members(int pgid) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    int ppid = 0, group = 0;
    rest >> state >> ppid >> group;
    if (group == pgid && state != 'Z') ++count;
  }
  return count;
}

std::vector<ProcessEvent> drain(Process& p) {
  std::vector<ProcessEvent> out;
  while (auto e = p.next_event()) out.push_back(std::move(*e));
  return out;
}

TEST(ProcessTest, DeliversLinesOfBothPipesAndTheExitCode) {
  auto p = Process::spawn({"/bin/sh", {"-c", "printf 'a\\r\\nb\\n'; echo err >&2; printf tail; exit 3"}});
  ASSERT_TRUE(p.has_value());
  std::vector<std::string> out, err;
  std::optional<Terminated> end;
  for (auto& e : drain(*p)) {
    if (auto* o = std::get_if<StdoutLine>(&e)) out.push_back(o->bytes);
    if (auto* s = std::get_if<StderrLine>(&e)) err.push_back(s->bytes);
    if (auto* t = std::get_if<Terminated>(&e)) end = *t;
  }
  EXPECT_EQ(out, (std::vector<std::string>{"a", "b", "tail"}));
  EXPECT_EQ(err, (std::vector<std::string>{"err"}));
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->exit_code, 3);
  EXPECT_FALSE(p->next_event().has_value());
}

TEST(ProcessTest, MissingProgramFailsToStart) {
  auto p = Process::spawn({"/nonexistent/yt-dlp", {}});
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().code, ENOENT);
}

TEST(ProcessTest, KillReachesTheWholeGroupAndLeavesNoExitCode) {
  // The child starts a grandchild that holds the pipe open; killing the group ends both, so
  // the pipes close and the stream ends.
  auto p = Process::spawn({"/bin/sh", {"-c", "sleep 30 & echo started; wait"}});
  ASSERT_TRUE(p.has_value());
  auto first = p->next_event();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(std::holds_alternative<StdoutLine>(*first));
  auto killer = p->kill_handle();
  ASSERT_TRUE(killer->kill().has_value());
  std::optional<Terminated> end;
  for (auto& e : drain(*p))
    if (auto* t = std::get_if<Terminated>(&e)) end = *t;
  ASSERT_TRUE(end.has_value());
  EXPECT_FALSE(end->exit_code.has_value());
  EXPECT_EQ(live_group_members(p->pid()), 0);  // nothing of the group runs on
  EXPECT_TRUE(killer->kill().has_value());  // after reaping: a no-op, nothing is signalled
}

TEST(ProcessTest, AKillDoesNotWaitBehindTheEndOfARunWhosePipesAreClosed) {
  // The leader closes its output and lives on: the reader waits for its end, and a kill from
  // another thread must get through at once instead of waiting for that end.
  auto p = Process::spawn({"/bin/sh", {"-c", "exec >/dev/null 2>&1; sleep 30"}});
  ASSERT_TRUE(p.has_value());
  auto killer = p->kill_handle();
  std::thread reader([&] { drain(*p); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the reader reach the wait
  ASSERT_TRUE(killer->kill().has_value());
  reader.join();
  EXPECT_TRUE(killer->kill().has_value());
}

TEST(ProcessTest, RunToCompletionCollectsBothOutputs) {
  auto r = run_to_completion({"/bin/sh", {"-c", "echo out; echo err >&2"}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->stdout_bytes, "out\n");
  EXPECT_EQ(r->stderr_bytes, "err\n");
}

}  // namespace
}  // namespace marqen::platform

namespace marqen::platform {
namespace {

TEST(ProcessTest, ALongLineArrivesWholeThroughRunToCompletion) {
  // A JSON document on one line, several megabytes long, split over many pipe reads: the whole
  // output is collected byte for byte, without the line cap.
  auto r = run_to_completion({"/bin/sh", {"-c", "head -c 6000000 /dev/zero | tr '\\0' 'x'; printf 'end\\r\\nnext'"}});
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->stdout_bytes.size(), 6000000u + 5 + 4);
  EXPECT_EQ(r->stdout_bytes.substr(5999998), "xxend\r\nnext");
}

TEST(ProcessTest, AnEndlessLineIsCutAtTheCapAndTheNextLineArrivesIntact) {
  // 50 MiB without a newline on each stream: the reader keeps the first kMaxLineBytes of the
  // line and drops the rest, so what it holds never grows past the cap. Standard output's line
  // ends at a newline, standard error's with the stream.
  constexpr const char* script =
      "head -c 52428800 /dev/zero | tr '\\0' x; printf '\\nafter\\n';"
      "head -c 52428800 /dev/zero | tr '\\0' y >&2; exit 4";
  auto p = Process::spawn({"/bin/sh", {"-c", script}});
  ASSERT_TRUE(p.has_value());
  std::vector<std::string> out, err;
  std::optional<Terminated> end;
  for (auto& e : drain(*p)) {
    if (auto* o = std::get_if<StdoutLine>(&e)) out.push_back(std::move(o->bytes));
    if (auto* s = std::get_if<StderrLine>(&e)) err.push_back(std::move(s->bytes));
    if (auto* t = std::get_if<Terminated>(&e)) end = *t;
  }
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[0] == std::string(kMaxLineBytes, 'x')) << out[0].size();
  EXPECT_EQ(out[1], "after");
  ASSERT_EQ(err.size(), 1u);
  EXPECT_TRUE(err[0] == std::string(kMaxLineBytes, 'y')) << err[0].size();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->exit_code, 4);
}

TEST(ProcessTest, ADroppedProcessIsReapedWhenItEnds) {
  int pid = 0;
  {
    auto p = Process::spawn({"/bin/sh", {"-c", "sleep 0.3"}});
    ASSERT_TRUE(p.has_value());
    pid = p->pid();
  }  // dropped while it runs: not stopped
  ASSERT_TRUE(std::filesystem::exists("/proc/" + std::to_string(pid)));
  // Once it ends nothing of it is left, not even a zombie.
  for (int i = 0; i < 1000 && std::filesystem::exists("/proc/" + std::to_string(pid)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
}

}  // namespace
}  // namespace marqen::platform
