/*
 * Fills a buffer from the system's preferred random generator, ending the program with a message
 * if the generator fails.
 */
#include "platform/random.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace marqen::platform {

void fill_random(void* buffer, std::size_t size) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // BCryptGenRandom takes a ULONG length, so large requests go in chunks of at most 2^30 bytes.
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
    const NTSTATUS status = BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      std::fprintf(stderr, "BCryptGenRandom failed: 0x%08lx\n", static_cast<unsigned long>(status));
      std::abort();
    }
    p += chunk;
    size -= chunk;
  }
}

}  // namespace marqen::platform
