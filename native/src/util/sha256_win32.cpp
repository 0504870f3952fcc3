#include <windows.h>
// <bcrypt.h> needs the types of <windows.h> first.
#include <bcrypt.h>

#include <cstdlib>
#include <memory>
#include <type_traits>

#include "util/sha256.h"

namespace ambertide::util {

namespace {

struct CloseAlgorithm {
  void operator()(BCRYPT_ALG_HANDLE handle) const { BCryptCloseAlgorithmProvider(handle, 0); }
};
struct DestroyHash {
  void operator()(BCRYPT_HASH_HANDLE handle) const { BCryptDestroyHash(handle); }
};

using AlgorithmHandle = std::unique_ptr<std::remove_pointer_t<BCRYPT_ALG_HANDLE>, CloseAlgorithm>;
using HashHandle = std::unique_ptr<std::remove_pointer_t<BCRYPT_HASH_HANDLE>, DestroyHash>;

bool succeeded(NTSTATUS status) {
  return status >= 0;
}

}  // namespace

// Member order matters: the hash is destroyed before its provider is closed.
struct Sha256::State {
  AlgorithmHandle algorithm;
  HashHandle hash;
};

Sha256::Sha256() : state_(new State{}) {
  // Failing to get the system's SHA-256 provider is not recoverable here.
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    std::abort();
  }
  state_->algorithm.reset(algorithm);
  // With no object buffer given, BCrypt allocates and frees the hash object itself.
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!succeeded(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) std::abort();
  state_->hash.reset(hash);
}

Sha256::~Sha256() {
  delete state_;
}

void Sha256::update(std::string_view bytes) {
  // BCryptHashData takes at most a ULONG of bytes per call.
  constexpr std::size_t max_chunk = 1u << 30;
  while (!bytes.empty()) {
    const std::size_t size = bytes.size() < max_chunk ? bytes.size() : max_chunk;
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    if (!succeeded(BCryptHashData(state_->hash.get(), data, static_cast<ULONG>(size), 0))) {
      std::abort();
    }
    bytes.remove_prefix(size);
  }
}

std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> digest{};
  if (!succeeded(BCryptFinishHash(state_->hash.get(), digest.data(),
                                  static_cast<ULONG>(digest.size()), 0))) {
    std::abort();
  }
  return digest;
}

}  // namespace ambertide::util
