// Which interpreter runs a companion that is a Python zip application: its "#!" line as the
// system splits it, and only when a zip archive follows.
#include <gtest/gtest.h>

#include <fstream>

#include "downloads/ytdlp_update.hpp"
#include "support/temp_dir.hpp"
#include "util/path_text.hpp"

namespace marqen::downloads {
namespace {

// The end record of an empty zip archive: the smallest archive there is.
const std::string kEmptyZip = std::string("PK\x05\x06", 4) + std::string(18, '\0');

TEST(ZipappInterpreterTest, TheFirstLineAsTheSystemReadsItWhenAZipFollows) {
  struct Case {
    std::string what;
    std::string bytes;
    std::optional<std::vector<std::string>> command;  // program, then its argument
  };
  const std::vector<Case> cases = {
      {"a path", "#!/usr/bin/python3\n" + kEmptyZip, {{"/usr/bin/python3"}}},
      {"a path and one argument", "#!/usr/bin/env python3\n" + kEmptyZip, {{"/usr/bin/env", "python3"}}},
      {"blanks around, inside the argument kept", "#! \t/opt/py  -X  utf8 \t\n" + kEmptyZip,
       {{"/opt/py", "-X  utf8"}}},
      {"a zip with a comment after its end record", "#!/usr/bin/python3\n" + kEmptyZip + "comment",
       {{"/usr/bin/python3"}}},
      {"a shell script", "#!/bin/sh\necho hi\n", std::nullopt},
      {"no first line", "#!/usr/bin/python3", std::nullopt},
      {"no interpreter", "#!  \n" + kEmptyZip, std::nullopt},
      {"a zip without a first line", "PK\x03\x04" + kEmptyZip, std::nullopt},
      {"a line longer than the system reads", "#!/" + std::string(300, 'p') + "\n" + kEmptyZip, std::nullopt},
      {"an empty file", "", std::nullopt},
  };
  testing::TempDir dir;
  const auto file = dir.path() / "yt-dlp";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    const auto got = zipapp_interpreter(file);
    ASSERT_EQ(got.has_value(), c.command.has_value());
    if (!got) continue;
    std::vector<std::string> command{path_to_utf8(got->program)};
    command.insert(command.end(), got->args.begin(), got->args.end());
    EXPECT_EQ(command, *c.command);
  }
  EXPECT_EQ(zipapp_interpreter(dir.path() / "missing"), std::nullopt);
}

}  // namespace
}  // namespace marqen::downloads
