/*
 * Exercises the Windows child-process layer from start to finish. Process::spawn yields an object
 * whose events the collect helper drains into stdout lines, stderr lines, errors and an exit code.
 * run_to_completion instead returns both whole outputs as raw bytes, along with the exit code.
 * Most cases start the test's own child program in a named mode, and each mode's output pins one
 * behaviour: line splitting, the line-length cap, argument quoting, the working folder, start
 * errors or killing a process tree.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "helpers.hpp"
#include "platform/output_lines.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "util/path_text.hpp"

namespace marqen::testing {
namespace {

using platform::Process;
using platform::ProcessCommand;

TEST(WindowsProcessTest, CommandOutputAndExitCodeAreRead) {
  ProcessCommand echo{system_program(L"cmd.exe"), {"/c", "echo", "hello"}, std::nullopt};
  auto process = Process::spawn(echo);
  ASSERT_TRUE(process) << process.error().message;
  const auto c = collect(*process);
  EXPECT_EQ(c.out, std::vector<std::string>{"hello"});
  EXPECT_TRUE(c.err.empty());
  EXPECT_TRUE(c.errors.empty());
  // exit_code only means something once terminated is set. events_after_end counts anything
  // emitted after the end event and must be zero, and next_event then stays empty.
  ASSERT_TRUE(c.terminated);
  EXPECT_EQ(c.exit_code, 0);
  EXPECT_EQ(c.events_after_end, 0);
  EXPECT_FALSE(process->next_event().has_value());

  ProcessCommand exit7{system_program(L"cmd.exe"), {"/c", "exit", "7"}, std::nullopt};
  auto failing = platform::run_to_completion(exit7);
  ASSERT_TRUE(failing) << failing.error().message;
  EXPECT_EQ(failing->exit_code, 7);
}

TEST(WindowsProcessTest, ChildRunsWithoutAConsoleWindow) {
  auto process = Process::spawn(child_command({"console"}));
  ASSERT_TRUE(process) << process.error().message;
  const auto c = collect(*process);
  // In its console mode the child prints no-window, which the test name ties to being started
  // without a console window of its own.
  EXPECT_EQ(c.out, std::vector<std::string>{"no-window"});
  EXPECT_EQ(c.exit_code, 0);
}

TEST(WindowsProcessTest, LinesOfBothStreamsWithoutTerminators) {
  auto process = Process::spawn(child_command({"streams"}));
  ASSERT_TRUE(process) << process.error().message;
  const auto c = collect(*process);
  // Lines come out without terminators. The raw stdout checked below ends its lines with both CRLF
  // and bare LF, and its unterminated tail still arrives as a line when the stream closes.
  EXPECT_EQ(c.out, (std::vector<std::string>{"out one", "out two", "tail without newline"}));
  EXPECT_EQ(c.err, std::vector<std::string>{"err one"});
  EXPECT_EQ(c.exit_code, 5);

  // Whole outputs keep every byte.
  auto whole = platform::run_to_completion(child_command({"streams"}));
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(whole->stdout_bytes, "out one\r\nout two\ntail without newline");
  EXPECT_EQ(whole->stderr_bytes, "err one\n");
  EXPECT_EQ(whole->exit_code, 5);
}

TEST(WindowsProcessTest, LineLongerThanThePipeBuffer) {
  auto process = Process::spawn(child_command({"big"}));
  ASSERT_TRUE(process) << process.error().message;
  const auto c = collect(*process);
  ASSERT_EQ(c.out.size(), 2u);
  // The 200000-byte line must be joined from many pipe reads before it is emitted as one line.
  EXPECT_EQ(c.out[0], std::string(200000, 'x'));
  EXPECT_EQ(c.out[1], "end");
}

TEST(WindowsProcessTest, AnEndlessLineIsCutAtTheCapAndTheNextLineArrivesIntact) {
  auto process = Process::spawn(child_command({"endless-line"}));
  ASSERT_TRUE(process) << process.error().message;
  const auto c = collect(*process);
  ASSERT_EQ(c.out.size(), 2u);
  // The child writes more than kMaxLineBytes on one line. Only the first kMaxLineBytes form the
  // line and the excess is dropped, so the next line is exactly after. Using EXPECT_TRUE with ==
  // makes a failure print only the size, not the long string.
  EXPECT_TRUE(c.out[0] == std::string(platform::kMaxLineBytes, 'x')) << c.out[0].size();
  EXPECT_EQ(c.out[1], "after");
  ASSERT_EQ(c.err.size(), 1u);
  EXPECT_TRUE(c.err[0] == std::string(platform::kMaxLineBytes, 'y')) << c.err[0].size();
  EXPECT_EQ(c.exit_code, 4);
}

TEST(WindowsProcessTest, ArgumentsArriveUnchanged) {
  const std::vector<std::string> args = {
      "plain", "two words", "", "quote\"inside", "trailing\\", "back\\\\slash\\\"quote", "tab\there",
      "C:\\Program Files\\Marqen\\", "Tiếng Việt ✓", "%(title).180B [%(id)s].%(ext)s", "*10-20",
  };
  std::vector<std::string> mode = {"echo-args"};
  mode.insert(mode.end(), args.begin(), args.end());
  auto whole = platform::run_to_completion(child_command(mode));
  ASSERT_TRUE(whole) << whole.error().message;
  std::string expected;
  // The child prints each argument in brackets on its own line, so the empty argument shows as []
  // and trailing backslashes or tabs stay visible.
  for (const auto& a : args) expected += "[" + a + "]\n";
  EXPECT_EQ(whole->stdout_bytes, expected);
}

TEST(WindowsProcessTest, WorkingFolderIsTheOneAsked) {
  TempDir dir;
  auto command = child_command({"cwd"});
  command.working_dir = dir.path();
  auto whole = platform::run_to_completion(command);
  ASSERT_TRUE(whole) << whole.error().message;
  std::error_code ec;
  // Only the first output line is the folder. equivalent compares file identity rather than
  // spelling, and with ec it returns false instead of throwing.
  const auto reported = path_from_utf8(whole->stdout_bytes.substr(0, whole->stdout_bytes.find('\n')));
  EXPECT_TRUE(std::filesystem::equivalent(reported, dir.path(), ec)) << whole->stdout_bytes;
}

TEST(WindowsProcessTest, MissingProgramIsAStartError) {
  TempDir dir;
  auto process = Process::spawn({dir.path() / "missing.exe", {"x"}, std::nullopt});
  ASSERT_FALSE(process);
  EXPECT_EQ(process.error().code, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(process.error().message.empty());
  auto whole = platform::run_to_completion({dir.path() / "missing.exe", {}, std::nullopt});
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().code, ERROR_FILE_NOT_FOUND);
}

TEST(WindowsProcessTest, KillEndsTheChildAndWhatItStarted) {
  auto process = Process::spawn(child_command({"spawn-sleeper"}));
  ASSERT_TRUE(process) << process.error().message;
  const auto line = next_stdout_line(*process);
  ASSERT_TRUE(line);
  // The child prints its grandchild's pid first. Opening that pid before the kill gives a handle
  // to wait on, and SYNCHRONIZE is all the wait needs.
  const DWORD grandchild_pid = static_cast<DWORD>(std::stoul(*line));
  HANDLE grandchild = OpenProcess(SYNCHRONIZE, FALSE, grandchild_pid);
  ASSERT_NE(grandchild, nullptr);

  auto killer = process->kill_handle();
  ASSERT_TRUE(killer);
  ASSERT_TRUE(killer->kill());
  const auto c = collect(*process);
  EXPECT_TRUE(c.terminated);
  EXPECT_NE(c.exit_code, 0);
  // The grandchild must also end within 60 seconds, which shows the kill reaches what the child
  // started.
  EXPECT_EQ(WaitForSingleObject(grandchild, 60000), WAIT_OBJECT_0);
  CloseHandle(grandchild);

  // After the end, a kill is a no-op.
  EXPECT_TRUE(killer->kill());
}

TEST(WindowsProcessTest, DroppingARunningProcessLeavesItRunning) {
  DWORD pid = 0;
  {
    auto process = Process::spawn(child_command({"sleep"}));
    ASSERT_TRUE(process) << process.error().message;
    // Waiting for ready ensures the child runs before the Process object is destroyed at the
    // closing brace.
    ASSERT_EQ(next_stdout_line(*process), "ready");
    pid = static_cast<DWORD>(process->pid());
  }
  HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
  ASSERT_NE(h, nullptr);
  // A zero timeout only polls, so WAIT_TIMEOUT means the child survived the drop. The test then
  // ends the child itself, which is why PROCESS_TERMINATE was requested.
  EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  TerminateProcess(h, 1);
  WaitForSingleObject(h, 60000);
  CloseHandle(h);
}

}  // namespace
}  // namespace marqen::testing
