// Device interface paths as notifications and display paths name them.
#include <cstdint>
#include <string_view>

#include "discovery/interface_path.h"
#include "fuzz_check.h"

using namespace ambertide::discovery;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  (void)bus_kind_of(path);
  const auto device = parse_interface_path(path);
  if (!device) return 0;
  // A vendor id comes only together with a product id.
  FUZZ_CHECK(device->vid.has_value() == device->pid.has_value());
  // The instance id has no lowercase ASCII letters.
  for (char c : device->instance_id) FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
  // A display maker code is three characters and a display product code is four.
  if (device->display_maker) FUZZ_CHECK(device->display_maker->size() == 3);
  if (device->display_product) FUZZ_CHECK(device->display_product->size() == 4);
  // Any model identity has a non-empty kind and a non-empty value.
  if (const auto identity = model_identity(*device)) {
    FUZZ_CHECK(!identity->kind.empty() && !identity->value.empty());
  }
  return 0;
}
