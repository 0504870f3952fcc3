// Scripted device tree and display configuration that answer with raw buffers.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/device_tree.h"
#include "platform/display_config.h"

namespace ambertide::discovery::test {

// One scripted device; its position in the vector is its member index.
struct FakeNode {
  std::optional<std::u16string> instance_id;
  // A property missing from the map makes property() answer nullopt.
  std::map<platform::DeviceProperty, platform::RawProperty> properties;
  // Returned unchanged by registry_edid, nullopt included.
  std::optional<platform::RawBuffer> edid;
};

// UTF-16LE bytes of a text and its NUL, reported whole.
platform::RawProperty text_property(std::u16string_view text);
// Wraps bytes in a buffer whose reported size equals their length.
platform::RawBuffer whole(std::vector<std::uint8_t> bytes);

class FakeDeviceSet final : public platform::DeviceInfoSet {
 public:
  explicit FakeDeviceSet(std::vector<FakeNode> nodes) : nodes_(std::move(nodes)) {}
  // Members are indices 0 to size-1. The other accessors use at and throw past that range.
  bool has_member(std::uint32_t member) override { return member < nodes_.size(); }
  std::optional<std::u16string> instance_id(std::uint32_t member) override {
    return nodes_.at(member).instance_id;
  }
  std::optional<platform::RawProperty> property(std::uint32_t member,
                                                platform::DeviceProperty key) override;
  std::optional<platform::RawBuffer> registry_edid(std::uint32_t member) override {
    return nodes_.at(member).edid;
  }

 private:
  std::vector<FakeNode> nodes_;
};

class FakeDeviceTree final : public platform::DeviceTree {
 public:
  // Both lists start empty and successful. Assigning an error makes the matching open call fail
  // with it.
  util::Result<std::vector<FakeNode>> nodes = std::vector<FakeNode>{};
  util::Result<std::vector<FakeNode>> monitors = std::vector<FakeNode>{};

  util::Result<std::unique_ptr<platform::DeviceInfoSet>> open_present_nodes() override {
    return open(nodes);
  }
  util::Result<std::unique_ptr<platform::DeviceInfoSet>> open_present_monitors() override {
    return open(monitors);
  }

 private:
  static util::Result<std::unique_ptr<platform::DeviceInfoSet>> open(
      const util::Result<std::vector<FakeNode>>& list);
};

// Answers buffer_sizes and query from queues (the last entry repeats), and
// target names by target id.
class FakeDisplayConfig final : public platform::DisplayConfig {
 public:
  // Each starts with one default entry, so buffer_sizes and query can be called before a test
  // scripts anything.
  std::deque<platform::DisplayConfigSizes> sizes{platform::DisplayConfigSizes{}};
  std::deque<platform::RawDisplayConfig> configs{platform::RawDisplayConfig{}};
  std::map<std::uint32_t, platform::RawTargetName> targets;
  // Counts buffer_sizes calls, so tests can check how often sizes were asked for.
  int size_calls = 0;

  platform::DisplayConfigSizes buffer_sizes() override;
  platform::RawDisplayConfig query(std::uint32_t path_capacity,
                                   std::uint32_t mode_capacity) override;
  // Looks up path.target_id in targets; unknown ids give nullopt.
  std::optional<platform::RawTargetName> target_name(const platform::RawDisplayPath& path) override;
};

// A target name whose texts fill their arrays as the system does (NUL-padded).
platform::RawTargetName target(std::uint32_t technology, std::u16string_view device_path,
                               std::u16string_view friendly_name);

}  // namespace ambertide::discovery::test
