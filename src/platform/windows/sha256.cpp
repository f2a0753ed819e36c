/*
 * Computes a SHA-256 digest through the BCrypt hash API: the constructor opens the provider and a
 * hash object, update feeds data, and hex finishes once and returns lowercase hex. Any failure
 * sets failed, after which update does nothing and hex returns an empty string.
 */
#include "platform/sha256.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <array>

namespace marqen::platform {

struct Sha256::Impl {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool failed = false;

  ~Impl() { close(); }
  void close() {
    if (hash) BCryptDestroyHash(hash);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    hash = nullptr;
    algorithm = nullptr;
  }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  if (BCryptOpenAlgorithmProvider(&impl_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0 ||
      BCryptCreateHash(impl_->algorithm, &impl_->hash, nullptr, 0, nullptr, 0, 0) < 0)
    impl_->failed = true;
}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::string_view data) {
  if (!impl_ || impl_->failed || !impl_->hash) return;
  while (!data.empty()) {
    // Chunks of at most 2^30 bytes keep each length within a ULONG.
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(data.size(), 1u << 30));
    if (BCryptHashData(impl_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), chunk, 0) < 0) {
      impl_->failed = true;
      return;
    }
    data.remove_prefix(chunk);
  }
}

std::string Sha256::hex() {
  if (!impl_ || impl_->failed || !impl_->hash) return {};
  std::array<UCHAR, 32> digest{};
  const bool ok = BCryptFinishHash(impl_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0) >= 0;
  // The handles are closed right after finishing, so a second call to hex returns empty, and
  // update does nothing.
  impl_->close();
  impl_->failed = true;  // the stream has ended
  if (!ok) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const UCHAR b : digest) {
    // High nibble first: byte 0x3a becomes "3a".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xf]);
  }
  return out;
}

}  // namespace marqen::platform
