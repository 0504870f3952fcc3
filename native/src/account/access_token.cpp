/*
 * Reads the account id from an access token without checking its signature. It takes the second
 * dot-separated piece, decodes it as base64url, parses it as JSON and returns the `sub` claim when
 * that claim is a text.
 */
#include "account/access_token.h"

#include <cstdint>

#include "util/json.h"

namespace ambertide::account {
namespace {

// Maps the URL-safe alphabet to 0..63. Every other character gives -1, including the '+' and '/'
// of standard base64, so those characters make the decode fail.
int base64url_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// Six bits per character, a byte whenever eight are collected, the remainder dropped.
std::optional<std::string> decode_base64url(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    // The first '=' ends the input, and whatever follows it is never looked at.
    if (c == '=') break;
    const int value = base64url_value(c);
    if (value < 0) return std::nullopt;
    // Only the low `count` bits are still unread, and there are fewer than 8 after each byte. For
    // example, "TQ" gives 12 bits: one byte 0x4D comes out and 4 bits are dropped.
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> user_id_from_access_token(std::string_view token) {
  const auto first_dot = token.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  // Takes the text after the first dot, cut at the next dot. A token with only one dot uses the
  // whole rest of the text as the claims piece.
  std::string_view claims = token.substr(first_dot + 1);
  claims = claims.substr(0, claims.find('.'));
  auto bytes = decode_base64url(claims);
  if (!bytes) return std::nullopt;
  auto json = util::parse_json(*bytes);
  if (!json || !json->is_object()) return std::nullopt;
  auto sub = json->find("sub");
  if (sub == json->end() || !sub->is_string()) return std::nullopt;
  return sub->get<std::string>();
}

}  // namespace ambertide::account
