// RFC 3339 times from the backend: what is accepted has the fixed layout and
// reads the same when written in UTC with other separators; every instant the
// program writes reads back as itself.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "account/rfc3339.h"
#include "fuzz_check.h"
#include "store/signal.h"
#include "util/utf.h"

using namespace ambertide;

namespace {

// 0000-01-01T00:00:00.000Z and 9999-12-31T23:59:59.999Z, the range the
// program writes with four-digit years.
constexpr std::int64_t first_ms = -62'167'219'200'000;
constexpr std::int64_t last_ms = 253'402'300'799'999;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto ms = account::parse_rfc3339_ms(text)) {
    const std::string_view trimmed = util::trim_unicode(text);
    FUZZ_CHECK(trimmed.size() >= 19 && trimmed[4] == '-' && trimmed[7] == '-' &&
               trimmed[13] == ':' && trimmed[16] == ':');
    if (*ms >= first_ms && *ms <= last_ms) {
      const std::string utc = store::format_utc_ms(*ms);
      FUZZ_CHECK(account::parse_rfc3339_ms(utc) == ms);
      std::string spaced = " " + utc + "\n";
      spaced[11] = ' ';
      FUZZ_CHECK(account::parse_rfc3339_ms(spaced) == ms);
      FUZZ_CHECK(account::parse_rfc3339_ms(utc.substr(0, 23) + "+00:00") == ms);
      FUZZ_CHECK(account::parse_rfc3339_ms(utc.substr(0, 23) + "-0130") == *ms + 90 * 60'000);
    }
  }
  if (size >= sizeof(std::int64_t)) {
    std::int64_t ms = 0;
    std::memcpy(&ms, data, sizeof ms);
    if (ms >= first_ms && ms <= last_ms) {
      FUZZ_CHECK(account::parse_rfc3339_ms(store::format_utc_ms(ms)) == ms);
    }
  }
  return 0;
}
