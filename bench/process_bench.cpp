// The process layer's memory while a companion writes 50 MiB without a newline: the reader
// holds at most one capped line, so the peak resident size grows by about that much, not by
// the 50 MiB. Run by hand: build/test/bench/marqen_process_bench
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include "platform/output_lines.hpp"
#include "platform/process.hpp"

using namespace marqen;

namespace {

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

}  // namespace

static void BM_EndlessLine50MiB(benchmark::State& state) {
  const double before = peak_rss_mib();
  std::size_t longest = 0;
  for (auto _ : state) {
    auto p = platform::Process::spawn(
        {"/bin/sh", {"-c", "head -c 52428800 /dev/zero | tr '\\0' x; printf '\\nafter\\n'"}, std::nullopt});
    if (!p) {
      state.SkipWithError(p.error().message.c_str());
      return;
    }
    while (auto e = p->next_event())
      if (auto* line = std::get_if<platform::StdoutLine>(&*e)) longest = std::max(longest, line->bytes.size());
  }
  state.counters["longest_line_MiB"] = static_cast<double>(longest) / (1024.0 * 1024.0);
  state.counters["peak_rss_growth_MiB"] = peak_rss_mib() - before;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 52428800);
}
BENCHMARK(BM_EndlessLine50MiB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
