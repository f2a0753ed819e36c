// The POSIX single-instance lock: one lock per data folder, whatever the environment names as
// the runtime folder, and what a start makes of whatever it finds where the lock goes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/instance_lock.hpp"
#include "support/temp_dir.hpp"

namespace marqen::platform::posix {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFile = "Local-MarqenDesktopSingleton.lock";

// Takes the lock as the program does; the descriptor is closed when the test is done with it.
struct Taken {
  std::expected<HeldLock, OsError> held;
  ~Taken() {
    if (held && held->fd >= 0) ::close(held->fd);
  }
};

// Whether another open of `file` could take the lock now.
bool lockable(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return ok;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The program's own call, once with a runtime folder of the user's and once without any: both
// starts meet the one lock in the data folder, and nothing is made in the runtime folder.
TEST(SingleInstanceTest, EveryStartOnOneDataFolderMeetsTheSameLockWhateverTheRuntimeFolder) {
  testing::TempDir dir;
  const fs::path lock = dir.path() / "data" / "com.marqen.desktop" / "lock";
  const fs::path runtime = dir.path() / "run";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  const LockFolder folder = [&]() -> std::expected<fs::path, std::string> { return lock; };
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  const std::string stem = "MarqenTest-" + std::to_string(::getpid());

  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  const auto first = acquire_single_instance("Local\\" + stem, folder);
  ::unsetenv("XDG_RUNTIME_DIR");
  const auto second = acquire_single_instance("Local\\" + stem, folder);
  const auto without_folder = acquire_single_instance("Local\\" + stem);
  const auto unresolved = acquire_single_instance(
      "Local\\" + stem, [] { return std::expected<fs::path, std::string>(std::unexpected("no data folder")); });
  if (restore) ::setenv("XDG_RUNTIME_DIR", restore->c_str(), 1);

  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_EQ(*first, InstanceLock::Acquired);
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_EQ(*second, InstanceLock::AlreadyRunning);
  const fs::path file = lock / ("Local-" + stem + ".lock");
  EXPECT_FALSE(lockable(file));
  EXPECT_EQ(mode_of(lock) & 07777, 0700u);
  EXPECT_EQ(mode_of(file) & 07777, 0600u);
  EXPECT_TRUE(fs::is_empty(runtime));
  ASSERT_FALSE(without_folder.has_value());
  ASSERT_FALSE(unresolved.has_value());
  EXPECT_EQ(unresolved.error().message, "no data folder");
  EXPECT_EQ(lock_file_name("a/b\\c"), "a-b-c.lock");
}

// What earlier starts, the user or someone with the user's rights left where the lock goes. A
// lock folder or file of the user's own is mended; anything else in their place makes way. In
// every case the start takes the lock in a folder 0700 and a file 0600 of the user's, a second
// start finds it held, and nothing is made or locked through a link.
TEST(SingleInstanceTest, WhatALockFolderOrFileLeftThereIsMadeOf) {
  testing::TempDir dir;
  const fs::path lock = dir.path() / "data" / "lock";
  const fs::path file = lock / kFile;
  const fs::path open_folder = dir.path() / "open-to-all";
  const fs::path victim = dir.path() / "victim.txt";
  const passwd* nobody = ::getpwnam("nobody");
  const bool as_root = ::geteuid() == 0 && nobody;
  const auto make_lock_folder = [&](fs::perms perms) {
    fs::create_directories(lock);
    fs::permissions(lock, perms, fs::perm_options::replace);
  };
  struct Case {
    std::string what;
    std::function<void()> plant;
    bool needs_root = false;
  };
  const std::vector<Case> cases = {
      {"nothing there", [] {}},
      {"the data folder only", [&] { fs::create_directories(lock.parent_path()); }},
      {"a lock folder open to all (0777)", [&] { make_lock_folder(fs::perms::all); }},
      {"a lock folder and a lock file open to others (0755, 0644)",
       [&] {
         make_lock_folder(static_cast<fs::perms>(0755));
         std::ofstream(file) << "";
         fs::permissions(file, static_cast<fs::perms>(0644), fs::perm_options::replace);
       }},
      {"a lock folder that is a link to a folder open to all",
       [&] {
         fs::create_directories(lock.parent_path());
         fs::create_symlink(open_folder, lock);
       }},
      {"a lock folder that is a file", [&] {
         fs::create_directories(lock.parent_path());
         std::ofstream(lock) << "x";
       }},
      {"a lock file that is a link to a file of the user's",
       [&] {
         make_lock_folder(fs::perms::owner_all);
         fs::create_symlink(victim, file);
       }},
      {"a lock file that is a folder", [&] { fs::create_directories(file); }},
      {"a lock file that is a pipe",
       [&] {
         make_lock_folder(fs::perms::owner_all);
         ::mkfifo(file.c_str(), 0600);
       }},
      {"a lock file of another user's, open to all",
       [&] {
         make_lock_folder(fs::perms::owner_all);
         std::ofstream(file) << "";
         ASSERT_EQ(::chown(file.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
         fs::permissions(file, fs::perms::all, fs::perm_options::replace);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !as_root) {
      std::cout << "not run here (needs root): " << c.what << "\n";
      continue;
    }
    fs::remove_all(dir.path() / "data");
    fs::remove_all(open_folder);
    fs::create_directory(open_folder);
    fs::permissions(open_folder, fs::perms::all, fs::perm_options::replace);
    std::ofstream(victim) << "keep";
    c.plant();
    {
      Taken first{lock_in_folder(lock, kFile)};
      ASSERT_TRUE(first.held.has_value()) << first.held.error().message;
      EXPECT_EQ(first.held->state, InstanceLock::Acquired);
      Taken second{lock_in_folder(lock, kFile)};
      ASSERT_TRUE(second.held.has_value()) << second.held.error().message;
      EXPECT_EQ(second.held->state, InstanceLock::AlreadyRunning);
      EXPECT_FALSE(lockable(file));
      EXPECT_EQ(mode_of(lock), S_IFDIR | 0700u);
      EXPECT_EQ(mode_of(file), S_IFREG | 0600u);
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, ::geteuid());
    }
    EXPECT_TRUE(fs::is_empty(open_folder));
    EXPECT_EQ(mode_of(open_folder) & 07777, 0777u);
    EXPECT_TRUE(lockable(victim));
    EXPECT_EQ(mode_of(victim) & S_IFMT, static_cast<mode_t>(S_IFREG));
  }
}

// Only a lock that truly cannot be had is an error: the start then runs without one.
TEST(SingleInstanceTest, ALockFolderOfAnotherUserOrNoWayToMakeOneIsTheError) {
  testing::TempDir dir;
  const fs::path lock = dir.path() / "data" / "lock";
  // The data folder's place is taken by a file: nothing can be made below it.
  std::ofstream(dir.path() / "data") << "x";
  Taken blocked{lock_in_folder(lock, kFile)};
  ASSERT_FALSE(blocked.held.has_value());
  EXPECT_EQ(blocked.held.error().code, ENOTDIR);

  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody) {
    std::cout << "not run here (needs root): a lock folder of another user's\n";
    return;
  }
  fs::remove(dir.path() / "data");
  fs::create_directories(lock);
  ASSERT_EQ(::chown(lock.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  fs::permissions(lock, fs::perms::all, fs::perm_options::replace);
  Taken foreign{lock_in_folder(lock, kFile)};
  ASSERT_FALSE(foreign.held.has_value());
  EXPECT_EQ(foreign.held.error().message, lock.string() + " is not a folder of this user");
  EXPECT_TRUE(fs::is_empty(lock));
  EXPECT_EQ(mode_of(lock) & 07777, 0777u);
}

}  // namespace
}  // namespace marqen::platform::posix
