// Names the program knows for USB vendor ids and a few special products.
#pragma once

#include <optional>
#include <string_view>

namespace ambertide::discovery {

// The vendor name of a 4-character vendor id (either case), such as Logitech for 046D.
std::optional<std::string_view> usb_vendor_name(std::string_view vid);

// "Motherboard RGB lighting controller" for the ITE Tech controllers, else none.
std::optional<std::string_view> special_device_name(std::string_view vid, std::string_view pid);

}  // namespace ambertide::discovery
