#pragma once
// The GTK and WebKit objects live on the main thread; everything else reaches them through
// run_on_main.
#include <functional>
#include <utility>

#include <glib-object.h>

namespace marqen::shell::gtk {

// Remembers the calling thread as the main one (called once, from Builder::build).
void mark_main_thread();
bool on_main_thread();

// Runs `fn` on the main thread: at once when called there, else from the main loop. Never
// runs it on the calling worker, even before the loop has started.
void run_on_main(std::function<void()> fn);

// Owns one reference of a GObject.
template <class T>
class GRef {
 public:
  GRef() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static GRef adopt(T* p) {
    GRef r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own.
  static GRef retain(T* p) {
    if (p) g_object_ref(p);
    return adopt(p);
  }
  GRef(const GRef& o) : p_(o.p_) {
    if (p_) g_object_ref(p_);
  }
  GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GRef& operator=(GRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~GRef() {
    if (p_) g_object_unref(p_);
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace marqen::shell::gtk
