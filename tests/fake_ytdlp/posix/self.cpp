#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "fake_ytdlp/self.hpp"

namespace marqen::fake_ytdlp {

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void write_stream(bool to_stderr, std::string_view bytes) {
  const int fd = to_stderr ? STDERR_FILENO : STDOUT_FILENO;
  while (!bytes.empty()) {
    const auto n = ::write(fd, bytes.data(), bytes.size());
    // A failed or zero-byte write drops whatever bytes are left.
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

int own_pid() { return static_cast<int>(::getpid()); }

void die() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(137);
}

const bool kWindowsPaths = false;

}  // namespace marqen::fake_ytdlp
