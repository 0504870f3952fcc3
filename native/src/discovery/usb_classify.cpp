/*
 * Classifies one group of present nodes that share a vendor and product id into a LocalDevice.
 * classify_device first drops empty groups and any group that holds a software or virtual node. It
 * then takes the ids from the first node, merges the nodes' setup classes into a sorted list,
 * picks a product name, and derives the connection, stable identity, category and vendor name from
 * these. The category rules test words in the lower-cased product name first and fall back to the
 * class list.
 */
#include "discovery/usb_classify.h"

#include <algorithm>
#include <initializer_list>

#include "discovery/identity.h"
#include "discovery/usb_vendors.h"
#include "util/utf.h"

namespace ambertide::discovery {
namespace {

bool has_class(const ClassList& classes, std::string_view name) {
  return std::find(classes.begin(), classes.end(), name) != classes.end();
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view word) {
    return text.find(word) != std::string_view::npos;
  });
}

// Software-enumerated and virtual nodes make the whole group something that is not a peripheral.
bool is_excluded_node(const PresentDevice& node) {
  const std::string id = util::ascii_upper(node.instance_id);
  // The instance id is upper-cased first, so the prefix tests match any case. A single excluded
  // node makes classify_device drop the whole group.
  if (id.starts_with("ROOT\\") || id.starts_with("SW\\")) return true;
  const std::string names = util::ascii_lower(node.bus_reported_desc.value_or("") + " " +
                                              node.friendly_name.value_or(""));
  return contains_any(names, {"virtual", "virhid"});
}

ClassList class_list(std::span<const PresentDevice> nodes) {
  ClassList classes;
  for (const auto& node : nodes) {
    if (node.class_name) classes.push_back(*node.class_name);
  }
  // std::unique only removes adjacent repeats, so the sort must come before it. Nodes without a
  // class name add nothing.
  std::sort(classes.begin(), classes.end());
  classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
  return classes;
}

// The bus-reported description says what the device is; friendly names of
// generic driver nodes only say what kind of node it is.
std::optional<std::string> choose_product_name(std::span<const PresentDevice> nodes) {
  for (const auto& node : nodes) {
    // Any bus-reported description, in node order, beats every friendly name.
    if (node.bus_reported_desc) return node.bus_reported_desc;
  }
  for (const auto& node : nodes) {
    if (!node.friendly_name) continue;
    const std::string lower = util::ascii_lower(*node.friendly_name);
    if (!contains_any(lower, {"usb input device", "hid-compliant", "composite device"})) {
      return node.friendly_name;
    }
  }
  return std::nullopt;
}

std::string connection_of(std::string_view first_instance_id) {
  const std::string id = util::ascii_upper(first_instance_id);
  // The Bluetooth tests run before the USB ones, so an id that starts with USB but contains
  // BTHENUM counts as bluetooth. Only the group's first node is looked at.
  if (id.starts_with("BTH") || contains_any(id, {"BTHENUM", "BTHLE"})) return "bluetooth";
  if (id.starts_with("USB") || id.starts_with("HID")) return "usb";
  return "internal";
}

