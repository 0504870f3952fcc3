// Raw property buffers as the device calls fill them: the first eight bytes
// give the size the call reported, the rest is the buffer.
#include <cstdint>
#include <cstring>

#include "discovery/raw_buffers.h"
#include "fuzz_check.h"

using namespace ambertide::discovery;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint64_t reported = 0;
  std::memcpy(&reported, data, 8);
  ambertide::platform::RawBuffer buffer{{data + 8, data + size}, reported};
  const auto filled = filled_bytes(buffer);
  FUZZ_CHECK(filled.size() <= buffer.bytes.size());
  FUZZ_CHECK(filled.size() <= reported);
  const std::u16string units = utf16_from_byte_pairs(filled);
  FUZZ_CHECK(units.size() == filled.size() / 2);
  const auto until_nul = utf16_until_nul(units);
  FUZZ_CHECK(until_nul.size() <= units.size());
  FUZZ_CHECK(until_nul.find(u'\0') == std::u16string_view::npos);
  const std::size_t max_units = data[0] % 80;
  const std::string text = text_until_nul(units, max_units);
  FUZZ_CHECK(text.find('\0') == std::string::npos);
  return 0;
}
