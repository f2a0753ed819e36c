#pragma once
// Managed state, registered by type once and read by every command afterwards.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace marqen::shell {

class StateStore {
 public:
  // Registers a value of type T; false when one is already registered (it is kept).
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return entries_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The registered value, or null when none is registered yet.
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(std::type_index(typeid(T)));
    if (it == entries_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> entries_;
};

}  // namespace marqen::shell
