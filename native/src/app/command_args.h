// Reads a command's arguments from the JSON object the page sent, one key at
// a time, each by its kind. Every kind is strict: a value of another JSON type
// is refused rather than converted (5.0 is not an integer, "1" is not a number),
// and JSON null counts as a missing key. Keys no command reads are ignored.
//
// Errors name the key and the command so the page's developer sees which call
// was wrong: "invalid args `sinceHours` for command `list_signals`: expected an
// integer from 0 to 4294967295, found -1".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"
#include "util/result.h"

namespace ambertide::app {

class CommandArgs {
 public:
  // Both are borrowed and must outlive the reader. Arguments that are not an
  // object (absent, null) have every key missing.
  CommandArgs(std::string_view command, const util::Json& args);

  util::Result<std::string> required_text(std::string_view key) const;
  util::Result<std::optional<std::string>> optional_text(std::string_view key) const;
  util::Result<bool> required_bool(std::string_view key) const;
  util::Result<std::int64_t> required_i64(std::string_view key) const;
  util::Result<std::optional<std::int64_t>> optional_i64(std::string_view key) const;
  util::Result<std::optional<std::uint32_t>> optional_u32(std::string_view key) const;
  util::Result<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
  // The object as it was sent; reading its members is the command's work.
  util::Result<util::Json> required_object(std::string_view key) const;

 private:
  // The value under the key; none when the key is missing or its value is null.
  const util::Json* find(std::string_view key) const;
  std::unexpected<std::string> missing(std::string_view key) const;
  std::unexpected<std::string> refused(std::string_view key, std::string_view expected,
                                       const util::Json& found) const;

  std::string_view command_;
  const util::Json& args_;
};

}  // namespace ambertide::app
