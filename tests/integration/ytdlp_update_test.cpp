// yt-dlp's update of itself at start, as the program makes it on Linux: on a copy beside the
// companion, which replaces the companion only when the update ended well and the copy answers
// --version, and never while a yt-dlp run of the program is under way. Stand-in companions
// (shell scripts) do to their own file what yt-dlp's zip build does to its file when it updates:
// they write into it in place, and they fail, hang or are killed on the way; a media-information
// stand-in reads its own file again by name, as Python's zip import does for each module. The
// compiled modules run with the real Python over a zip application of Debian's yt_dlp package.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "app/setup.hpp"
#include "downloads/job_start.hpp"
#include "downloads/media_info.hpp"
#include "downloads/ytdlp_update.hpp"
#include "integration/download_env.hpp"
#include "support/command_call.hpp"
#include "support/core_app.hpp"
#include "support/download_checks.hpp"
#include "support/media.hpp"
#include "util/text.hpp"

namespace marqen::downloads {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls `done` every 50 ms for at most `limit`; a wait for another process, never a measure.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// A stand-in companion of the given version. `update` is the shell code of its
// "--update-to" run, `run` that of every other run (media information, a download); $d is the
// test's folder.
// Every branch ends with an exit: the shell reads its script on from where it was, and the
// update may have rewritten it.
std::string stand_in(const fs::path& folder, const std::string& version, const std::string& update,
                     const std::string& run = "exit 1") {
  return "d='" + folder.string() + "'\n"
         "case \"$1\" in\n"
         "  --version) echo " + version + "; exit 0;;\n"
         "  --update-to)\n" + update + "\nexit $?;;\n"
         "  *)\n" + run + "\nexit $?;;\n"
         "esac\n";
}

// What the update stand-ins write into their own file when they bring a new version: a
// companion of version 2 that is up to date.
constexpr const char* kWriteNew = "cat \"$d/new\" > \"$0\"";

class YtDlpUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_script(core.root() / "new", stand_in(core.root(), "2", "echo 'yt-dlp is up to date (2)'"));
  }

  fs::path companion() const { return core.companions() / "yt-dlp"; }
  void write_companion(const std::string& version, const std::string& update, const std::string& run = "exit 1") {
    testing::write_script(companion(), stand_in(core.root(), version, update, run));
  }

  // The file beside the executable: what it answers to --version ("" when it does not run).
  std::string version() const {
    auto r = platform::run_to_completion({companion(), {"--version"}, std::nullopt});
    return r && r->exit_code == 0 ? std::string(trim(r->stdout_bytes)) : "";
  }
  std::set<std::string> companion_folder() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(core.companions())) names.insert(entry.path().filename().string());
    return names;
  }

  // The name a checked copy made from the companion as it is now has.
  fs::path verified_from_companion() const {
    const auto identity = platform::file_identity(companion());
    EXPECT_TRUE(identity.has_value());
    return verified_copy(companion(), identity.value_or(platform::FileIdentity{}));
  }

  // The companion can then be neither replaced nor removed, not even by root (EPERM).
  void set_immutable(bool on) {
    auto r = platform::run_to_completion({"/usr/bin/chattr", {on ? "+i" : "-i", companion().string()}, std::nullopt});
    ASSERT_TRUE(r && r->exit_code == 0) << (r ? r->stderr_bytes : r.error().message);
    immutable_ = on;
  }
  void TearDown() override {
    if (immutable_) set_immutable(false);
  }

  struct Start {
    std::string out, err;
  };
  // One start of the program on the same folders, with its self-update run to its end.
  Start start() {
    if (started_) core.restart();
    started_ = true;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const auto ok = core.setup();
    core.app().runtime().wait_idle();
    Start s{::testing::internal::GetCapturedStdout(), ::testing::internal::GetCapturedStderr()};
    EXPECT_TRUE(ok.has_value()) << ok.error();
    return s;
  }

  testing::CoreApp core;
  bool started_ = false;
  bool immutable_ = false;
};

