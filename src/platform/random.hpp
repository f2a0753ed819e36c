#pragma once
#include <cstddef>

namespace marqen::platform {

// Fills the buffer from the operating system's random source; failing to read it is an
// internal failure that ends the process.
void fill_random(void* buffer, std::size_t size);

}  // namespace marqen::platform
