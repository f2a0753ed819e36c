#pragma once
// A volume of its own, small enough to fill, for downloads and data folders on another volume
// than the rest of a test's folders: a tmpfs mounted on a temporary folder. On Linux the test
// mounts it itself (as root); under Wine the host mounts it (Wine starts Linux programs as its
// own) and a drive letter of its own maps onto it, as "D:" on a second disk would. Where none
// can be made (not root, mounting refused, Windows itself), make() says why, for the test to
// skip with that reason.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace marqen::testing {

class SmallVolume {
 public:
  static std::expected<std::unique_ptr<SmallVolume>, std::string> make(std::uint64_t bytes);
  ~SmallVolume();  // unmounted, with everything on it
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;

  // The volume's top folder, as the system names it ("/tmp/marqen-test-…", "M:\").
  const std::filesystem::path& root() const { return root_; }
  // Fills the volume with a file of its own until at most `bytes` are free.
  void leave_free(std::uint64_t bytes);
  // Removes that file: the room is back.
  void make_room();

 private:
  SmallVolume(std::filesystem::path root, std::string handle, std::uint64_t size)
      : root_(std::move(root)), handle_(std::move(handle)), size_(size) {}
  std::filesystem::path root_;
  std::string handle_;  // what the unmount needs: the mount folder, or the drive letter's link
  std::uint64_t size_;
};

}  // namespace marqen::testing
