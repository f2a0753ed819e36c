/*
 * On POSIX, an executable's file name is its stem unchanged, with no suffix added.
 */
#include "platform/executable_name.hpp"

namespace marqen::platform {

std::string executable_file_name(std::string_view stem) { return std::string(stem); }

}  // namespace marqen::platform
