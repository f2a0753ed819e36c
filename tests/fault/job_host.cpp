// A stand-in for the program: the setup hook over a recording host, then a batch of
// downloads under a limit of 2, so that some jobs run and some wait. Prints "ready" once two
// of them (or each, when fewer) are downloading and then waits to be killed. With --at-answer it
// prints the ids of the batch's answer instead, as soon as it is there, each as a line
// "item <id>", then "answered". With --start-only it starts no download: it prints "started"
// once the setup hook has returned (its self-update runs on) and waits to be killed. With
// --folder the downloads go to that folder.
//
//   marqen_job_host [--at-answer] [--folder <folder>] <home root> <companion folder> <link>...
//   marqen_job_host --start-only <home root> <companion folder>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

#include "app/setup.hpp"
#include "core/state.hpp"
#include "downloads/download_commands.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"

using namespace marqen;

namespace {

[[noreturn]] void wait_to_be_killed() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
}

}  // namespace

int main(int argc, char** argv) {
  bool at_answer = false, start_only = false;
  const char* folder = nullptr;
  for (; argc > 1 && std::string_view(argv[1]).starts_with("--"); --argc, ++argv) {
    const std::string_view option = argv[1];
    if (option == "--at-answer") {
      at_answer = true;
    } else if (option == "--start-only") {
      start_only = true;
    } else if (option == "--folder" && argc > 2) {
      folder = argv[2];
      --argc;
      ++argv;
    } else {
      return 2;
    }
  }
  if (argc < (start_only ? 3 : 4)) return 2;
  testing::use_private_home(argv[1]);
  auto test = testing::make_test_app(argv[2]);
  if (auto ok = setup_app(test.app); !ok) {
    std::fprintf(stderr, "setup: %s\n", ok.error().c_str());
    return 1;
  }
  if (start_only) {
    std::printf("started\n");
    std::fflush(stdout);
    wait_to_be_killed();
  }
  auto state = test.app.try_state<AppState>();
  {
    std::lock_guard lock(state->db.mutex);
    if (!state->db.connection.execute("INSERT OR REPLACE INTO settings(key,value) VALUES('concurrency','2')")) return 1;
  }
  downloads::BatchRequest request;
  request.selection = "b";
  if (folder) request.folder = folder;
  for (int i = 3; i < argc; ++i) request.items.push_back({argv[i], "Item " + std::to_string(i - 3), std::nullopt});
  auto batch = downloads::download_batch(test.app, state, request);
  if (!batch) return 1;
  if (at_answer) {
    for (const auto& id : batch->item_ids) std::printf("item %s\n", id.c_str());
    std::printf("answered\n");
    std::fflush(stdout);
    wait_to_be_killed();
  }
  const int running = std::min<int>(2, static_cast<int>(request.items.size()));
  const bool two_running = test.host->wait_for([&](const std::vector<testing::RecordedEvent>& events) {
    int downloading = 0;
    for (const auto& e : events)
      downloading += e.payload.value("status", "") == "downloading" && e.payload.value("percent", 0.0) > 0;
    return downloading >= running;
  });
  std::printf("%s\n", two_running ? "ready" : "timeout");
  std::fflush(stdout);
  wait_to_be_killed();
}
