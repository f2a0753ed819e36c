// The download manager's costs: progress-line parsing, one job through the core against the
// same yt-dlp run bare, the answer time of a 200-item batch (the history's searches are
// history_bench's). Run by hand: build/test/bench/marqen_download_bench
#include <benchmark/benchmark.h>

#include <chrono>

#include "downloads/download_commands.hpp"
#include "downloads/job_start.hpp"
#include "downloads/progress_line.hpp"
#include "downloads/ytdlp_args.hpp"
#include "integration/download_env.hpp"
#include "platform/executable.hpp"
#include "platform/process.hpp"
#include "support/command_call.hpp"
#include "support/http_server.hpp"

using namespace marqen;

static void BM_ParseProgressLine(benchmark::State& state) {
  const std::string line = "download:  45.2%| 2.10MiB/s|00:15";
  for (auto _ : state) benchmark::DoNotOptimize(downloads::parse_output_line(line));
}
BENCHMARK(BM_ParseProgressLine);

// One download of a local file through start_job (row, events, runner, outcome) against
// the same argument list run bare; the counter "ratio" is core / bare.
static void BM_JobThroughCoreVersusBare(benchmark::State& state) {
  testing::DownloadEnv env;
  testing::HttpServer server;
  server.serve_file("/clip.mp4", testing::test_clip(), "video/mp4");
  double core_total = 0, bare_total = 0;
  int round = 0;
  for (auto _ : state) {
    ++round;
    const auto folder = env.root.path() / ("bare" + std::to_string(round));
    std::filesystem::create_directories(folder / "tmp");
    downloads::DownloadArgsInput input;
    input.url = server.url("/clip.mp4");
    input.folder = folder.string();
    input.selection = "b";
    input.output_template = "%(title)s [%(id)s].%(ext)s";
    input.temp_folder = (folder / "tmp").string();
    auto bare_start = std::chrono::steady_clock::now();
    auto bare = platform::run_to_completion(
        {std::filesystem::path(MARQEN_BINARY_DIR) / "yt-dlp", downloads::download_args(input), std::nullopt});
    const double bare_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - bare_start).count();
    if (!bare || bare->exit_code != 0) state.SkipWithError("bare run failed");

    auto job = env.job(server.url("/clip.mp4"));
    job.folder = env.root.path() / ("core" + std::to_string(round));
    std::filesystem::create_directories(job.folder);
    auto core_start = std::chrono::steady_clock::now();
    if (!downloads::start_job(env.test.app, env.state, 3, job) || !env.wait_final(job.id))
      state.SkipWithError("job failed");
    env.test.app.runtime().wait_idle();
    const double core_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - core_start).count();
    core_total += core_s;
    bare_total += bare_s;
  }
  state.counters["core_s"] = core_total / round;
  state.counters["bare_s"] = bare_total / round;
  state.counters["ratio"] = core_total / bare_total;
}
BENCHMARK(BM_JobThroughCoreVersusBare)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The answer of download_batch for 200 links, with a format id and with a preset, which needs
// the converter (the one kept in the data folder, a copy of Debian's); the jobs' own runs (a
// yt-dlp that fails at once) are not timed.
static void BM_DownloadBatchAnswer200(benchmark::State& state, const char* selection) {
  testing::DownloadEnv env;
  testing::write_script(env.companions / "yt-dlp", "exit 1");
  std::filesystem::create_directories(env.data_dir / "ffmpeg");
  if (!platform::copy_executable("/usr/bin/ffmpeg", env.data_dir / "ffmpeg" / "ffmpeg"))
    state.SkipWithError("no converter to keep");
  int round = 0;
  for (auto _ : state) {
    downloads::BatchRequest request;
    request.selection = selection;
    ++round;
    for (int i = 0; i < 200; ++i)
      request.items.push_back({"http://127.0.0.1:9/r" + std::to_string(round) + "/" + std::to_string(i), "t", std::nullopt});
    auto result = downloads::download_batch(env.test.app, env.state, request);
    benchmark::DoNotOptimize(result);
    state.PauseTiming();
    if (!result || result->item_ids.size() != 200) state.SkipWithError("batch refused");
    env.test.app.runtime().wait_idle();
    state.ResumeTiming();
  }
}
BENCHMARK_CAPTURE(BM_DownloadBatchAnswer200, b, "b")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DownloadBatchAnswer200, best, "best")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
