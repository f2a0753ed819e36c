/*
 * Makes a size-limited tmpfs mounted on a fresh temporary folder. When the mount is refused, make
 * removes the folder and returns the reason. The destructor detaches the mount and removes the
 * folder.
 */
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/small_volume.hpp"

namespace marqen::testing {

std::expected<std::unique_ptr<SmallVolume>, std::string> SmallVolume::make(std::uint64_t bytes) {
  std::string folder = (std::filesystem::temp_directory_path() / "marqen-volume-XXXXXX").native();
  // mkdtemp fills in the XXXXXX in place, so folder then names the created folder.
  if (!::mkdtemp(folder.data())) return std::unexpected(std::string("no folder to mount on: ") + std::strerror(errno));
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    // errno is saved before rmdir, which could overwrite it.
    const int error = errno;
    ::rmdir(folder.c_str());
    return std::unexpected(std::string("mounting a tmpfs was refused: ") + std::strerror(error));
  }
  return std::unique_ptr<SmallVolume>(new SmallVolume(folder, folder, bytes));
}

SmallVolume::~SmallVolume() {
  ::umount2(handle_.c_str(), MNT_DETACH);
  ::rmdir(handle_.c_str());
}

}  // namespace marqen::testing
