// Notification data: device-interface broadcasts, window messages and network
// interface rows, as the watchers receive them.
#include <cstdint>
#include <cstring>
#include <span>

#include "fuzz_check.h"
#include "platform/watcher_decode.h"

using namespace ambertide::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A 12-byte header gives a 4-byte action and an 8-byte wparam, copied in host byte order without
  // alignment; the rest is the payload.
  if (size < 12) return 0;
  std::uint32_t action = 0;
  std::uint64_t wparam = 0;
  std::memcpy(&action, data, 4);
  std::memcpy(&wparam, data + 4, 8);
  const auto bytes = std::as_bytes(std::span(data + 12, size - 12));
  (void)decode_device_interface_notification(action, bytes, 1);
  (void)decode_window_message(action, wparam, 1);
  if (bytes.size() >= 16) (void)guid_from_bytes(bytes.first<16>());
  // An odd last byte is dropped: 7 payload bytes give 3 UTF-16 units.
  std::u16string units(bytes.size() / 2, u'\0');
  std::memcpy(units.data(), bytes.data(), units.size() * 2);
  // The second argument varies from 0 to 299 with the action.
  const std::string text = utf16_field_to_utf8(units, action % 300);
  // The UTF-8 result never carries a NUL.
  FUZZ_CHECK(text.find('\0') == std::string::npos);
  // The row is built from the header: wparam, action, the action's low bit, wparam's high 32 bits,
  // and the units.
  InterfaceRow row{wparam, action, (action & 1) != 0, static_cast<std::uint32_t>(wparam >> 32),
                   units};
  (void)adapter_type(row);
  (void)adapter_state(row);
  (void)decode_interface_row(row, 1);
  return 0;
}
