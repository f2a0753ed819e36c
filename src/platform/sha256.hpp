#pragma once
// SHA-256 of a stream of bytes (the checksum of the downloaded ffmpeg archive).
// POSIX: OpenSSL's libcrypto. Windows: CNG (BCrypt).
#include <memory>
#include <string>
#include <string_view>

namespace marqen::platform {

class Sha256 {
 public:
  Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  void update(std::string_view data);
  // Lower-case hex; empty when the digest could not be computed (it then matches nothing).
  // Ends the stream: call once.
  std::string hex();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace marqen::platform