// A last segment made of 4 or more letters and digits is a serial number, not a port path.
bool ends_in_serial(std::string_view instance_id) {
  const std::size_t slash = instance_id.rfind('\\');
  const std::string_view last =
      slash == std::string_view::npos ? instance_id : instance_id.substr(slash + 1);
  // "USB\\VID_046D&PID_C52B\\ABC123" ends in "ABC123", which is a serial. A last segment such as
  // "5&2A1B&0&1" contains '&', and "12" is too short, so neither is one.
  if (last.size() < 4) return false;
  return std::all_of(last.begin(), last.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

std::optional<std::string> category_from_classes(const ClassList& classes, std::string_view name) {
  const bool storage_name = contains_any(name, {"ssd", "disk"});
  // The first class in sorted order that matches any rule decides. For {"Keyboard", "Mouse"},
  // "Keyboard" comes first, so the result is "keyboard".
  for (const auto& c : classes) {
    if (c == "Net") return "network_adapter";
    if (c == "Mouse") return "mouse";
    if (c == "Image" || c == "Camera") return "webcam";
    if (c == "Monitor") return "monitor";
    if (c == "Printer" || c == "PrintQueue") return "printer";
    if (c == "Display") return "gpu";
    if (c == "Keyboard") return "keyboard";
    if (c == "Bluetooth") return "network_adapter";
    if ((c == "DiskDrive" || c == "USBDevice") && storage_name) return "external_storage";
  }
  return std::nullopt;
}

std::string category_of(const std::optional<std::string>& product_name, const ClassList& classes) {
  const std::string n = util::ascii_lower(product_name.value_or(""));
  // A receiver with a HID class is a mouse unless its name says keyboard. "Unifying Receiver" with
  // classes {HIDClass, Keyboard, Mouse} therefore gives "mouse".
  if (contains_any(n, {"receiver", "dongle", "unifying"}) && has_class(classes, "HIDClass")) {
    return n.find("keyboard") != std::string::npos ? "keyboard" : "mouse";
  }
  if (contains_any(n, {"webcam", "camera"})) return "webcam";
  // The trailing space keeps names such as "microsoft" from matching, but a name that ends in
  // "mic" does not match either.
  if (contains_any(n, {"microphone", "mic ", "podcast"})) return "microphone";
  if (contains_any(n, {"headset", "headphone"})) return "headset";
  if (contains_any(n, {"hub", "dock"})) return "dock_hub";
  // This is reached only without HIDClass. For "Nano Receiver" with classes {Keyboard} there is no
  // Mouse class, so the result is "keyboard".
  if (contains_any(n, {"receiver", "dongle"})) {
    if (has_class_mouse(classes)) return "mouse";
    if (has_class_keyboard(classes)) return "keyboard";
  }
  // The name tests here use the lower-cased name, so "SSD" and "Disk" both count as storage names.
  if (auto category = category_from_classes(classes, n)) return *category;
  if (has_class_audio(classes)) return "headset";
  if (has_class_usb(classes)) return "dock_hub";
  return "other";
}

}  // namespace

bool has_class_keyboard(const ClassList& classes) {
  return has_class(classes, "Keyboard");
}
bool has_class_audio(const ClassList& classes) {
  return has_class(classes, "MEDIA") || has_class(classes, "AudioEndpoint");
}
bool has_class_usb(const ClassList& classes) {
  return has_class(classes, "USB");
}
bool has_class_mouse(const ClassList& classes) {
  return has_class(classes, "Mouse");
}

std::vector<std::string> hash_instance_ids(std::span<const PresentDevice> nodes,
                                           std::string_view salt) {
  std::vector<std::string> hashes;
  hashes.reserve(nodes.size());
  for (const auto& node : nodes) hashes.push_back(hash_instance_id(node.instance_id, salt));
  return hashes;
}

std::optional<LocalDevice> classify_device(std::string_view group_key,
                                           std::span<const PresentDevice> nodes,
                                           std::string_view salt) {
  // This check must come before front() is read below, because front() on an empty span is
  // undefined.
  if (nodes.empty() || std::any_of(nodes.begin(), nodes.end(), is_excluded_node))
    return std::nullopt;

  LocalDevice device;
  device.key = std::string(group_key);
  device.hardware_key = std::string(group_key);
  device.identity_kind = std::string(id_kind::usb_vid_pid);
  // The whole group takes its vendor and product id from its first node.
  device.vid = nodes.front().vid;
  device.pid = nodes.front().pid;
  const ClassList classes = class_list(nodes);
  device.product_name = choose_product_name(nodes);
  device.instance_hashes = hash_instance_ids(nodes, salt);

  // The special name replaces any chosen name and forces the connection to internal. Because
  // category_of runs afterwards, the category is also judged from the special name.
  if (const auto special = special_device_name(device.vid, device.pid)) {
    device.product_name = std::string(*special);
    device.connection = "internal";
  } else {
    device.connection = connection_of(nodes.front().instance_id);
  }
  // The group has a stable identity when any one of its nodes ends in a serial.
  device.stable_identity = std::any_of(nodes.begin(), nodes.end(), [](const PresentDevice& node) {
    return ends_in_serial(node.instance_id);
  });
  device.category = category_of(device.product_name, classes);
  // A vendor id that is not in the table leaves vendor_name unset.
  if (const auto vendor = usb_vendor_name(device.vid)) device.vendor_name = std::string(*vendor);
  device.node_count = nodes.size();
  return device;
}

}  // namespace ambertide::discovery
