#include "support/small_volume.hpp"

#include <algorithm>
#include <fstream>
#include <string>

#include "platform/free_space.hpp"
#include "util/path_text.hpp"

namespace marqen::testing {

namespace {
const char* const kFiller = "filler";
}

void SmallVolume::leave_free(std::uint64_t bytes) {
  std::ofstream out(root_ / kFiller, std::ios::binary | std::ios::app);
  const std::string chunk(64 * 1024, 'f');
  for (;;) {
    const auto free = platform::available_bytes(root_);
    if (!free || *free <= bytes) return;
    // A page at a time near the end: the volume counts whole pages.
    const auto n = std::min<std::uint64_t>(chunk.size(), std::max<std::uint64_t>(*free - bytes, 4096));
    if (!out.write(chunk.data(), static_cast<std::streamsize>(n)) || !out.flush()) return;
  }
}

void SmallVolume::make_room() {
  std::error_code ec;
  std::filesystem::remove(root_ / kFiller, ec);
}

}  // namespace marqen::testing
