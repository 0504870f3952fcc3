// The error codes of a browser sign-in; each is the whole error text, except
// CONNECT_LISTENER_FAILED, which is followed by ": " and a detail.
#pragma once

#include <string_view>

namespace ambertide::account::sign_in_code {

inline constexpr std::string_view pending = "CONNECT_PENDING";
inline constexpr std::string_view cancelled = "CONNECT_CANCELLED";
inline constexpr std::string_view timeout = "CONNECT_TIMEOUT";
inline constexpr std::string_view state_mismatch = "CONNECT_STATE_MISMATCH";
inline constexpr std::string_view bad_session = "CONNECT_BAD_SESSION";
inline constexpr std::string_view listener_failed = "CONNECT_LISTENER_FAILED";
inline constexpr std::string_view browser_open_failed = "BROWSER_OPEN_FAILED";

}  // namespace ambertide::account::sign_in_code
