/*
 * Computes a SHA-256 digest through OpenSSL's EVP interface: the constructor sets up a context,
 * update feeds it bytes, and hex finishes it into lower-case hex. Any failing step drops the
 * context, after which updates do nothing and hex returns an empty string.
 */
#include "platform/sha256.hpp"

#include <openssl/evp.h>

namespace marqen::platform {

struct Sha256::Impl {
  struct Free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  impl_->ctx.reset(EVP_MD_CTX_new());
  if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx.get(), EVP_sha256(), nullptr) != 1) impl_->ctx.reset();
}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::string_view data) {
  if (impl_ && impl_->ctx && EVP_DigestUpdate(impl_->ctx.get(), data.data(), data.size()) != 1) impl_->ctx.reset();
}

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!impl_ || !impl_->ctx || EVP_DigestFinal_ex(impl_->ctx.get(), digest, &size) != 1) return {};
  // Dropping the context makes any later call to hex return empty.
  impl_->ctx.reset();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xf]);
  }
  return out;
}

}  // namespace marqen::platform
