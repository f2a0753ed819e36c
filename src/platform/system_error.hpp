#pragma once
#include <string>
#include <system_error>

namespace marqen::platform {

// An operating-system error as a value: its code and the system's message for it.
struct OsError {
  int code = 0;  // errno on POSIX, GetLastError() on Windows
  std::string message;
};

OsError last_os_error();                // errno / GetLastError of the calling thread
OsError os_error_from_code(int code);   // message for a given code

}  // namespace marqen::platform
