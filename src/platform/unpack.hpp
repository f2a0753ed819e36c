#pragma once
// Unpacking a downloaded archive into a folder of its own. Entries may not leave that
// folder: no absolute names, no "..", no writing through links, no links that point outside.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace marqen::platform {

struct UnpackError {
  enum class Kind {
    Failed,    // the unpacker could not be run, or it failed with a text of its own
    Rejected,  // the unpacker ran and refused the archive without a text (an exit code)
  };
  Kind kind;
  std::string text;
};

// The name the downloaded archive takes in its folder: the unpacker decides, since some
// unpackers insist on an extension. Formats are recognised from the contents, not the name.
std::string_view archive_file_name();

// Unpacks `archive` into `destination`, an existing folder.
std::expected<void, UnpackError> unpack_archive(const std::filesystem::path& archive,
                                                const std::filesystem::path& destination);

}  // namespace marqen::platform
