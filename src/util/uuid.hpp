#pragma once
#include <string>

namespace marqen {

// A version 4 UUID from the system's random source: 36 lower-case characters with hyphens.
std::string new_uuid_v4();

}  // namespace marqen
