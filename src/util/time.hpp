#pragma once
#include <chrono>
#include <string>

namespace marqen {

// RFC 3339 text of a UTC instant: seconds, then a fraction only when it is not zero
// (3, 6 or 9 digits), then "+00:00".
std::string rfc3339(std::chrono::system_clock::time_point instant);
std::string rfc3339_now();

}  // namespace marqen