TEST_F(YtDlpUpdateTest, AfterEveryStartTheCompanionRunsAndNoCopyIsLeft) {
  struct Case {
    std::string what;
    std::string update;
    std::string version_after;
    std::string out, err;  // of the first start
  };
  const std::vector<Case> cases = {
      {"truncates itself and is killed with -9", ": > \"$0\"; kill -9 $$", "1", "",
       "yt-dlp self-update that bai (bo qua): \n"},
      {"truncates itself, writes half and exits 1 for a full disk",
       "head -c 60 \"$d/new\" > \"$0\"\n"
       "echo 'ERROR: Unable to write to yt-dlp: [Errno 28] No space left on device' >&2; exit 1",
       "1", "", "yt-dlp self-update that bai (bo qua): ERROR: Unable to write to yt-dlp: [Errno 28] No space left on device\n"},
      {"writes a new working version and exits 0", std::string(kWriteNew) + "; echo 'Updated yt-dlp to 2'", "2",
       "yt-dlp self-update: Updated yt-dlp to 2\n", ""},
      {"exits 0 but leaves a file that does not run", "printf 'not a program' > \"$0\"; echo 'Updated yt-dlp to 2'",
       "1", "", "yt-dlp self-update that bai (bo qua): Exec format error (os error 8)\n"},
      {"is up to date", "echo 'yt-dlp is up to date (1)'", "1", "yt-dlp self-update: yt-dlp is up to date (1)\n", ""},
      // The copy is gone: there is no mode of its to read, and nothing goes in.
      {"removes its own copy and exits 0", "rm -f \"$0\"; echo 'Updated yt-dlp to 2'", "1", "",
       "yt-dlp self-update that bai (bo qua): No such file or directory (os error 2)\n"},
      {"writes a new working version that anyone may write to",
       std::string(kWriteNew) + "; chmod 0777 \"$0\"; echo 'Updated yt-dlp to 2'", "2",
       "yt-dlp self-update: Updated yt-dlp to 2\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_companion("1", c.update);
    const auto first = start();
    EXPECT_EQ(first.out, c.out);
    EXPECT_EQ(first.err, c.err);
    EXPECT_EQ(version(), c.version_after);
    EXPECT_EQ(companion_folder(), std::set<std::string>{"yt-dlp"});
    EXPECT_EQ(fs::status(companion()).permissions(), static_cast<fs::perms>(0755));
    // The next start updates the same way (or is up to date): still one file.
    start();
    EXPECT_EQ(version(), c.version_after);
    EXPECT_EQ(companion_folder(), std::set<std::string>{"yt-dlp"});
  }
}

// The swap waits for a yt-dlp run that is loading, whose stand-in reads its own file again by
// name at its end, as Python does for a module it loads late; it is made as that run ends.
TEST_F(YtDlpUpdateTest, ARunLoadingWhileAGoodUpdateFinishesIsNotBrokenAndTheSwapFollowsIt) {
  const std::string loading_run =
      ": > \"$d/run-loading\"\n"
      "while [ ! -e \"$d/update-done\" ] && [ -d \"$d\" ]; do sleep 0.05; done\n"
      "grep -q '^  --version) echo 1; exit 0;;$' \"$0\" || { echo \"ERROR: $0 changed under the run\" >&2; exit 1; }\n"
      "echo '{\"title\":\"Clip\",\"formats\":[{\"format_id\":\"18\",\"ext\":\"mp4\"}]}'";
  struct Run {
    std::string what;
    // Starts the run; what it gives waits for its end and tells whether it succeeded.
    std::function<std::function<bool()>()> start;
  };
  const std::vector<Run> runs = {
      {"media information",
       [&]() -> std::function<bool()> {
         auto info = std::make_shared<Result<VideoInfo>>(std::unexpected(AppError::sidecar("not run")));
         auto thread = std::make_shared<std::thread>(
             [&, info] { *info = get_video_info(core.app(), core.state(), "http://127.0.0.1:9/clip.mp4"); });
         return [info, thread] {
           thread->join();
           EXPECT_TRUE(info->has_value()) << app_error_message(info->error());
           return info->has_value() && (*info)->title == "Clip";
         };
       }},
      {"download",
       [&]() -> std::function<bool()> {
         DownloadJob job;
         job.id = "job-1";
         job.title = "Clip";
         job.url = "http://127.0.0.1:9/clip.mp4";
         job.folder = core.downloads_dir();
         job.selection = "18";
         job.template_ = "%(title)s.%(ext)s";
         fs::create_directories(job.folder);
         EXPECT_TRUE(start_job(core.app(), core.app().try_state<AppState>(), 3, job).has_value());
         return [this] {
           return testing::wait_final_event(core.host(), "job-1") &&
                  testing::job_events(core.host(), "job-1").back().payload.value("status", "") == "completed";
         };
       }},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    fs::remove(core.root() / "run-loading");
    fs::remove(core.root() / "update-done");
    write_companion("1",
                    "while [ ! -e \"$d/run-loading\" ] && [ -d \"$d\" ]; do sleep 0.05; done\n" + std::string(kWriteNew) +
                        "; echo 'Updated yt-dlp to 2'",
                    loading_run);
    if (started_) core.restart();
    started_ = true;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(core.setup().has_value());
    auto ended = run.start();
    // The update ends while the run loads: its verified copy waits.
    EXPECT_TRUE(eventually([&] { return core.state().ytdlp_gate.swap_waiting(); }));
    EXPECT_EQ(version(), "1");

    std::ofstream(core.root() / "update-done") << "";
    EXPECT_TRUE(ended());
    core.app().runtime().wait_idle();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "yt-dlp self-update: Updated yt-dlp to 2\n");
    EXPECT_FALSE(core.state().ytdlp_gate.swap_waiting());
    EXPECT_EQ(version(), "2");
    EXPECT_EQ(companion_folder(), std::set<std::string>{"yt-dlp"});
  }
}

