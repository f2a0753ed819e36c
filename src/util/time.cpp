/*
 * Formats a system_clock instant as UTC RFC 3339 text. The instant is split into whole seconds and
 * a non-negative nanosecond remainder. The seconds become a civil date and a time of day.
 */
#include "util/time.hpp"

#include <fmt/format.h>

namespace marqen {

std::string rfc3339(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  const auto ns_total = duration_cast<nanoseconds>(instant.time_since_epoch()).count();
  auto secs = ns_total / 1'000'000'000;
  auto nanos = ns_total % 1'000'000'000;
  // Before the epoch the remainder comes out negative: -1 ns becomes second -1 plus 999999999 ns,
  // i.e. 1969-12-31T23:59:59.999999999.
  if (nanos < 0) { nanos += 1'000'000'000; secs -= 1; }
  const sys_seconds whole{seconds{secs}};
  const auto day = floor<days>(whole);
  const year_month_day ymd{day};
  const hh_mm_ss hms{whole - day};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  if (nanos != 0) {
    // The shortest exact precision wins: 500 ms gives ".500", and 1 µs gives ".000001".
    if (nanos % 1'000'000 == 0) out += fmt::format(".{:03}", nanos / 1'000'000);
    else if (nanos % 1'000 == 0) out += fmt::format(".{:06}", nanos / 1'000);
    else out += fmt::format(".{:09}", nanos);
  }
  out += "+00:00";
  return out;
}

std::string rfc3339_now() { return rfc3339(std::chrono::system_clock::now()); }

}  // namespace marqen
