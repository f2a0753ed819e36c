// The yt-dlp companion the build places beside the program: a zip application of Debian's
// yt_dlp package that yt-dlp takes for its own zip build, so that its update of itself is tried
// for real instead of being refused in favour of the package manager.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "platform/process.hpp"
#include "support/media.hpp"
#include "support/temp_dir.hpp"

namespace marqen {
namespace {

namespace fs = std::filesystem;

const fs::path kCompanion = MARQEN_BINARY_DIR "/yt-dlp";
const fs::path kMaker = MARQEN_SOURCE_DIR "/cmake/ytdlp_zipapp.py";
const fs::path kCompiler = MARQEN_SOURCE_DIR "/src/downloads/zipapp_compile.py";

platform::ProcessOutput run(const fs::path& program, std::vector<std::string> args) {
  auto r = platform::run_to_completion({program, std::move(args), std::nullopt});
  if (!r) {
    ADD_FAILURE() << program << ": " << r.error().message;
    return {};
  }
  return *r;
}

// The Python a zip application names on its first line, or "" when the file is not one.
std::string zipapp_interpreter(const fs::path& file) {
  auto r = run("/usr/bin/python3", {"-I", "-m", "zipapp", "--info", file.string()});
  return r.exit_code == 0 ? r.stdout_bytes : "";
}

class CompanionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::exists(kCompanion)) << "the build places yt-dlp at " << kCompanion; }
};

TEST_F(CompanionTest, IsAZipApplicationForDebiansPythonThatYtDlpWouldUpdate) {
  EXPECT_EQ(zipapp_interpreter(kCompanion), "Interpreter: /usr/bin/python3\n");
  EXPECT_NE(fs::status(kCompanion).permissions() & fs::perms::others_exec, fs::perms::none);

  const auto version = run(kCompanion, {"--version"});
  EXPECT_EQ(version.exit_code, 0) << version.stderr_bytes;
  EXPECT_TRUE(std::regex_match(version.stdout_bytes, std::regex(R"(\d{4}\.\d{2}\.\d{2}(\.\d+)?\n)")))
      << version.stdout_bytes;

  // yt-dlp's own verdict on the archive, imported from it: the variant it updates by, and its
  // reason to refuse an update (Debian's copy answers "debian" and the apt hint). Offline the
  // update itself fails on the network before it would ask, whichever copy runs. The module
  // comes from its compiled form in the archive.
  const auto verdict = run("/usr/bin/python3", {"-I", "-c",
                                                "import sys\n"
                                                "sys.path.insert(0, sys.argv[1])\n"
                                                "import yt_dlp.update as u\n"
                                                "print(u.detect_variant(), u.is_non_updateable(), u.__file__)\n",
                                                kCompanion.string()});
  EXPECT_EQ(verdict.stdout_bytes, "zip None " + kCompanion.string() + "/yt_dlp/update.pyc\n") << verdict.stderr_bytes;
}

// Every module sits compiled beside its source, for the interpreter the archive names, as
// hash-based files whose source is not checked: the form that Python's zip import takes as it
// is. Answers "modules sources compiled-for-this-python unchecked-hash".
TEST_F(CompanionTest, HoldsEachModuleCompiledForItsInterpreter) {
  const auto census = run("/usr/bin/python3", {"-I", "-c",
                                               "import importlib.util, sys, zipfile\n"
                                               "z = zipfile.ZipFile(sys.argv[1])\n"
                                               "names = set(z.namelist())\n"
                                               "py = [n for n in names if n.endswith('.py')]\n"
                                               "pyc = [z.read(n + 'c') for n in py if n + 'c' in names]\n"
                                               "fits = sum(p[:4] == importlib.util.MAGIC_NUMBER for p in pyc)\n"
                                               "unchecked = sum(p[4:8] == b'\\x01\\0\\0\\0' for p in pyc)\n"
                                               "print(len(py) > 1000, len(pyc) == len(py), fits == len(py), unchecked == len(py))\n",
                                               kCompanion.string()});
  EXPECT_EQ(census.stdout_bytes, "True True True True\n") << census.stderr_bytes;
}

// The program's start-up runs exactly this; with no network it must fail on the network, not
// on a refusal to update, and leave the file as it was.
TEST_F(CompanionTest, ItsUpdateWithoutNetworkFailsOnTheNetworkAndLeavesTheFile) {
  if (std::system("unshare -rn true 2>/dev/null") != 0) GTEST_SKIP() << "no network namespaces here";
  testing::TempDir dir;
  const auto copy = dir.path() / "yt-dlp";
  fs::copy_file(kCompanion, copy);
  const auto before = testing::read_file_bytes(copy);

  const auto r = run("/usr/bin/unshare", {"-rn", copy.string(), "--update-to", "nightly"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.stderr_bytes.find("ERROR: Unable to obtain version info"), std::string::npos) << r.stderr_bytes;
  for (const char* refusal : {"installed via apt", "you should use that to update", "package manager"})
    EXPECT_EQ(r.stderr_bytes.find(refusal), std::string::npos) << refusal << " in: " << r.stderr_bytes;
  EXPECT_TRUE(testing::read_file_bytes(copy) == before);
}

// Two makings from the same package, modules compiled, are the same file, and it is the
// build's companion.
TEST_F(CompanionTest, IsMadeByteForByteTheSameFromTheSamePackage) {
  auto located = run("/usr/bin/python3", {"-I", kMaker.string(), "--locate"});
  ASSERT_EQ(located.exit_code, 0) << located.stderr_bytes;
  const std::string package = located.stdout_bytes.substr(0, located.stdout_bytes.find('\n'));
  testing::TempDir dir;
  // As the build makes it: -B, since the compile script is loaded as a module and Python would
  // leave its compiled form beside it, in the sources.
  const fs::path cache = kCompiler.parent_path() / "__pycache__";
  const bool cached_before = fs::exists(cache);
  for (const char* name : {"a", "b"}) {
    auto made = run("/usr/bin/python3", {"-I", "-B", kMaker.string(), "--compile-with", kCompiler.string(), package,
                                         (dir.path() / name).string()});
    ASSERT_EQ(made.exit_code, 0) << made.stderr_bytes;
  }
  if (!cached_before) {
    EXPECT_FALSE(fs::exists(cache)) << "written into the sources: " << cache.string();
  }
  const auto a = testing::read_file_bytes(dir.path() / "a");
  EXPECT_TRUE(a == testing::read_file_bytes(dir.path() / "b"));
  EXPECT_TRUE(a == testing::read_file_bytes(kCompanion))
      << "the build's yt-dlp is not what the package makes now: not remade after the package changed, "
         "or it has updated itself";
}

}  // namespace
}  // namespace marqen
