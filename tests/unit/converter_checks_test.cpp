// Which file a path names (the platform's file identity) and the memory of converters that
// passed their check, on real files. Built and run on both systems.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "downloads/converter_checks.hpp"
#include "platform/file_identity.hpp"
#include "support/temp_dir.hpp"

namespace marqen::downloads {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

// Written with a modification time in whole seconds: the C runtime of the Windows build sets
// times only to the second, so a time read back and set again stays the same only then.
void write(const fs::path& file, std::string_view content) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
  const auto time = fs::last_write_time(file);
  fs::last_write_time(file, fs::file_time_type(std::chrono::floor<std::chrono::seconds>(time.time_since_epoch())));
}

}  // namespace
}  // namespace marqen::downloads

namespace marqen::platform {
void PrintTo(const FileIdentity& i, std::ostream* os) {
  *os << "{volume " << i.volume << ", index " << i.index << ", size " << i.size << ", modified " << i.modified
      << ", changed " << i.changed << "}";
}
}  // namespace marqen::platform

namespace marqen::downloads {
namespace {

platform::FileIdentity identity_of(const fs::path& file) {
  auto identity = platform::file_identity(file);
  EXPECT_TRUE(identity) << identity.error().message;
  return identity.value_or(platform::FileIdentity{});
}

// The parts of the identity in which two differ, by name, the change time aside: the system
// moves it with every change of the file's entry, when its clock has moved on since the last.
std::string differences(const platform::FileIdentity& a, const platform::FileIdentity& b) {
  std::string out;
  auto add = [&](bool differs, const char* name) {
    if (differs) out += out.empty() ? name : std::string(" ") + name;
  };
  add(a.volume != b.volume, "volume");
  add(a.index != b.index, "index");
  add(a.size != b.size, "size");
  add(a.modified != b.modified, "modified");
  return out;
}

// Changes of a file, each of one part of its identity (besides its change time).
struct Change {
  const char* what;
  std::function<void(const fs::path&)> apply;
  const char* part;
};

const Change kChanges[] = {
    {"another file put in its place, same contents and time",
     [](const fs::path& file) {
       fs::path copy = file;
       copy += ".new";
       fs::copy_file(file, copy);
       fs::last_write_time(copy, fs::last_write_time(file));
       fs::rename(copy, file);
     },
     "index"},
    {"one byte longer, same time",
     [](const fs::path& file) {
       const auto time = fs::last_write_time(file);
       fs::resize_file(file, fs::file_size(file) + 1);
       fs::last_write_time(file, time);
     },
     "size"},
    {"same contents, written a second later",
     [](const fs::path& file) { fs::last_write_time(file, fs::last_write_time(file) + 1s); }, "modified"},
    // As when a file is made runnable or not. The pause outlasts a tick of the clock that the
    // system stamps entry changes with (a few milliseconds where it is coarse).
    {"its permissions changed and changed back",
     [](const fs::path& file) {
       std::this_thread::sleep_for(50ms);
       fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
       fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
     },
     ""},
};

TEST(FileIdentityTest, TheSameFileUntilItChanges) {
  TempDir dir;
  const fs::path file = dir.path() / "converter";
  write(file, "version 1");
  fs::create_hard_link(file, dir.path() / "second name");
  const auto first = identity_of(file);
  EXPECT_EQ(first.size, 9u);
  EXPECT_EQ(identity_of(file), first);
  // A second name for the file is the same file.
  EXPECT_EQ(identity_of(dir.path() / "second name"), first);

  for (const auto& change : kChanges) {
    const auto before = identity_of(file);
    change.apply(file);
    const auto after = identity_of(file);
    EXPECT_NE(after, before) << change.what;
    EXPECT_EQ(differences(before, after), change.part) << change.what;
  }

  const auto missing = platform::file_identity(dir.path() / "absent");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().code.has_value());
  EXPECT_FALSE(missing.error().message.empty());
}

class ConverterChecksTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path file = dir.path() / "converter";
  ConverterChecks checks;
  int runs = 0;
  bool fails = false;

