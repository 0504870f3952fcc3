// The device tree: present device nodes, their properties and monitors' EDID blocks.
// Values come back as the raw buffers the system filled; decoding them (NULs,
// sizes that disagree with the buffer) is portable code in discovery/.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace ambertide::platform {

// The device properties the program reads.
enum class DeviceProperty {
  class_name,         // DEVPKEY_Device_Class
  bus_reported_desc,  // DEVPKEY_Device_BusReportedDeviceDesc
  friendly_name,      // DEVPKEY_Device_FriendlyName
  device_desc,        // DEVPKEY_Device_DeviceDesc
  hardware_ids,       // DEVPKEY_Device_HardwareIds (a list of NUL-terminated texts)
  problem_code,       // DEVPKEY_Device_ProblemCode
};

// Property types as the system reports them (DEVPROP_TYPE_*).
inline constexpr std::uint32_t property_type_uint32 = 0x07;
inline constexpr std::uint32_t property_type_string = 0x12;
inline constexpr std::uint32_t property_type_string_list = 0x2012;

// A buffer as a system call filled it, with the byte count the call reported;
// the count can disagree with the buffer when the value changed between calls.
struct RawBuffer {
  std::vector<std::uint8_t> bytes;
  std::uint64_t reported_size = 0;
};

struct RawProperty {
  std::uint32_t type = 0;
  RawBuffer value;
};

// One open device-information set; destroying it releases the set.
class DeviceInfoSet {
 public:
  virtual ~DeviceInfoSet() = default;
  // False once `member` is past the last member: enumeration ends there.
  virtual bool has_member(std::uint32_t member) = 0;
  // The 512-unit instance-id buffer as filled (NUL-terminated when the id fits), or none.
  virtual std::optional<std::u16string> instance_id(std::uint32_t member) = 0;
  // None when the property is absent (size 0) or the read failed.
  virtual std::optional<RawProperty> property(std::uint32_t member, DeviceProperty key) = 0;
  // The registry value EDID of the node's device key; none when it cannot be read.
  virtual std::optional<RawBuffer> registry_edid(std::uint32_t member) = 0;
};

class DeviceTree {
 public:
  virtual ~DeviceTree() = default;
  // Every present node of every class; the error is the system's message and code.
  virtual util::Result<std::unique_ptr<DeviceInfoSet>> open_present_nodes() = 0;
  // The present nodes of the monitor class.
  virtual util::Result<std::unique_ptr<DeviceInfoSet>> open_present_monitors() = 0;
};

// Windows: SetupAPI. Linux: the machine description (AMBERTIDE_MACHINE or the built-in one).
std::unique_ptr<DeviceTree> make_system_device_tree();

}  // namespace ambertide::platform
