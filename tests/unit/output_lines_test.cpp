// Cutting a companion's output into lines, with the cap on one line's length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/output_lines.hpp"

namespace marqen::platform {
namespace {

TEST(OutputLinesTest, LinesAreCutAtNewlinesAndCappedInLength) {
  struct Case {
    std::vector<std::string> chunks;  // as the reads deliver them; the stream then ends
    std::vector<std::string> lines;
  };
  // A cap of 4 bytes shows every boundary that the real 1 MiB has.
  const std::vector<Case> cases = {
      {{"ab\ncd\r\n", "tail"}, {"ab", "cd", "tail"}},
      {{"a", "b", "\r", "\n"}, {"ab"}},                      // a "\r\n" split over reads
      {{"\n\n"}, {"", ""}},
      {{"abcd\nefgh"}, {"abcd", "efgh"}},                    // exactly the cap
      {{"abcdefgh\nnext\n"}, {"abcd", "next"}},              // the rest up to the newline is dropped
      {{"ab", "cdef", "gh", "ij\n", "k\n"}, {"abcd", "k"}},  // also when it comes in many reads
      {{"abc\r\n"}, {"abc"}},
      {{"abcd\r\n"}, {"abcd"}},                              // the "\r" beyond the cap is dropped
      {{"abc\rdef\n"}, {"abc\r"}},                           // a "\r" at the cut is text
      {{"abcdefgh"}, {"abcd"}},                              // the stream ends inside a long line
      {{""}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    const OutputLines::Emit emit = [&](std::string line) { got.push_back(std::move(line)); };
    OutputLines lines(4);
    for (const auto& chunk : c.chunks) lines.feed(chunk, emit);
    lines.finish(emit);
    std::string trace;
    for (const auto& chunk : c.chunks) trace += "[" + chunk + "]";
    EXPECT_EQ(got, c.lines) << trace;
  }
}

}  // namespace
}  // namespace marqen::platform
