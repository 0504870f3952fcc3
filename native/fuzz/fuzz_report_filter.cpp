// The report's privacy filter over free texts: what passes is trimmed, short
// and free of path and markup fragments, and passes again unchanged.
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "store/report.h"

using namespace ambertide::store;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto kept = sanitize_detail_text(text);
  (void)parse_export_format(text);
  if (!kept) return 0;
  FUZZ_CHECK(!kept->empty());
  FUZZ_CHECK(kept->find('\\') == std::string::npos);
  FUZZ_CHECK(kept->find('@') == std::string::npos);
  FUZZ_CHECK(sanitize_detail_text(*kept) == kept);
  return 0;
}