// A swap that fails leaves the companion as it was, and no checked copy that a later start
// would try again. Made at once, its failure is the start's one line, in place of the success
// line; made once a run has ended, the success line was written already and the failure
// follows it. The companion is made immutable before the start (the swap then fails with
// EPERM), or replaced by another build while the swap waits (the program reinstalled).
TEST_F(YtDlpUpdateTest, ASwapThatFailsWritesOnlyWhatHappenedAndLeavesNoCopy) {
  const std::string loading_run =
      ": > \"$d/run-loading\"\n"
      "while [ ! -e \"$d/run-may-end\" ] && [ -d \"$d\" ]; do sleep 0.05; done\n"
      "echo '{\"title\":\"Clip\",\"formats\":[]}'";
  const std::string updating = "while [ ! -e \"$d/run-loading\" ] && [ -d \"$d\" ]; do sleep 0.05; done\n" +
                               std::string(kWriteNew) + "; echo 'Updated yt-dlp to 2'";
  const auto reinstall = [&] {
    const auto other = core.root() / "reinstalled";
    testing::write_script(other, stand_in(core.root(), "3", "exit 1"));
    fs::rename(other, companion());
  };
  struct Case {
    std::string what;
    bool run_under_way;
    bool immutable;
    std::function<void()> while_waiting;
    std::string out, err, version_after;
  };
  const std::string denied = "yt-dlp self-update khong thay duoc ban moi vao cho (bo qua): Operation not permitted (os error 1)\n";
  const std::vector<Case> cases = {
      {"made at once", false, true, nullptr, "", denied, "1"},
      {"made after a run", true, true, nullptr, "yt-dlp self-update: Updated yt-dlp to 2\n", denied, "1"},
      {"made after a run, the companion replaced meanwhile", true, false, reinstall,
       "yt-dlp self-update: Updated yt-dlp to 2\n",
       "yt-dlp self-update khong thay duoc ban moi vao cho (bo qua): yt-dlp da bi thay bang ban khac trong luc cap nhat\n",
       "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* flag : {"run-loading", "run-may-end"}) fs::remove(core.root() / flag);
    if (!c.run_under_way) std::ofstream(core.root() / "run-loading") << "";
    write_companion("1", updating, loading_run);
    if (c.immutable) set_immutable(true);
    if (started_) core.restart();
    started_ = true;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(core.setup().has_value());
    std::thread run;
    if (c.run_under_way) {
      run = std::thread([&] { (void)get_video_info(core.app(), core.state(), "http://127.0.0.1:9/clip.mp4"); });
      EXPECT_TRUE(eventually([&] { return core.state().ytdlp_gate.swap_waiting(); }));
      if (c.while_waiting) c.while_waiting();
      std::ofstream(core.root() / "run-may-end") << "";
      run.join();
    }
    core.app().runtime().wait_idle();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    if (c.immutable) set_immutable(false);
    EXPECT_EQ(version(), c.version_after);
    EXPECT_EQ(companion_folder(), std::set<std::string>{"yt-dlp"});
  }
  // Nothing waits for the next start, whose update then goes through.
  write_companion("1", std::string(kWriteNew) + "; echo 'Updated yt-dlp to 2'");
  const auto next = start();
  EXPECT_EQ(next.out, "yt-dlp self-update: Updated yt-dlp to 2\n");
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(version(), "2");
}

// A media-information run started while the update hangs runs at once.
TEST_F(YtDlpUpdateTest, RunsAreNeverHeldBackForTheUpdateRun) {
  std::ofstream(core.root() / "hang") << "";
  write_companion("1",
                  ": > \"$d/updating\"; while [ -e \"$d/hang\" ]; do sleep 0.05; done\n"
                  "echo 'ERROR: Unable to obtain version info' >&2; exit 1",
                  "echo '{\"title\":\"Clip\",\"formats\":[]}'");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(core.setup().has_value());
  ASSERT_TRUE(eventually([&] { return fs::exists(core.root() / "updating"); }));
  auto info = get_video_info(core.app(), core.state(), "http://127.0.0.1:9/clip.mp4");
  ASSERT_TRUE(info.has_value()) << app_error_message(info.error());
  EXPECT_EQ(info->title, "Clip");
  fs::remove(core.root() / "hang");
  core.app().runtime().wait_idle();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "yt-dlp self-update that bai (bo qua): ERROR: Unable to obtain version info\n");
  EXPECT_EQ(version(), "1");
}

