// The present device nodes of the computer that carry a USB vendor and product id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/device_tree.h"
#include "util/result.h"

namespace ambertide::discovery {

struct PresentDevice {
  std::string instance_id;  // as Windows reports it
  std::string vid;
  std::string pid;
  std::optional<std::string> class_name;
  std::optional<std::string> bus_reported_desc;
  std::optional<std::string> friendly_name;

  bool operator==(const PresentDevice&) const = default;
};

inline constexpr std::size_t instance_id_units = 512;

// The member's instance id (up to its first NUL within 512 units), or none.
std::optional<std::string> read_instance_id(platform::DeviceInfoSet& set, std::uint32_t member);

// A text property as read, or none when absent, unreadable or blank.
std::optional<std::string> read_string_property(platform::DeviceInfoSet& set, std::uint32_t member,
                                                platform::DeviceProperty key);

// The member's configuration-manager problem code, when it reads as a 32-bit number.
std::optional<std::uint32_t> read_problem_code(platform::DeviceInfoSet& set, std::uint32_t member);

// Every present node with both ids, in enumeration order.
util::Result<std::vector<PresentDevice>> enumerate_present_devices(platform::DeviceTree& tree);

}  // namespace ambertide::discovery
