/*
 * Backs Sha256 with an OpenSSL EVP digest context: the constructor creates it and sets it to
 * SHA-256, update feeds bytes into it, finish writes the 32-byte digest, and the destructor frees
 * it.
 */
#include <openssl/evp.h>

#include <cstdlib>

#include "util/sha256.h"

namespace ambertide::util {

struct Sha256::State {
  EVP_MD_CTX* ctx;
};

Sha256::Sha256() : state_(new State{EVP_MD_CTX_new()}) {
  // Allocation failure of a digest context is not recoverable here.
  if (state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) {
    std::abort();
  }
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(state_->ctx);
  delete state_;
}

void Sha256::update(std::string_view bytes) {
  // Empty input is skipped, since it leaves the digest unchanged.
  if (!bytes.empty()) EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size());
}

std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(state_->ctx, digest.data(), &size);
  return digest;
}

}  // namespace ambertide::util
