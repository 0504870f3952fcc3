// The device tree through SetupAPI. Buffers go back as filled; discovery/ decodes them.
#include <windows.h>
// SetupAPI needs the Windows types declared first.
#include <devpropdef.h>
#include <setupapi.h>

#include <vector>

#include "platform/device_tree.h"
#include "platform/win32/error_text.h"

namespace ambertide::platform {
namespace {

// Property keys written out here, so that no header has to instantiate the GUIDs.
constexpr GUID device_properties = {
    0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}};
constexpr GUID bus_properties = {
    0x540B947E, 0x8B40, 0x45BC, {0xA8, 0xA2, 0x6A, 0x0B, 0x89, 0x4C, 0xBD, 0xA2}};
constexpr GUID problem_properties = {
    0x4340A6C5, 0x93FA, 0x4706, {0x97, 0x2C, 0x7B, 0x64, 0x80, 0x08, 0xA5, 0xA7}};
constexpr GUID monitor_class = {
    0x4D36E96E, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// Buffer size, in UTF-16 units, for an instance ID. No required size is requested, so a longer ID
// makes the call fail and instance_id return nothing.
constexpr DWORD instance_id_units = 512;

// Maps each portable property to a key: a property-set GUID plus a property index. A value outside
// the enum falls through the switch to index 0 of the device set.
DEVPROPKEY property_key(DeviceProperty property) {
  switch (property) {
    case DeviceProperty::class_name:
      return DEVPROPKEY{device_properties, 9};
    case DeviceProperty::bus_reported_desc:
      return DEVPROPKEY{bus_properties, 4};
    case DeviceProperty::friendly_name:
      return DEVPROPKEY{device_properties, 14};
    case DeviceProperty::device_desc:
      return DEVPROPKEY{device_properties, 2};
    case DeviceProperty::hardware_ids:
      return DEVPROPKEY{device_properties, 3};
    case DeviceProperty::problem_code:
      return DEVPROPKEY{problem_properties, 3};
  }
  return DEVPROPKEY{device_properties, 0};
}

// Closes the wrapped key when it leaves scope. It is only built after registry_edid has rejected
// both null and INVALID_HANDLE_VALUE.
class RegistryKey {
 public:
  explicit RegistryKey(HKEY key) : key_(key) {}
  ~RegistryKey() { RegCloseKey(key_); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_;
};

// Owns one device information set and destroys it on destruction. Each read first selects its
// member index through select(). Successive reads of the same member enumerate it only once.
class SetupDiSet final : public DeviceInfoSet {
 public:
  explicit SetupDiSet(HDEVINFO set) : set_(set) {}
  ~SetupDiSet() override {
    SetupDiDestroyDeviceInfoList(set_);
  }  // a failure changes nothing for us
  SetupDiSet(const SetupDiSet&) = delete;
  SetupDiSet& operator=(const SetupDiSet&) = delete;

  // True exactly when SetupDiEnumDeviceInfo finds an element at this index.
  bool has_member(std::uint32_t member) override { return select(member); }

  std::optional<std::u16string> instance_id(std::uint32_t member) override {
    if (!select(member)) return std::nullopt;
    std::vector<wchar_t> buffer(instance_id_units, L'\0');
    // The trailing nullptr skips the required-size report. Failure, including an ID too long for
    // the buffer, yields nothing.
    if (!SetupDiGetDeviceInstanceIdW(set_, &data_, buffer.data(), instance_id_units, nullptr)) {
      return std::nullopt;
    }
    // All 512 units go back as filled, including the nulls after the ID.
    return std::u16string(buffer.begin(), buffer.end());
  }

  std::optional<RawProperty> property(std::uint32_t member, DeviceProperty property) override {
    if (!select(member)) return std::nullopt;
    const DEVPROPKEY key = property_key(property);
    DEVPROPTYPE type = 0;
    DWORD required = 0;
    // Asked without a buffer, the call fails and reports the size it needs.
    SetupDiGetDevicePropertyW(set_, &data_, &key, &type, nullptr, 0, &required, 0);
    // A required size of 0 means the first call produced nothing usable. That covers both a
    // missing property and another failure, and either way the result is nothing.
    if (required == 0) return std::nullopt;
    std::vector<std::uint8_t> bytes(required);
    DWORD reported = 0;
    if (!SetupDiGetDevicePropertyW(set_, &data_, &key, &type, bytes.data(), required, &reported,
                                   0)) {
      return std::nullopt;
    }
    // The property type goes out as a bare number next to the bytes. The reported length is kept
    // because it can be smaller than the buffer.
    return RawProperty{static_cast<std::uint32_t>(type), RawBuffer{std::move(bytes), reported}};
  }

  std::optional<RawBuffer> registry_edid(std::uint32_t member) override {
    if (!select(member)) return std::nullopt;
    // DIREG_DEV opens the device's hardware key, where the EDID value is read.
    const HKEY opened =
        SetupDiOpenDevRegKey(set_, &data_, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (opened == nullptr || opened == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE))
      return std::nullopt;
    const RegistryKey key(opened);
    DWORD size = 0;
    // The first query only learns the value's size. A missing value, a failure or a size of 0 all
    // yield nothing before any buffer is allocated.
    if (RegQueryValueExW(key.get(), L"EDID", nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS ||
        size == 0) {
      return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(size);
    // reported is both input and output: it goes in as the buffer size and comes back as the bytes
    // actually written.
    DWORD reported = size;
    if (RegQueryValueExW(key.get(), L"EDID", nullptr, nullptr, bytes.data(), &reported) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    return RawBuffer{std::move(bytes), reported};
  }

 private:
  // SetupDiEnumDeviceInfo of a member, remembered while the caller reads it.
  bool select(std::uint32_t member) {
    // The cached SP_DEVINFO_DATA is reused only when the same index was the last one selected
    // successfully.
    if (selected_ && member == member_) return true;
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    // A failed enumeration returns false before the cache changes, so the previously selected
    // member stays selected.
    if (!SetupDiEnumDeviceInfo(set_, member, &data)) return false;
    selected_ = true;
    member_ = member;
    data_ = data;
    return true;
  }

  HDEVINFO set_;
  bool selected_ = false;
  std::uint32_t member_ = 0;
  SP_DEVINFO_DATA data_{};
};

// A null class GUID combined with DIGCF_ALLCLASSES lists every class. Failure is reported with the
// system text for the thread's last error.
util::Result<std::unique_ptr<DeviceInfoSet>> open_set(const GUID* device_class, DWORD flags) {
  const HDEVINFO set = SetupDiGetClassDevsW(device_class, nullptr, nullptr, flags);
  if (set == INVALID_HANDLE_VALUE) return util::fail(last_error_text());
  return std::make_unique<SetupDiSet>(set);
}

class SetupApiDeviceTree final : public DeviceTree {
 public:
  util::Result<std::unique_ptr<DeviceInfoSet>> open_present_nodes() override {
    return open_set(nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  }
  util::Result<std::unique_ptr<DeviceInfoSet>> open_present_monitors() override {
    // Only present devices of the monitor_class setup class are listed.
    return open_set(&monitor_class, DIGCF_PRESENT);
  }
};

}  // namespace

std::unique_ptr<DeviceTree> make_system_device_tree() {
  return std::make_unique<SetupApiDeviceTree>();
}

}  // namespace ambertide::platform
