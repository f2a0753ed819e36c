#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "shell/runtime.hpp"
#include "support/recording_host.hpp"

namespace marqen::shell {
namespace {

// A task that blocks must not hold back the tasks started after it.
TEST(RuntimeTest, ABlockedTaskDoesNotStarveLaterOnes) {
  Runtime runtime;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> done{0};
  for (int i = 0; i < 8; ++i) runtime.spawn([released] { released.wait(); });
  std::promise<void> ran;
  runtime.spawn([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  release.set_value();
  runtime.wait_idle();
}

// The last application handle may be dropped inside one of the runtime's own tasks.
TEST(RuntimeTest, LastHandleDroppedInsideATask) {
  std::promise<void> finished;
  {
    auto app = testing::make_test_app().app;
    app.spawn([app, &finished]() mutable {
      auto keep = std::move(app);
      (void)keep;
      finished.set_value();
    });
  }
  EXPECT_EQ(finished.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

}  // namespace
}  // namespace marqen::shell
