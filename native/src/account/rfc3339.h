// Reads the time texts the backend sends back (RFC 3339, any offset) as Unix
// milliseconds. Texts going to the backend are written by store::format_utc_ms.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ambertide::account {

// None for anything unusable; never fails loudly. A day past the month's end
// runs on into the next month, and a leap second is accepted.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);

}  // namespace ambertide::account
