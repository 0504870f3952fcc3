/*
 * Maps USB vendor ids to names through a fixed table and recognises a few controller products by
 * vendor and product id. Lookups ignore case and only accept 4-character ids. Two ids in the table
 * map to the same Intel name.
 */
#include "discovery/usb_vendors.h"

#include <array>
#include <string>

#include "discovery/name_table.h"
#include "util/utf.h"

namespace ambertide::discovery {
namespace {

constexpr std::array<NameEntry, 35> usb_vendors = {{
    {"046D", "Logitech"},       {"045E", "Microsoft"},
    {"05AC", "Apple"},          {"1532", "Razer"},
    {"0B05", "ASUS"},           {"0FD9", "Elgato"},
    {"1038", "SteelSeries"},    {"0D8C", "C-Media"},
    {"8087", "Intel"},          {"8086", "Intel"},
    {"10DE", "NVIDIA"},         {"1002", "AMD"},
    {"0BDA", "Realtek"},        {"05E3", "Genesys Logic"},
    {"048D", "ITE Tech"},       {"1B1C", "Corsair"},
    {"0C45", "Sonix"},          {"093A", "Pixart"},
    {"2516", "Cooler Master"},  {"04F2", "Chicony"},
    {"413C", "Dell"},           {"03F0", "HP"},
    {"17EF", "Lenovo"},         {"0951", "Kingston"},
    {"0781", "SanDisk"},        {"154B", "PNY"},
    {"090C", "Silicon Motion"}, {"0424", "Microchip"},
    {"2109", "VIA Labs"},       {"1A40", "Terminus Technology"},
    {"3142", "fifine"},         {"3443", "NexiGo"},
    {"320F", "Evision"},        {"1E7D", "ROCCAT"},
    {"1BCF", "Sunplus"},
}};

constexpr std::string_view rgb_controller_vid = "048D";
constexpr std::array<std::string_view, 3> rgb_controller_pids = {"5702", "8297", "8688"};

}  // namespace

std::optional<std::string_view> usb_vendor_name(std::string_view vid) {
  return name_for_code(usb_vendors, vid, 4);
}

// Both ids are upper-cased before comparing, so "048d" with "5702" matches. An id that is not
// exactly 4 characters gives none, even before the vendor is compared.
std::optional<std::string_view> special_device_name(std::string_view vid, std::string_view pid) {
  const std::string upper_vid = util::ascii_upper(vid);
  const std::string upper_pid = util::ascii_upper(pid);
  if (upper_vid.size() != 4 || upper_pid.size() != 4) return std::nullopt;
  if (upper_vid != rgb_controller_vid) return std::nullopt;
  for (const auto pid_of_controller : rgb_controller_pids) {
    if (upper_pid == pid_of_controller) return "Motherboard RGB lighting controller";
  }
  return std::nullopt;
}

}  // namespace ambertide::discovery
