/*
 * Removes the folder with everything in it, first restoring the owner's rights on its top folder,
 * ignoring errors.
 */
#include "support/temp_dir.hpp"

namespace marqen::testing {

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

}  // namespace marqen::testing
