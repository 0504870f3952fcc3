/*
 * Looks up a code's name in a table of code/name pairs. The code is upper-cased first and must
 * have exactly the given length; the first equal entry wins.
 */
#include "discovery/name_table.h"

#include "util/utf.h"

namespace ambertide::discovery {

std::optional<std::string_view> name_for_code(std::span<const NameEntry> table,
                                              std::string_view code, std::size_t length) {
  const std::string upper = util::ascii_upper(code);
  if (upper.size() != length) return std::nullopt;
  for (const auto& [entry_code, name] : table) {
    if (entry_code == upper) return name;
  }
  return std::nullopt;
}

}  // namespace ambertide::discovery
