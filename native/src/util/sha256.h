// SHA-256 digests (OpenSSL on Linux, BCrypt on Windows).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ambertide::util {

// Incremental hash: construct, call update any number of times, then finish once; copying is
// deleted because each object owns its State.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  std::array<std::uint8_t, 32> finish();

 private:
  // Platform-specific state, defined in the platform source file and deleted by the destructor.
  struct State;
  State* state_;
};

std::array<std::uint8_t, 32> sha256(std::string_view bytes);
std::string to_hex_lower(const std::uint8_t* bytes, std::size_t size);
std::string sha256_hex(std::string_view bytes);

}  // namespace ambertide::util
