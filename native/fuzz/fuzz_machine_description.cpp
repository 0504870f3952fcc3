// The Linux stand-in's machine description, as a user may edit it.
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "json_shape.h"
#include "platform/machine_description.h"

using namespace ambertide::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto machine = parse_machine_description(text);
  if (!machine) {
    FUZZ_CHECK(machine.error().starts_with("machine description"));
    return 0;
  }
  // A key may not appear twice in one object.
  FUZZ_CHECK(!ambertide::fuzz::repeats_a_key(text));
  return 0;
}
