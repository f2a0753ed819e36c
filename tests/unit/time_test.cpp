// Timestamps of rows: seconds, then a fraction only when it is not zero, in 3, 6 or 9 digits,
// the fewest that hold it whole.
#include <gtest/gtest.h>

#include <chrono>

#include "util/time.hpp"

namespace marqen {
namespace {

TEST(TimeTest, Rfc3339WritesTheFractionInThreeSixOrNineDigits) {
  using namespace std::chrono;
  // 2024-02-29T23:59:59 UTC, a leap day's last second.
  constexpr std::int64_t kLeapSecond = 1'709'251'199;
  struct Case {
    std::int64_t seconds;
    std::int64_t nanoseconds;
    const char* text;
  };
  const Case cases[] = {
      {kLeapSecond, 0, "2024-02-29T23:59:59+00:00"},
      {kLeapSecond, 500'000'000, "2024-02-29T23:59:59.500+00:00"},
      {kLeapSecond, 120'000'000, "2024-02-29T23:59:59.120+00:00"},
      {kLeapSecond, 1'000'000, "2024-02-29T23:59:59.001+00:00"},
      {kLeapSecond, 123'400'000, "2024-02-29T23:59:59.123400+00:00"},
      {kLeapSecond, 100'000, "2024-02-29T23:59:59.000100+00:00"},
      {kLeapSecond, 123'456'000, "2024-02-29T23:59:59.123456+00:00"},
      {kLeapSecond, 123'456'789, "2024-02-29T23:59:59.123456789+00:00"},
      {kLeapSecond, 1, "2024-02-29T23:59:59.000000001+00:00"},
      {kLeapSecond, 100, "2024-02-29T23:59:59.000000100+00:00"},
      {0, 0, "1970-01-01T00:00:00+00:00"},
      {-1, 999'999'999, "1969-12-31T23:59:59.999999999+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto since_1970 = seconds{c.seconds} + nanoseconds{c.nanoseconds};
    const system_clock::time_point instant{duration_cast<system_clock::duration>(since_1970)};
    EXPECT_EQ(rfc3339(instant), c.text);
  }
}

}  // namespace
}  // namespace marqen
