// Which monitor serials identify a unit, which names say nothing, and who made it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "discovery/edid.h"

namespace ambertide::discovery {

// The unit serial: the serial descriptor when usable, else the serial number in decimal.
std::optional<std::string> display_serial_text(const EdidInfo& edid);

// False for short texts, one repeated character and well-known placeholders.
bool is_usable_serial(std::string_view serial);

// True for empty names, bare PNP codes (DEL) and generic names such as "Generic PnP Monitor".
bool is_generic_monitor_name(std::string_view name);

// is_generic_monitor_name, or a name starting with generic, pnp monitor or plug and play.
bool is_generic_display_name(std::string_view name);

// The maker name of a PNP manufacturer code (case-insensitive), such as Dell for DEL.
std::optional<std::string_view> monitor_maker_name(std::string_view code);

}  // namespace ambertide::discovery
