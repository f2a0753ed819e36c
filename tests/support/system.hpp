#pragma once
// What the shared tests ask of the system they run on.
#include <filesystem>
#include <optional>
#include <string_view>

namespace marqen::testing {

// "" on POSIX, ".exe" on Windows: the tests' own knowledge of executable names.
extern const std::string_view kExecutableSuffix;

// The running test program's own file.
std::filesystem::path this_executable();

// Whether a process with this id still runs (a zombie does not count).
bool process_running(int pid);

// `prefix` (ASCII) followed by a name that is not valid Unicode, as each system allows one: the
// byte 0xff on POSIX, an unpaired surrogate on Windows.
std::filesystem::path path_not_unicode(std::string_view prefix);

// Sets a variable of this process's environment, which the programs it starts inherit; a null
// value removes it.
void set_env(const char* name, const char* value);

// Whether the tests run on POSIX, for cases that only POSIX has: permission bits that decide
// whether a file runs, a converter taken from the search path.
extern const bool kPosix;

// The folder that holds users' profile folders: "C:\Users" on Windows; none on POSIX, where a
// test makes a profile folder of its own in a temporary folder.
std::optional<std::filesystem::path> users_folder();

}  // namespace marqen::testing
