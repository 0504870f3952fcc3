// EDID blocks as a monitor's registry value holds them.
#include <cstdint>
#include <span>

#include "discovery/edid.h"
#include "fuzz_check.h"

using namespace ambertide::discovery;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> block(data, size);
  const auto parsed = parse_edid(block);
  // Input shorter than one block must fail as too_short and report the input's own length.
  if (size < edid_block_size) {
    FUZZ_CHECK(!parsed && parsed.error().kind == EdidError::Kind::too_short);
    FUZZ_CHECK(parsed.error().length == size);
    return 0;
  }
  // Only the first 128 bytes count.
  FUZZ_CHECK(parse_edid(block.first(edid_block_size)) == parsed);
  // An accepted block names its manufacturer in exactly three uppercase ASCII letters.
  if (parsed) {
    FUZZ_CHECK(parsed->manufacturer.size() == 3);
    for (char c : parsed->manufacturer) FUZZ_CHECK(c >= 'A' && c <= 'Z');
  }
  // Descriptors are read at 18-byte steps from offset 54, for as long as a whole descriptor fits
  // in the block.
  for (std::size_t offset = 54; offset + edid_descriptor_size <= edid_block_size; offset += 18) {
    const std::string text =
        edid_descriptor_text(block.subspan(offset).first<edid_descriptor_size>());
    // Descriptor text holds only printable ASCII, with no space at either end; empty text is
    // allowed.
    for (char c : text) FUZZ_CHECK(c >= 0x20 && c <= 0x7E && c != '\n');
    FUZZ_CHECK(text.empty() || (text.front() != ' ' && text.back() != ' '));
  }
  return 0;
}