// The program is killed while its update hangs (the update ends with it, cutting its own
// copy short); the copy it leaves is removed by the next start.
TEST_F(YtDlpUpdateTest, AnUpdateThatHangsUntilTheProgramEndsLeavesNothingThatTheNextStartKeeps) {
  std::ofstream(core.root() / "hang") << "";
  write_companion("1",
                  ": > \"$d/updating\"\n"
                  "while [ -e \"$d/hang\" ] && kill -0 $PPID 2>/dev/null; do sleep 0.05; done\n"
                  "[ -e \"$d/hang\" ] && { : > \"$0\"; exit 1; }\n"
                  "echo 'ERROR: Unable to obtain version info' >&2; exit 1");
  auto program = platform::Process::spawn(
      {MARQEN_JOB_HOST, {"--start-only", core.root().string(), core.companions().string()}, std::nullopt});
  ASSERT_TRUE(program.has_value());
  bool started = false;
  while (auto event = program->next_event()) {
    if (auto* line = std::get_if<platform::StdoutLine>(&*event); line && line->bytes == "started") {
      started = true;
      break;
    }
  }
  ASSERT_TRUE(started);
  ASSERT_TRUE(eventually([&] { return fs::exists(core.root() / "updating"); }));
  ASSERT_EQ(::kill(program->pid(), SIGKILL), 0);
  while (program->next_event()) {
  }
  ASSERT_TRUE(eventually([&] { return testing::live_processes_with(core.companions().string()) == 0; }));
  EXPECT_EQ(version(), "1");
  EXPECT_EQ(companion_folder().size(), 2u) << "the killed update's copy";

  fs::remove(core.root() / "hang");
  const auto next = start();
  EXPECT_EQ(next.err, "yt-dlp self-update that bai (bo qua): ERROR: Unable to obtain version info\n");
  EXPECT_EQ(version(), "1");
  EXPECT_EQ(companion_folder(), std::set<std::string>{"yt-dlp"});
}

