// Errors are values: a Result holds either the value or the error text.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace ambertide::util {

template <typename T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

// "could not <action>: <cause>", the shape of every store and I/O error text.
inline std::unexpected<std::string> fail_with(std::string_view prefix, std::string_view cause) {
  std::string text;
  text.reserve(prefix.size() + cause.size());
  text.append(prefix).append(cause);
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace ambertide::util
