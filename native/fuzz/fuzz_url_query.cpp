// Query encoding: the encoded form holds only the unreserved characters, `+`
// and %XX, and decodes to the text; pairs appended to a URL keep it as its
// start and read back, in order, as the pairs given.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "account/url_query.h"
#include "fuzz_check.h"

using namespace ambertide::account;

namespace {

bool plain(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_';
}

bool upper_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

std::vector<std::string> split(std::string_view text, char at) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(at, start)) != std::string_view::npos; start = end + 1) {
    parts.emplace_back(text.substr(start, end - start));
  }
  parts.emplace_back(text.substr(start));
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string encoded = form_urlencode(text);
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%') {
      FUZZ_CHECK(i + 2 < encoded.size() && upper_hex(encoded[i + 1]) && upper_hex(encoded[i + 2]));
      i += 2;
    } else {
      FUZZ_CHECK(plain(encoded[i]) || encoded[i] == '+');
    }
  }
  FUZZ_CHECK(form_urldecode(encoded) == text);
  FUZZ_CHECK(form_urldecode(text).size() <= text.size());

  // The input as a URL without a query and up to three pairs after it.
  const auto parts = split(text, '\n');
  std::string url = parts[0].substr(0, parts[0].find('?'));
  std::vector<QueryPair> pairs;
  for (std::size_t i = 1; i + 1 < parts.size() && pairs.size() < 3; i += 2) {
    pairs.emplace_back(parts[i], parts[i + 1]);
  }
  const std::string full = append_query_pairs(url, pairs);
  FUZZ_CHECK(full.starts_with(url));
  if (pairs.empty()) {
    FUZZ_CHECK(full == url);
    return 0;
  }
  FUZZ_CHECK(full[url.size()] == '?');
  const auto read = split(std::string_view(full).substr(url.size() + 1), '&');
  FUZZ_CHECK(read.size() == pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto halves = split(read[i], '=');
    FUZZ_CHECK(halves.size() == 2);
    FUZZ_CHECK(form_urldecode(halves[0]) == pairs[i].first);
    FUZZ_CHECK(form_urldecode(halves[1]) == pairs[i].second);
  }
  return 0;
}
