// Turns one vendor/product group of present nodes into a LocalDevice.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/local_device.h"
#include "discovery/present_devices.h"

namespace ambertide::discovery {

// The group's setup classes, sorted byte-wise without duplicates.
using ClassList = std::vector<std::string>;

bool has_class_keyboard(const ClassList& classes);
bool has_class_audio(const ClassList& classes);  // MEDIA or AudioEndpoint
bool has_class_usb(const ClassList& classes);
bool has_class_mouse(const ClassList& classes);

// hash_identifier of every node's instance id, in node order.
std::vector<std::string> hash_instance_ids(std::span<const PresentDevice> nodes,
                                           std::string_view salt);

// None when the group is a software or virtual device.
std::optional<LocalDevice> classify_device(std::string_view group_key,
                                           std::span<const PresentDevice> nodes,
                                           std::string_view salt);

}  // namespace ambertide::discovery
