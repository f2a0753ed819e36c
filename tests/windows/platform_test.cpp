#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "core/error.hpp"
#include "helpers.hpp"
#include "platform/executable.hpp"
#include "platform/free_space.hpp"
#include "platform/known_folders.hpp"
#include "platform/open_path.hpp"
#include "platform/random.hpp"
#include "platform/single_instance.hpp"
#include "platform/system_error.hpp"
#include "shell/app_handle.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"
#include "util/path_text.hpp"

namespace marqen::testing {
namespace {

TEST(WindowsKnownFoldersTest, SystemFoldersOfTheUser) {
  const auto data = platform::app_data_root();
  ASSERT_TRUE(data) << data.error();
  EXPECT_TRUE(data->is_absolute());
  EXPECT_TRUE(data->has_root_name()) << path_display(*data);  // a drive letter
  EXPECT_EQ(data->filename(), "Roaming");
  EXPECT_TRUE(std::filesystem::is_directory(*data));

  const auto downloads = platform::downloads_folder();
  ASSERT_TRUE(downloads) << downloads.error();
  EXPECT_TRUE(downloads->is_absolute());
  EXPECT_EQ(downloads->filename(), "Downloads");
}

TEST(WindowsKnownFoldersTest, ExecutableFolderHoldsThisProgram) {
  const auto folder = platform::executable_folder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_TRUE(std::filesystem::exists(*folder / "marqen_windows_tests.exe"));
}

TEST(WindowsKnownFoldersTest, PrivateHomeRedirectsTheAppDataFolder) {
  TempDir dir;
  use_private_home(dir.path());
  EXPECT_EQ(platform::app_data_root(), dir.path() / "data");
  EXPECT_EQ(platform::downloads_folder(), dir.path() / "downloads");
  const auto app = make_test_app();
  EXPECT_EQ(app.app.app_data_dir(), dir.path() / "data" / "com.marqen.desktop");
}

TEST(WindowsFreeSpaceTest, AvailableBytesOfAFolderAndItsErrors) {
  TempDir dir;
  const auto bytes = platform::available_bytes(dir.path());
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_GT(*bytes, 0u);

  const auto missing = platform::available_bytes(dir.path() / "no" / "such" / "folder");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().code == ERROR_PATH_NOT_FOUND || missing.error().code == ERROR_FILE_NOT_FOUND)
      << missing.error().code.value_or(0);
  EXPECT_FALSE(missing.error().message.empty());
}

TEST(WindowsRandomTest, FillsWholeBuffersWithFreshBytes) {
  std::array<unsigned char, 4096> a{}, b{};
  platform::fill_random(a.data(), a.size());
  platform::fill_random(b.data(), b.size());
  EXPECT_NE(a, b);
  // Every byte value shows up in 4096 random bytes with overwhelming likelihood; a buffer filled
  // only in part would leave a run of zeros at its end.
  EXPECT_FALSE(std::all_of(a.end() - 64, a.end(), [](unsigned char c) { return c == 0; }));
  platform::fill_random(nullptr, 0);
}

TEST(WindowsSystemErrorTest, MessagesAreTheSystemsWithoutLineBreaks) {
  for (const int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL, ERROR_ALREADY_EXISTS}) {
    const auto e = platform::os_error_from_code(code);
    EXPECT_EQ(e.code, code);
    EXPECT_FALSE(e.message.empty());
    EXPECT_EQ(e.message.find_first_of("\r\n"), std::string::npos) << e.message;
  }
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(platform::last_os_error().code, ERROR_ACCESS_DENIED);
  const auto text = io_error_text(platform::os_error_from_code(ERROR_DISK_FULL));
  EXPECT_TRUE(text.ends_with(" (os error 112)")) << text;
  // A file-system error of the C library keeps the C library's text on every system.
  EXPECT_EQ(io_error_text(std::make_error_code(std::errc::no_such_file_or_directory)),
            "No such file or directory (os error 2)");
}

// The lock is taken in child processes, so that this process's own handles play no part.
TEST(WindowsSingleInstanceTest, SecondProcessIsRefusedWhileTheFirstHoldsTheMutex) {
  std::uint64_t nonce = 0;
  platform::fill_random(&nonce, sizeof nonce);
  const std::string name = "Local\\MarqenTestSingleton-" + std::to_string(nonce);

  auto first = platform::Process::spawn(child_command({"hold-lock", name}));
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_EQ(next_stdout_line(*first), "acquired");

  const auto second = platform::run_to_completion(child_command({"try-lock", name}));
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->stdout_bytes, "already-running\n");
  EXPECT_EQ(second->exit_code, 3);

  // Once the first instance has ended (here: killed), the name is free again.
  ASSERT_TRUE(first->kill_handle()->kill());
  EXPECT_TRUE(collect(*first).terminated);
  const auto third = platform::run_to_completion(child_command({"try-lock", name}));
  ASSERT_TRUE(third) << third.error().message;
  EXPECT_EQ(third->stdout_bytes, "acquired\n");
  EXPECT_EQ(third->exit_code, 0);
}

TEST(WindowsSingleInstanceTest, TheProcessKeepsItsOwnLock) {
  std::uint64_t nonce = 0;
  platform::fill_random(&nonce, sizeof nonce);
  const std::string name = "Local\\MarqenTestSingleton-" + std::to_string(nonce);
  EXPECT_EQ(platform::acquire_single_instance(name), platform::InstanceLock::Acquired);
  EXPECT_EQ(platform::acquire_single_instance(name), platform::InstanceLock::AlreadyRunning);
}

// yt-dlp.exe updates itself where it is here; a file or a folder is written through to the disk
// by its name, and a missing one is the system's error.
TEST(WindowsCompanionUpdateTest, InPlaceAndFilesWrittenThrough) {
  EXPECT_EQ(platform::companion_update(), platform::CompanionUpdate::InPlace);
  TempDir dir;
  const auto file = dir.path() / L"yt-dlp.exe";
  std::ofstream(file, std::ios::binary) << "MZ";
  EXPECT_TRUE(platform::sync_file(file));
  const auto missing = platform::sync_file(dir.path() / L"missing.exe");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(platform::sync_folder(dir.path()));
  const auto no_folder = platform::sync_folder(dir.path() / L"missing");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().code, ERROR_FILE_NOT_FOUND);
}

TEST(WindowsSingleInstanceTest, AnInvalidNameIsAnError) {
  // Only the Global and Local namespaces exist; a name in another is refused by the system.
  const auto lock = platform::acquire_single_instance("NoSuchNamespace\\Marqen");
  ASSERT_FALSE(lock);
  EXPECT_NE(lock.error().code, 0);
  EXPECT_FALSE(lock.error().message.empty());
}

}  // namespace
}  // namespace marqen::testing

namespace marqen::testing {
namespace {

// Only web addresses reach the shell's "open", which would as readily run a program. (Opening
// a real address is not tested: it would start a browser.)
TEST(WindowsOpenTest, OnlyWebAddressesAreOpened) {
  for (const char* address : {"C:\\Windows\\System32\\calc.exe", "file:///C:/Windows/win.ini", "ms-settings:", "",
                              "javascript:alert(1)", "HTTPS:/x"}) {
    const auto r = platform::open_with_default_handler(address);
    ASSERT_FALSE(r) << address;
    EXPECT_EQ(r.error().code, ERROR_INVALID_PARAMETER);
  }
}

}  // namespace
}  // namespace marqen::testing
