/*
 * Encodes and decodes application/x-www-form-urlencoded text byte by byte and appends encoded
 * key=value pairs to a URL. Encoding works on raw bytes, so a multi-byte UTF-8 character becomes
 * one %XX per byte. Decoding is lenient: a malformed escape is copied through unchanged, and the
 * output is not checked for valid UTF-8.
 */
#include "account/url_query.h"

namespace ambertide::account {
namespace {

bool stays_as_is(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_';
}

// Returns -1 for anything that is not a hex digit; the decoder uses that to leave malformed
// escapes alone.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string form_urlencode(std::string_view text) {
  constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (stays_as_is(c)) {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // The unsigned cast keeps the digits index in 0..15 for high bytes. Example: '/' is 0x2F,
      // giving "%2F", and the first byte of "é" (0xC3) gives "%C3".
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0x0F]);
    }
  }
  return out;
}

std::string form_urldecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Examples: "a%2Fb" gives "a/b" and "a+b" gives "a b", while "%zz" and a trailing "100%" are
  // copied as they are.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string append_query_pairs(std::string url, const std::vector<QueryPair>& pairs) {
  for (const auto& [key, value] : pairs) {
    // Any '?' already in the URL counts as the start of a query. No separator is added right after
    // a bare '?' or '&'. Example: "…/a?" plus ("q","a b") gives "…/a?q=a+b", and "…/a?x=1" gets
    // "&q=a+b".
    const bool has_query = url.find('?') != std::string::npos;
    if (!has_query) {
      url.push_back('?');
    } else if (url.back() != '?' && url.back() != '&') {
      url.push_back('&');
    }
    url.append(form_urlencode(key)).append("=").append(form_urlencode(value));
  }
  return url;
}

}  // namespace ambertide::account
