#pragma once
#include <optional>
#include <string>
#include <system_error>

namespace marqen::platform {

// An operating-system error as a value: its code and the system's message for it.
struct OsError {
  std::optional<int> code;  // errno on POSIX, GetLastError() on Windows; none for other failures
  std::string message;
};

OsError last_os_error();                // errno / GetLastError of the calling thread
OsError os_error_from_code(int code);   // message for a given code

}  // namespace marqen::platform
