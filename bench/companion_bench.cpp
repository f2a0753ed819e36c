// How fast the yt-dlp companion starts: its media information of a local file
// (--dump-single-json, as the program asks it, of a clip on a server on 127.0.0.1) against
// Debian's own /usr/bin/yt-dlp, the medians of 5 runs each. Once for the companion the build
// makes; once after the program's update of it by a stand-in that brings the package's zip
// application without compiled modules (as yt-dlp's own zip build comes); once for that zip
// as it came; and once after a start that found such a zip as the companion, left so by a
// start whose compiling failed, and compiled it (its update stands in for the server and finds
// it up to date). The counters "*_ratio" are each companion's median over Debian's.
// Run by hand: build/test/bench/marqen_companion_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <vector>

#include "downloads/ytdlp_args.hpp"
#include "downloads/ytdlp_update.hpp"
#include "integration/download_env.hpp"
#include "platform/process.hpp"
#include "support/command_call.hpp"
#include "support/core_app.hpp"
#include "support/http_server.hpp"
#include "support/media.hpp"
#include "util/text.hpp"

using namespace marqen;
namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 5;

// The median wall time of `kRuns` runs, or a negative number when a run fails.
double median_seconds(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto run = platform::run_to_completion({program, args, std::nullopt});
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!run || run->exit_code != 0) return -1;
  }
  std::sort(times.begin(), times.end());
  return times[kRuns / 2];
}

bool run_ok(const platform::ProcessCommand& command) {
  auto run = platform::run_to_completion(command);
  return run && run->exit_code == 0;
}

}  // namespace

static void BM_CompanionMediaInfoAgainstDebiansYtDlp(benchmark::State& state) {
  testing::HttpServer server;
  server.serve_file("/clip.mp4", testing::test_clip(), "video/mp4");
  const auto args = downloads::media_info_args(server.url("/clip.mp4"), false, {}, {});
  const fs::path debian = "/usr/bin/yt-dlp";
  const fs::path built = fs::path(MARQEN_BINARY_DIR) / "yt-dlp";
  const std::string maker = MARQEN_SOURCE_DIR "/cmake/ytdlp_zipapp.py";

  for (auto _ : state) {
    testing::CoreApp core;
    // The package's zip application as yt-dlp's own zip build comes: no compiled modules.
    const auto plain = core.root() / "plain.pyz";
    auto located = platform::run_to_completion({"/usr/bin/python3", {"-I", maker, "--locate"}, std::nullopt});
    if (!located || located->exit_code != 0 ||
        !run_ok({"/usr/bin/python3", {"-I", maker, std::string(trim(located->stdout_bytes)), plain.string()}, std::nullopt})) {
      state.SkipWithError("cannot make the zip application of Debian's yt_dlp");
      return;
    }
    testing::write_script(core.companions() / "yt-dlp",
                          "case \"$1\" in --update-to) cat '" + plain.string() + "' > \"$0\"; echo Updated; exit 0;; esac");
    // One start with its self-update run to its end: how long it took, or a negative number.
    const auto timed_start = [&] {
      const auto start = std::chrono::steady_clock::now();
      if (!core.setup()) return -1.0;
      core.app().runtime().wait_idle();
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const double update_s = timed_start();
    const auto updated = core.companions() / "yt-dlp";
    if (!downloads::zipapp_interpreter(updated)) {
      state.SkipWithError("the update did not put the zip application in place");
      return;
    }
    const auto updated_copy = core.root() / "updated";
    fs::copy_file(updated, updated_copy);

    // The zip as the companion, run by an interpreter whose update run answers "up to date".
    const auto wrapper = core.root() / "python";
    testing::write_script(wrapper, "[ \"$2\" = --update-to ] && { echo 'yt-dlp is up to date'; exit 0; }\n"
                                   "exec /usr/bin/python3 \"$@\"");
    std::string bytes = testing::read_file_bytes(plain);
    bytes.replace(0, bytes.find('\n'), "#!" + wrapper.string());
    {
      std::ofstream(core.companions() / "yt-dlp", std::ios::binary | std::ios::trunc) << bytes;
    }
    fs::permissions(core.companions() / "yt-dlp", static_cast<fs::perms>(0755));
    core.restart();
    const double recompile_s = timed_start();
    if (update_s < 0 || recompile_s < 0) {
      state.SkipWithError("setup failed");
      return;
    }
    const auto recompiled = core.root() / "recompiled";
    fs::copy_file(core.companions() / "yt-dlp", recompiled);

    const double debian_s = median_seconds(debian, args);
    const double before_s = median_seconds(built, args);
    const double after_s = median_seconds(updated_copy, args);
    const double uncompiled_s = median_seconds(plain, args);
    const double recompiled_s = median_seconds(recompiled, args);
    if (debian_s < 0 || before_s < 0 || after_s < 0 || uncompiled_s < 0 || recompiled_s < 0) {
      state.SkipWithError("a --dump-single-json run failed");
      return;
    }
    state.counters["debian_s"] = debian_s;
    state.counters["before_s"] = before_s;
    state.counters["after_s"] = after_s;
    state.counters["uncompiled_s"] = uncompiled_s;
    state.counters["recompiled_s"] = recompiled_s;
    state.counters["update_s"] = update_s;
    state.counters["recompile_start_s"] = recompile_s;
    state.counters["before_ratio"] = before_s / debian_s;
    state.counters["after_ratio"] = after_s / debian_s;
    state.counters["uncompiled_ratio"] = uncompiled_s / debian_s;
    state.counters["recompiled_ratio"] = recompiled_s / debian_s;
  }
}
BENCHMARK(BM_CompanionMediaInfoAgainstDebiansYtDlp)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
