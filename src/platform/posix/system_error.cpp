#include "platform/system_error.hpp"

#include <cerrno>
#include <cstring>

namespace marqen::platform {

OsError os_error_from_code(int code) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(code, buf, sizeof buf);
  return OsError{code, text ? std::string(text) : std::string()};
}

OsError last_os_error() { return os_error_from_code(errno); }

}  // namespace marqen::platform