  void SetUp() override { write(file, "#!/bin/sh\nexit 0\n"); }

  // A check that fails, like a real run, when the file is gone.
  Status check() {
    return checks.check(file, [&](const fs::path& f) -> Status {
      ++runs;
      if (fails || !fs::exists(f)) return std::unexpected(AppError::ffmpeg("Tệp tải về không chạy được."));
      return {};
    });
  }
};

TEST_F(ConverterChecksTest, AFileThatPassedIsNotRunAgainWhileItIsTheSame) {
  EXPECT_TRUE(check());
  EXPECT_TRUE(check());
  EXPECT_TRUE(check());
  EXPECT_EQ(runs, 1);
  // Another path is another converter.
  const fs::path other = dir.path() / "other";
  write(other, "#!/bin/sh\nexit 0\n");
  EXPECT_TRUE(checks.check(other, [&](const fs::path&) -> Status {
    ++runs;
    return {};
  }));
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(check());
  EXPECT_EQ(runs, 2);
}

TEST_F(ConverterChecksTest, AnyChangeIsCheckedAgain) {
  for (const auto& change : kChanges) {
    ASSERT_TRUE(check()) << change.what;
    const int before = runs;
    change.apply(file);
    EXPECT_TRUE(check()) << change.what;
    EXPECT_EQ(runs, before + 1) << change.what;
    // And then remembered as it now is.
    EXPECT_TRUE(check()) << change.what;
    EXPECT_EQ(runs, before + 1) << change.what;
  }
}

TEST_F(ConverterChecksTest, AFileThatIsGoneIsCheckedAgainAndFails) {
  ASSERT_TRUE(check());
  fs::remove(file);
  EXPECT_FALSE(check());
  EXPECT_FALSE(check());
  EXPECT_EQ(runs, 3);
}

TEST_F(ConverterChecksTest, AFailedCheckIsNotRemembered) {
  fails = true;
  EXPECT_FALSE(check());
  EXPECT_FALSE(check());
  EXPECT_EQ(runs, 2);
  // The same file answering now: checked again, then remembered.
  fails = false;
  EXPECT_TRUE(check());
  EXPECT_TRUE(check());
  EXPECT_EQ(runs, 3);
  // After a failure the file is checked again, even once it is back as it was when it passed.
  const auto time = fs::last_write_time(file);
  fs::last_write_time(file, time + 1s);
  fails = true;
  EXPECT_FALSE(check());
  fs::last_write_time(file, time);
  fails = false;
  EXPECT_TRUE(check());
  EXPECT_EQ(runs, 5);
}

// A file unchanged since it passed, forgotten (a job it was handed failed): run again, and
// remembered again when it passes; another converter's memory stays.
TEST_F(ConverterChecksTest, AForgottenFileIsCheckedAgain) {
  const fs::path other = dir.path() / "other";
  write(other, "#!/bin/sh\nexit 0\n");
  const auto check_other = [&] { return checks.check(other, [&](const fs::path&) -> Status { ++runs; return {}; }); };
  ASSERT_TRUE(check());
  ASSERT_TRUE(check_other());
  checks.forget(file);
  fails = true;
  EXPECT_FALSE(check());
  EXPECT_EQ(runs, 3);
  fails = false;
  checks.forget(file);
  EXPECT_TRUE(check());
  EXPECT_TRUE(check());
  EXPECT_TRUE(check_other());
  EXPECT_EQ(runs, 4);
}

// Remembered as it was when its check began: a file that changed meanwhile is not the one that
// answered, and is checked again.
TEST_F(ConverterChecksTest, AFileChangedWhileItsCheckRanIsNotRemembered) {
  EXPECT_TRUE(checks.check(file, [&](const fs::path& f) -> Status {
    ++runs;
    fs::last_write_time(f, fs::last_write_time(f) + 1s);
    return {};
  }));
  EXPECT_TRUE(check());
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace marqen::downloads
