// Lookup in the built-in tables that name makers and vendors by their codes.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace ambertide::discovery {

using NameEntry = std::pair<std::string_view, std::string_view>;

// The name of an upper-case code of exactly `length` bytes; any other code has none.
std::optional<std::string_view> name_for_code(std::span<const NameEntry> table,
                                              std::string_view code, std::size_t length);

}  // namespace ambertide::discovery
