// The POSIX single-instance lock: where its file lives, and what happens when the shared
// folder holds a file that someone else planted there.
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

TEST(SingleInstanceTest, TheLockFileIsInTheRuntimeFolderAndNoSharedFolderStandsInForIt) {
  const std::string name = "Local\\MarqenDesktopSingleton";
  testing::TempDir dir;
  const fs::path own = dir.path() / "run", shared = dir.path() / "shared";
  fs::create_directory(own);
  fs::permissions(own, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all, fs::perm_options::replace);
  EXPECT_EQ(runtime_lock_file(name, own.c_str()), own / "Local-MarqenDesktopSingleton.lock");
  // Set, but no folder of the user's alone: /tmp (anyone writes there), a folder others may
  // write in, one that is missing, a file.
  const fs::path missing = dir.path() / "missing", file = dir.path() / "file";
  std::ofstream(file) << "x";
  for (const std::string runtime : {std::string("/tmp"), shared.string(), missing.string(), file.string()}) {
    SCOPED_TRACE(runtime);
    EXPECT_EQ(runtime_lock_file(name, runtime.c_str()), std::nullopt);
  }
  for (const char* none : {static_cast<const char*>(nullptr), "", "relative/run"}) {
    SCOPED_TRACE(none ? none : "unset");
    EXPECT_EQ(runtime_lock_file(name, none), std::nullopt);
  }
  EXPECT_EQ(lock_file_name("a/b\\c"), "a-b-c.lock");
}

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

// The program's own call with XDG_RUNTIME_DIR unset: the lock is in the user's own folder, and
// a second take of it (another open of the file, as another process makes) finds it held.
TEST(SingleInstanceTest, WithoutARuntimeFolderTheLockIsInTheUsersOwnFolderOnly) {
  testing::TempDir dir;
  const fs::path own = dir.path() / "data" / "com.marqen.desktop" / "lock";
  const OwnLockFolder own_folder = [&]() -> std::expected<fs::path, std::string> { return own; };
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::optional<std::string> runtime = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::unsetenv("XDG_RUNTIME_DIR");
  const std::string stem = "MarqenTest-" + std::to_string(::getpid());
  const auto first = acquire_single_instance("Local\\" + stem, own_folder);
  const auto second = acquire_single_instance("Local\\" + stem, own_folder);
  const auto without_folder = acquire_single_instance("Local\\" + stem);
  if (runtime) ::setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1);

  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_EQ(*first, InstanceLock::Acquired);
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_EQ(*second, InstanceLock::AlreadyRunning);
  const fs::path file = own / ("Local-" + stem + ".lock");
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_FALSE(lockable(file));
  EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(fs::symlink_status("/tmp/Local-" + stem + ".lock")));
  EXPECT_FALSE(fs::exists(fs::symlink_status("/tmp/Local-" + stem + "-" + std::to_string(::getuid()) + ".lock")));
  EXPECT_FALSE(without_folder.has_value());
}

TEST(SingleInstanceTest, APlantedFileInTheSharedFolderSendsTheLockToTheUsersOwnFolder) {
  testing::TempDir dir;
  // A folder like /tmp: everyone may write in it.
  const fs::path shared = dir.path() / "shared";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  const fs::path file = shared / "Local-MarqenDesktopSingleton-1000.lock";
  const fs::path own = dir.path() / "data" / "com.marqen.desktop" / "lock";
  const fs::path own_file = own / "Local-MarqenDesktopSingleton.lock";
  const OwnLockFolder own_folder = [&]() -> std::expected<fs::path, std::string> { return own; };
  const fs::path victim = dir.path() / "victim.txt";
  const fs::path missing_target = dir.path() / "made-through-a-link";
  int foreign_fd = -1;  // another user's hold on their own file

  const passwd* nobody = ::getpwnam("nobody");
  struct Case {
    std::string what;
    std::function<bool()> plant;  // false: the case cannot be set up here (not root)
    bool fallback;
  };
  const std::vector<Case> cases = {
      {"nothing there", [] { return true; }, false},
      {"a link to a file of the user's",
       [&] {
         std::ofstream(victim) << "keep";
         ::chmod(victim.c_str(), 0600);
         fs::create_symlink(victim, file);
         return true;
       },
       true},
      {"a link to nowhere", [&] { fs::create_symlink(missing_target, file); return true; }, true},
      {"another user's file, open to all and locked by them",
       [&] {
         if (::geteuid() != 0 || !nobody) return false;
         std::ofstream(file) << "";
         if (::chown(file.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return false;
         ::chmod(file.c_str(), 0666);
         foreign_fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
         return foreign_fd >= 0 && ::flock(foreign_fd, LOCK_EX | LOCK_NB) == 0;
       },
       true},
      {"the user's own file that others may open",
       [&] {
         std::ofstream(file) << "";
         ::chmod(file.c_str(), 0644);
         return true;
       },
       true},
      {"a folder", [&] { return fs::create_directory(file); }, true},
      {"a pipe", [&] { return ::mkfifo(file.c_str(), 0600) == 0; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(file);
    fs::remove_all(dir.path() / "data");
    if (!c.plant()) {
      std::cout << "not run here (needs root): " << c.what << "\n";
      continue;
    }
    {
      Taken first{lock_instance_file(file, own_folder, "Local-MarqenDesktopSingleton.lock")};
      ASSERT_TRUE(first.held.has_value()) << first.held.error().message;
      EXPECT_EQ(first.held->state, InstanceLock::Acquired);
      EXPECT_EQ(first.held->file, c.fallback ? own_file : file);
      // A second start, with the same planted file, finds the first instance.
      Taken second{lock_instance_file(file, own_folder, "Local-MarqenDesktopSingleton.lock")};
      ASSERT_TRUE(second.held.has_value()) << second.held.error().message;
      EXPECT_EQ(second.held->state, InstanceLock::AlreadyRunning);
      EXPECT_EQ(second.held->file, first.held->file);
      if (c.fallback) {
        EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(fs::status(own_file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
      }
    }
    // Nothing was made or locked through a planted link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(missing_target)));
    if (fs::exists(victim)) {
      EXPECT_TRUE(lockable(victim));
    }
    if (foreign_fd >= 0) ::close(foreign_fd);
    foreign_fd = -1;
  }
}

TEST(SingleInstanceTest, WithoutAnOwnFolderThePlantedFileIsTheError) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "x.lock";
  fs::create_symlink(dir.path() / "elsewhere", file);
  Taken none{lock_instance_file(file, {}, "x.lock")};
  ASSERT_FALSE(none.held.has_value());
  EXPECT_EQ(none.held.error().code, ELOOP);
  Taken unresolved{lock_instance_file(
      file, [] { return std::expected<fs::path, std::string>(std::unexpected("no data folder")); }, "x.lock")};
  ASSERT_FALSE(unresolved.held.has_value());
  EXPECT_EQ(unresolved.held.error().message, "no data folder");
}

}  // namespace
}  // namespace marqen::platform::posix