// What a start finds beside the companion is settled before anything runs: copies of updates
// cut short are removed, a verified copy that waited for its swap is put in place, so that this
// start's own update already runs on it.
TEST_F(YtDlpUpdateTest, AStartRemovesCutShortCopiesAndSwapsInAVerifiedOneBeforeAnythingRuns) {
  testing::write_script(core.root() / "new",
                        stand_in(core.root(), "2", "echo 'by 2' >> \"$d/updates\"; echo 'yt-dlp is up to date (2)'"));
  const std::string update_of_1 = "echo 'by 1' >> \"$d/updates\"; echo 'ERROR: offline' >&2; exit 1";
  const auto plant_cut_short = [&] {
    std::ofstream(core.companions() / "yt-dlp.update-0d6f9d4e-0000-4000-8000-000000000000") << "#!/bin/sh\nca";
    std::ofstream(core.companions() / "yt-dlp.update-0d6f9d4e-0000-4000-8000-000000000000.pyc") << "PK";
  };
  const auto plant_verified = [&] { fs::copy_file(core.root() / "new", verified_from_companion()); };
  // Made from another companion: the program was installed anew since, or upgraded.
  const auto plant_from_another = [&] {
    const auto other = platform::file_identity(core.root() / "new");
    ASSERT_TRUE(other.has_value());
    fs::copy_file(core.root() / "new", verified_copy(companion(), *other));
  };
  // As an earlier version of the program named it, without the identity.
  const auto plant_unnamed = [&] { fs::copy_file(core.root() / "new", core.companions() / "yt-dlp.verified"); };
  struct Case {
    std::string what;
    std::vector<std::function<void()>> plant;
    std::string version_after;
    std::string updated_by;
  };
  const std::vector<Case> cases = {
      {"copies of an update cut short", {plant_cut_short}, "1", "by 1\n"},
      {"a checked copy made from this companion", {plant_verified}, "2", "by 2\n"},
      {"both", {plant_cut_short, plant_verified}, "2", "by 2\n"},
      {"a checked copy made from another companion", {plant_from_another}, "1", "by 1\n"},
      {"a checked copy that names no companion", {plant_unnamed}, "1", "by 1\n"},
      {"one of each", {plant_from_another, plant_unnamed, plant_verified}, "2", "by 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_companion("1", update_of_1);
    fs::remove(core.root() / "updates");
    for (const auto& plant : c.plant) plant();
    const auto s = start();
    EXPECT_EQ(s.err, c.version_after == "1" ? "yt-dlp self-update that bai (bo qua): ERROR: offline\n" : "");
    EXPECT_EQ(version(), c.version_after);
    EXPECT_EQ(testing::read_file_bytes(core.root() / "updates"), c.updated_by);
    EXPECT_EQ(companion_folder(), std::set<std::string>{"yt-dlp"});
  }
}

// The real thing for the compiled modules: a stand-in whose update brings a zip application of
// Debian's yt_dlp package without compiled modules, as yt-dlp's own zip build comes. The
// program compiles its modules with the interpreter of the archive's "#!" line before the swap;
// when that fails, the archive is swapped in as it came and only runs slower.
class CompiledUpdateTest : public YtDlpUpdateTest {
 protected:
  void SetUp() override {
    YtDlpUpdateTest::SetUp();
    auto located = platform::run_to_completion({"/usr/bin/python3", {"-I", kMaker, "--locate"}, std::nullopt});
    ASSERT_TRUE(located && located->exit_code == 0);
    auto made = platform::run_to_completion(
        {"/usr/bin/python3", {"-I", kMaker, std::string(trim(located->stdout_bytes)), plain().string()}, std::nullopt});
    ASSERT_TRUE(made && made->exit_code == 0) << (made ? made->stderr_bytes : made.error().message);
    auto v = platform::run_to_completion({plain(), {"--version"}, std::nullopt});
    ASSERT_TRUE(v && v->exit_code == 0);
    package_version = std::string(trim(v->stdout_bytes));
  }
  fs::path plain() const { return core.root() / "plain.pyz"; }

  // The plain archive with another "#!" line.
  fs::path plain_run_by(const std::string& interpreter_line) const {
    std::string bytes = testing::read_file_bytes(plain());
    bytes.replace(0, bytes.find('\n'), "#!" + interpreter_line);
    const auto out = core.root() / "brought.pyz";
    std::ofstream(out, std::ios::binary) << bytes;
    fs::permissions(out, fs::perms::owner_all);
    return out;
  }

  // "sources compiled": the archive's modules, and those compiled for Debian's Python.
  std::string census() const {
    auto r = platform::run_to_completion(
        {"/usr/bin/python3",
         {"-I", "-c",
          "import importlib.util, sys, zipfile\n"
          "z = zipfile.ZipFile(sys.argv[1])\n"
          "names = set(z.namelist())\n"
          "py = [n for n in names if n.endswith('.py')]\n"
          "fit = [n for n in py if n + 'c' in names and z.read(n + 'c')[:4] == importlib.util.MAGIC_NUMBER]\n"
          "print(len(py) > 1000 and 'sources', 'compiled' if len(fit) == len(py) else len(fit))\n",
          companion().string()},
         std::nullopt});
    return r ? std::string(trim(r->stdout_bytes)) + std::string(trim(r->stderr_bytes)) : r.error().message;
  }

  // Runs Debian's Python and notes its first two arguments (a compile run's second is "-I"),
  // as an interpreter named in the "#!" line with one argument of its own: "refuse" refuses
  // compile runs while the test's file "refuse" is there, "broken" fails every run. It stands
  // in for the update's server too: "--update-to" finds the companion up to date, or fails
  // while the test's file "offline" is there.
  fs::path wrapper() const {
    const auto file = core.root() / "python-wrapper";
    if (fs::exists(file)) return file;
    const std::string d = core.root().string();
    testing::write_script(file, "echo \"$1 $2\" >> '" + d + "/interpreter.log'\n"
                                "[ \"$1\" = broken ] && { echo 'ERROR: broken build' >&2; exit 1; }\n"
                                "[ \"$1\" = refuse ] && [ \"$2\" = -I ] && [ -e '" + d + "/refuse' ] && "
                                "{ echo 'compile refused' >&2; exit 3; }\n"
                                "if [ \"$3\" = --update-to ]; then\n"
                                "  [ -e '" + d + "/offline' ] && { echo 'ERROR: offline' >&2; exit 1; }\n"
                                "  echo 'yt-dlp is up to date'; exit 0\n"
                                "fi\n"
                                "shift; exec /usr/bin/python3 \"$@\"");
    return file;
  }
  // The wrapper's runs, with the update's copies named "COPY" (each start's has a name of its own).
  std::vector<std::string> interpreter_runs() const {
    std::vector<std::string> runs;
    std::istringstream log(testing::read_file_bytes(core.root() / "interpreter.log"));
    const std::string copy_prefix = (core.companions() / "yt-dlp.update-").string();
    for (std::string line; std::getline(log, line);) {
      if (const auto at = line.find(copy_prefix); at != std::string::npos) {
        const auto end = line.find('.', at + copy_prefix.size());
        line.replace(at, (end == std::string::npos ? line.size() : end) - at, copy_name());
      }
      runs.push_back(line);
    }
    return runs;
  }
  static std::string copy_name() { return "COPY"; }

  static constexpr const char* kMaker = MARQEN_SOURCE_DIR "/cmake/ytdlp_zipapp.py";
  std::string package_version;
};

TEST_F(CompiledUpdateTest, TheUpdatedArchiveAnswersThenGetsModulesCompiledByItsOwnInterpreter) {
  struct Case {
    std::string what;
    std::string interpreter_line;
    std::string out, err;
    std::string version_after;
    std::string census;  // "" for a companion that is no zip application
    // The interpreter's runs: its --version check of the new build, then its compile run.
    std::vector<std::string> runs;
  };
  const std::string updated = "yt-dlp self-update: Updated yt-dlp to " + package_version + "\n";
  const std::vector<Case> cases = {
      {"Debian's Python itself", "/usr/bin/python3", updated, "", package_version, "sources compiled", {}},
      {"an interpreter with its one argument", wrapper().string() + "  marked ", updated, "", package_version,
       "sources compiled", {"marked " + copy_name(), "marked -I", "marked " + copy_name() + ".pyc"}},
      {"an interpreter that fails to compile", wrapper().string() + " refuse", updated,
       "yt-dlp self-update khong bien dich duoc module (van chay, cham hon): compile refused\n", package_version,
       "sources 0", {"refuse " + copy_name(), "refuse -I"}},
      // Nothing is compiled for a build that does not run, and no other line is written.
      {"a build that does not run", wrapper().string() + " broken", "",
       "yt-dlp self-update that bai (bo qua): ERROR: broken build\n", "0", "", {"broken " + copy_name()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(core.root() / "interpreter.log");
    std::ofstream(core.root() / "refuse") << "";
    const auto brought = plain_run_by(c.interpreter_line);
    write_companion("0", "cat '" + brought.string() + "' > \"$0\"; echo 'Updated yt-dlp to " + package_version + "'");
    const auto s = start();
    EXPECT_EQ(interpreter_runs(), c.runs);
    EXPECT_EQ(s.out, c.out);
    EXPECT_EQ(s.err, c.err);
    EXPECT_EQ(version(), c.version_after);
    if (!c.census.empty()) EXPECT_EQ(census(), c.census);
    EXPECT_EQ(companion_folder(), std::set<std::string>{"yt-dlp"});
  }
}

// A start whose compiling failed leaves the companion without compiled modules; a later start
// compiles them, on a copy and through the gate, whether its update finds the companion up to
// date or cannot reach its server. A start after that compiles nothing.
TEST_F(CompiledUpdateTest, ACompanionLeftWithoutCompiledModulesIsCompiledAtALaterStart) {
  struct Case {
    std::string what;
    bool offline;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {"up to date", false, "yt-dlp self-update: yt-dlp is up to date\n", ""},
      {"the update cannot reach its server", true, "", "yt-dlp self-update that bai (bo qua): ERROR: offline\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(core.root() / "refuse") << "";
    const auto brought = plain_run_by(wrapper().string() + " refuse");
    write_companion("0", "cat '" + brought.string() + "' > \"$0\"; echo 'Updated yt-dlp to " + package_version + "'");
    const auto first = start();
    ASSERT_EQ(first.err, "yt-dlp self-update khong bien dich duoc module (van chay, cham hon): compile refused\n");
    ASSERT_EQ(census(), "sources 0");

    fs::remove(core.root() / "refuse");
    if (c.offline) std::ofstream(core.root() / "offline") << "";
    else fs::remove(core.root() / "offline");
    const auto later = start();
    EXPECT_EQ(later.out, c.out);
    EXPECT_EQ(later.err, c.err);
    EXPECT_EQ(census(), "sources compiled");
    EXPECT_EQ(version(), package_version);
    EXPECT_EQ(companion_folder(), std::set<std::string>{"yt-dlp"});

    fs::remove(core.root() / "interpreter.log");
    const auto after = start();
    EXPECT_EQ(after.err, c.err);
    EXPECT_EQ(census(), "sources compiled");
    for (const auto& run : interpreter_runs()) EXPECT_FALSE(run.ends_with(" -I")) << run;
  }
}

}  // namespace
}  // namespace marqen::downloads
