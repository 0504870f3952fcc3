// Access tokens shaped like the backend's: header, claims and signature as
// base64url pieces joined by dots. Only the claims are ever read.
#pragma once

#include <string>
#include <string_view>

namespace ambertide::account::test {

// Encodes as base64url without padding. Each full group of three bytes becomes four characters,
// six bits at a time from the high end.
inline std::string base64url(std::string_view bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out.push_back(alphabet[(n >> shift) & 63]);
  }
  // A trailing one or two bytes become two or three characters. For example, 'M' (0x4D) gives n =
  // 0x4D0000, whose top two six-bit groups are 19 and 16, so the output is "TQ".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(alphabet[(n >> 18) & 63]);
    out.push_back(alphabet[(n >> 12) & 63]);
    if (rest == 2) out.push_back(alphabet[(n >> 6) & 63]);
  }
  return out;
}

inline std::string token_with_claims(std::string_view claims_json) {
  // The header and signature pieces are fixed, so tokens differ only in the middle piece.
  return base64url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64url(claims_json) + ".c2ln";
}

inline std::string token_for(std::string_view user_id) {
  // user_id is placed into the claims text as written, so it must be an id that JSON would not
  // need to escape.
  return token_with_claims(R"({"sub":")" + std::string(user_id) + R"(","role":"authenticated"})");
}

}  // namespace ambertide::account::test
