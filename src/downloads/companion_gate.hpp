#pragma once
// The gate of the yt-dlp companion. Every yt-dlp run of the program (media information, a
// download) holds a pass for as long as it runs, and the self-update puts its verified copy in
// the companion's place through the gate, only while no run is under way: a running yt-dlp zip
// build reads its archive again by name for each module it loads, so a file replaced under it
// breaks it.
#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>

namespace marqen::downloads {

class CompanionGate {
 public:
  // One run under way; the last pass to end makes the swap that waits.
  class Pass {
   public:
    Pass(Pass&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Pass& operator=(Pass&&) = delete;
    ~Pass();

   private:
    friend class CompanionGate;
    explicit Pass(CompanionGate* gate) : gate_(gate) {}
    CompanionGate* gate_;
  };

  // Waits only while a swap is being made (a rename), never for an update run.
  Pass enter();

  // The swap; `at_once` tells whether it is made inside swap_when_idle (no run was under way),
  // else it is made as the last run ends, on that run's thread.
  using Swap = std::function<void(bool at_once)>;

  // Makes `swap` now when no run is under way, else as the last run under way ends; a swap that
  // still waits is replaced. Runs that start meanwhile wait for it, so `swap` must be short and
  // must not enter the gate.
  void swap_when_idle(Swap swap);

  std::size_t runs() const;
  bool swap_waiting() const;

 private:
  void leave();

  mutable std::mutex mutex_;
  std::size_t runs_ = 0;
  Swap waiting_;
};

}  // namespace marqen::downloads
