// The history's costs in the core, with the rows of bench/history_rows.sql. Run by hand, on one
// processor, so that the core and the sqlite3 shell it starts meet the same load:
//
//   taskset -c 3 build/test/bench/marqen_history_bench
//
// - BM_FirstPage: what the history page asks for first (list_downloads, 500 rows, no search)
//   over 100,000 rows against an empty history.
// - BM_SearchAgainstShell: list_downloads with a search over 100,000 rows against the same
//   statement with the same parameters in the sqlite3 shell (its own ".timer", JSON written to
//   /dev/null), taken in turn in every iteration; the counters "ratio" and "cpu_ratio" are
//   core / shell.
// - BM_Start: the setup hook and the page's start-up listings (list_downloads without
//   arguments, list_active_jobs) with 100,000 rows, on a database that a start has opened
//   before ("again") and on one as earlier versions left it ("first").
// Standard error carries the stand-in self-update's line of every start.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "core/history.hpp"
#include "core/history_schema.hpp"
#include "platform/process.hpp"
#include "support/command_call.hpp"
#include "support/core_app.hpp"
#include "support/media.hpp"
#include "support/temp_dir.hpp"
#include "util/path_text.hpp"

using namespace marqen;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Adds `rows` rows of bench/history_rows.sql; false when the statement fails.
bool fill_history(db::Connection& connection, std::int64_t rows) {
  if (rows == 0) return true;
  static const std::string sql =
      testing::read_file_bytes(path_from_utf8(MARQEN_SOURCE_DIR) / "bench" / "history_rows.sql");
  auto stmt = connection.prepare(sql);
  return stmt && stmt->bind_int64(1, rows) && stmt->run() && stmt->finalize();
}

bool fill_shared_history(testing::CoreApp& core, std::int64_t rows) {
  std::lock_guard lock(core.state().db.mutex);
  return fill_history(core.state().db.connection, rows);
}

// A history database as the starts of earlier versions left it: the schema batch, the added
// columns, and `rows` rows.
bool make_earlier_database(const std::filesystem::path& db_path, std::int64_t rows) {
  std::filesystem::create_directories(db_path.parent_path());
  auto c = db::Connection::open(db_path);
  if (!c || !c->execute_batch(kSchemaBatch)) return false;
  for (const auto& column : kMigrationColumns) {
    if (!c->execute("ALTER TABLE downloads ADD COLUMN " + std::string(column.name) + " " + std::string(column.type)))
      return false;
  }
  return fill_history(*c, rows);
}

// The stand-in's self-update fails, so that its line goes to standard error and standard output
// carries the figures alone.
void quiet_update(testing::CoreApp& core) { core.ytdlp().plan({{"update", {{"exit", 1}}}}); }

bool start_quietly(testing::CoreApp& core) {
  quiet_update(core);
  return core.setup().has_value();
}

std::size_t records_in(const testing::CallReply& reply) { return reply.ok ? reply.value().size() : 0; }

}  // namespace

static void BM_FirstPage(benchmark::State& state) {
  testing::CoreApp core;
  if (!start_quietly(core) || !fill_shared_history(core, state.range(0))) return state.SkipWithError("no history");
  const Json args = {{"query", nullptr}, {"limit", 500}, {"offset", 0}};
  std::size_t shown = 0;
  for (auto _ : state) {
    auto reply = testing::call_command(core.app(), "list_downloads", args);
    benchmark::DoNotOptimize(reply);
    state.PauseTiming();
    shown = records_in(reply);
    state.ResumeTiming();
  }
  state.counters["records"] = static_cast<double>(shown);
}
BENCHMARK(BM_FirstPage)->Arg(0)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The processor time of the calling thread, which the load of a shared machine does not stretch.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The shell's ".timer" line of each statement: "Run Time: real R user U sys S" (seconds).
struct ShellTimes {
  std::vector<double> real_ms, cpu_ms;
};
ShellTimes shell_times(const std::string& output) {
  ShellTimes times;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    double real = 0, user = 0, sys = 0;
    if (std::sscanf(line.c_str(), "Run Time: real %lf user %lf sys %lf", &real, &user, &sys) != 3) continue;
    times.real_ms.push_back(real * 1000);
    times.cpu_ms.push_back((user + sys) * 1000);
  }
  return times;
}

double mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// Rare: eleven rows match, so the whole history is read. Recent: the newest rows match, and the
// page is made after some 500 of them. Spread: one row in nine matches but the newest matches
// lie far apart, so some 80,000 rows are read. Each iteration runs the search `repeats` times in
// the core, then as often in one run of the shell (more than once where a search takes about as
// long as the shell's timer counts, a millisecond); "ratio" compares the medians of the wall
// times, "cpu_ratio" those of the processor times (the shell's "user" and "sys").
static void BM_SearchAgainstShell(benchmark::State& state, const char* query, int repeats) {
  const std::size_t kRepeats = static_cast<std::size_t>(repeats);
  testing::CoreApp core;
  if (!start_quietly(core) || !fill_shared_history(core, 100'000)) return state.SkipWithError("no history");

  // The core's statement, its parameters as the core binds them for a search of the first page.
  testing::TempDir dir;
  const auto script = dir.path() / "query.sql";
  {
    std::ofstream out(script, std::ios::binary);
    for (std::size_t i = 0; i < kRepeats; ++i) out << query_downloads_statement() << ";\n";
  }
  const std::string q = query;
  const platform::ProcessCommand shell{"/usr/bin/sqlite3",
                                       {"-batch", "-json", "-cmd", ".parameter set ?1 '" + q + "'", "-cmd",
                                        ".parameter set ?2 '%" + q + "%'", "-cmd", ".parameter set ?3 500", "-cmd",
                                        ".parameter set ?4 0", "-cmd", ".timer on", "-cmd", ".output /dev/null",
                                        "-cmd", ".read " + path_to_utf8(script), path_to_utf8(core.db_path()), ".exit"},
                                       std::nullopt};
  const Json args = {{"query", q}, {"limit", 500}, {"offset", 0}};
  std::vector<double> core_ms, core_cpu_ms, shell_ms, shell_cpu_ms;
  std::size_t found = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const double cpu_start = thread_cpu_ms();
    for (std::size_t i = 0; i < kRepeats; ++i) {
      auto reply = testing::call_command(core.app(), "list_downloads", args);
      benchmark::DoNotOptimize(reply);
      if (i == 0) found = records_in(reply);
    }
    core_cpu_ms.push_back((thread_cpu_ms() - cpu_start) / repeats);
    core_ms.push_back(ms_since(start) / repeats);
    state.SetIterationTime(core_ms.back() / 1000);

    auto run = platform::run_to_completion(shell);
    if (!run || run->exit_code != 0) return state.SkipWithError("the sqlite3 shell failed");
    const auto times = shell_times(run->stdout_bytes);
    if (times.real_ms.size() != kRepeats) return state.SkipWithError("the shell's timer gave no figure");
    shell_ms.push_back(mean(times.real_ms));
    shell_cpu_ms.push_back(mean(times.cpu_ms));
  }
  // Medians: a moment of load on a shared machine falls on one side of a pair.
  state.counters["core_ms"] = median(core_ms);
  state.counters["shell_ms"] = median(shell_ms);
  state.counters["ratio"] = median(core_ms) / median(shell_ms);
  state.counters["cpu_ratio"] = median(core_cpu_ms) / median(shell_cpu_ms);
  state.counters["records"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(BM_SearchAgainstShell, rare, "number 4242", 1)
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_SearchAgainstShell, recent, "number 9", 10)
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_SearchAgainstShell, spread, "number 1", 1)
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// `first`: every start meets a database as earlier versions left it (copied in, untimed);
// otherwise every start after the first meets the one the start before it opened.
static void BM_Start(benchmark::State& state, bool first) {
  testing::TempDir dir;
  const auto earlier = dir.path() / "earlier.sqlite3";
  if (!make_earlier_database(earlier, 100'000)) return state.SkipWithError("no history");
  testing::CoreApp core;
  quiet_update(core);
  std::filesystem::create_directories(core.data_dir());
  std::filesystem::copy_file(earlier, core.db_path());
  if (!first && !core.setup()) return state.SkipWithError("setup failed");

  double setup_ms = 0, lists_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    core.restart();
    if (first) {
      for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(path_from_utf8(path_to_utf8(core.db_path()) + suffix));
      std::filesystem::copy_file(earlier, core.db_path(), std::filesystem::copy_options::overwrite_existing);
    }
    state.ResumeTiming();
    const auto start = Clock::now();
    if (!core.setup()) return state.SkipWithError("setup failed");
    const double setup = ms_since(start);
    const auto lists = testing::call_command(core.app(), "list_downloads");
    const auto active = testing::call_command(core.app(), "list_active_jobs");
    const double total = ms_since(start);
    state.SetIterationTime(total / 1000);
    setup_ms += setup;
    lists_ms += total - setup;
    if (!lists.ok || !active.ok) return state.SkipWithError("a start-up listing failed");
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["setup_ms"] = setup_ms / n;
  state.counters["lists_ms"] = lists_ms / n;
}
BENCHMARK_CAPTURE(BM_Start, again, false)->Iterations(10)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Start, first, true)->Iterations(10)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
