// Rendered System event-log XML, its SystemTime texts and decimal fields.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "observe/event_xml.h"

using namespace ambertide::observe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parse_event_xml(text);
  (void)parse_system_time(text);
  if (const auto n = parse_decimal_i64(text)) {
    // Only a sign and digits, and the value reads back the same.
    FUZZ_CHECK(!text.empty());
    std::string_view digits = text;
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    FUZZ_CHECK(!digits.empty());
    for (char c : digits) FUZZ_CHECK(c >= '0' && c <= '9');
    FUZZ_CHECK(parse_decimal_i64(std::to_string(*n)) == n);
  }
  return 0;
}
