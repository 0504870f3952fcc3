/*
 * Implements the scripted fakes. Helpers build raw buffers and UTF-16 properties, and a device set
 * answers from a vector of nodes. A tree opens a fresh set from a copy of a stored list, or
 * returns the list's stored error. A display configuration serves queued answers, popping only
 * while more than one entry remains, so a test scripts a sequence and the last answer repeats.
 */
#include "fake_platform.h"

namespace ambertide::discovery::test {

platform::RawBuffer whole(std::vector<std::uint8_t> bytes) {
  // Taken before the move, because bytes may be empty once moved into the buffer.
  const std::uint64_t size = bytes.size();
  return platform::RawBuffer{std::move(bytes), size};
}

platform::RawProperty text_property(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (const char16_t unit : text) {
    // Low byte first: u"A" gives 0x41, 0x00, and with the two-byte NUL the property is 4 bytes.
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.insert(bytes.end(), {0, 0});
  return platform::RawProperty{platform::property_type_string, whole(std::move(bytes))};
}

std::optional<platform::RawProperty> FakeDeviceSet::property(std::uint32_t member,
                                                             platform::DeviceProperty key) {
  // at throws std::out_of_range for a member past the end. A missing key, by contrast, gives
  // nullopt below.
  const auto& properties = nodes_.at(member).properties;
  const auto it = properties.find(key);
  if (it == properties.end()) return std::nullopt;
  return it->second;
}

util::Result<std::unique_ptr<platform::DeviceInfoSet>> FakeDeviceTree::open(
    const util::Result<std::vector<FakeNode>>& list) {
  // A stored error is passed on unchanged. Otherwise each open copies the list, so later edits to
  // it do not reach a set already opened.
  if (!list) return std::unexpected(list.error());
  return std::make_unique<FakeDeviceSet>(*list);
}

platform::DisplayConfigSizes FakeDisplayConfig::buffer_sizes() {
  ++size_calls;
  // With sizes {a, b}, calls return a, b, b, b. The deque must not be empty when called.
  const auto next = sizes.front();
  if (sizes.size() > 1) sizes.pop_front();
  return next;
}

// The capacities are ignored; the next queued configuration comes back whatever arrays the caller
// offers.
platform::RawDisplayConfig FakeDisplayConfig::query(std::uint32_t, std::uint32_t) {
  const auto next = configs.front();
  if (configs.size() > 1) configs.pop_front();
  return next;
}

std::optional<platform::RawTargetName> FakeDisplayConfig::target_name(
    const platform::RawDisplayPath& path) {
  const auto it = targets.find(path.target_id);
  if (it == targets.end()) return std::nullopt;
  return it->second;
}

platform::RawTargetName target(std::uint32_t technology, std::u16string_view device_path,
                               std::u16string_view friendly_name) {
  std::u16string path(device_path);
  std::u16string name(friendly_name);
  // resize pads with NUL to fixed lengths and cuts longer texts: a 10-unit path becomes 10 units
  // plus 118 NULs.
  path.resize(128, u'\0');
  name.resize(64, u'\0');
  return platform::RawTargetName{technology, path, name};
}

}  // namespace ambertide::discovery::test
