#include "downloads/companion_gate.hpp"

namespace marqen::downloads {

CompanionGate::Pass::~Pass() {
  if (gate_) gate_->leave();
}

CompanionGate::Pass CompanionGate::enter() {
  std::lock_guard lock(mutex_);
  ++runs_;
  return Pass(this);
}

void CompanionGate::leave() {
  std::lock_guard lock(mutex_);
  if (--runs_ > 0 || !waiting_) return;
  // Under the lock: a run that starts now waits until the file is in its place.
  std::exchange(waiting_, nullptr)(false);
}

void CompanionGate::swap_when_idle(Swap swap) {
  std::lock_guard lock(mutex_);
  if (runs_ > 0) {
    waiting_ = std::move(swap);
    return;
  }
  waiting_ = nullptr;
  swap(true);
}

std::size_t CompanionGate::runs() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

bool CompanionGate::swap_waiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(waiting_);
}

}  // namespace marqen::downloads
