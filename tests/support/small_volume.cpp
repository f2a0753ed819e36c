#include "support/small_volume.hpp"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>
#include <string>

#include "platform/free_space.hpp"
#include "util/path_text.hpp"

namespace marqen::testing {

namespace {
const std::filesystem::path kFiller = "filler";
}

void SmallVolume::leave_free(std::uint64_t bytes) {
  // Never more than the volume holds: a root that turned out to be another disk is not filled.
  const auto before = platform::available_bytes(root_);
  if (!before || *before > size_) {
    ADD_FAILURE() << path_display(root_) << " is not the small volume it was made as";
    return;
  }
  std::ofstream out(root_ / kFiller, std::ios::binary | std::ios::app);
  const std::string chunk(64 * 1024, 'f');
  for (std::uint64_t written = 0; written < size_;) {
    const auto free = platform::available_bytes(root_);
    if (!free || *free <= bytes) return;
    // A page at a time near the end: the volume counts whole pages.
    const auto n = std::min<std::uint64_t>(chunk.size(), std::max<std::uint64_t>(*free - bytes, 4096));
    if (!out.write(chunk.data(), static_cast<std::streamsize>(n)) || !out.flush()) return;
    written += n;
  }
}

void SmallVolume::make_room() {
  std::error_code ec;
  std::filesystem::remove(root_ / kFiller, ec);
}

}  // namespace marqen::testing
