/*
 * Builds the ConnectProgress record for each phase of a browser sign-in. Each builder sets only
 * the members its phase needs and leaves the rest at their defaults.
 */
#include "app/connect_progress.h"

#include "account/sign_in_codes.h"
#include "app/events.h"

namespace ambertide::app {

ConnectProgress progress_browser_opened(std::string url, std::int64_t started_at_ms) {
  return {.phase = "browser_opened", .url = std::move(url), .started_at_ms = started_at_ms};
}

ConnectProgress progress_browser_open_failed(std::string url, std::int64_t started_at_ms) {
  return {.phase = "browser_open_failed",
          .url = std::move(url),
          .started_at_ms = started_at_ms,
          .message = std::string(account::sign_in_code::browser_open_failed)};
}

ConnectProgress progress_failed(std::string error) {
  return {.phase = "failed", .message = std::move(error)};
}

ConnectProgress progress_from_outcome(const util::Result<account::SessionTokens>& outcome) {
  // A session gives connected carrying only its e-mail.
  if (outcome) return {.phase = "connected", .email = outcome->email};
  // Cancellation and timeout get their own phases with no message; any other error text becomes a
  // failed phase carrying that text.
  if (outcome.error() == account::sign_in_code::cancelled) return {.phase = "cancelled"};
  if (outcome.error() == account::sign_in_code::timeout) return {.phase = "timed_out"};
  return progress_failed(outcome.error());
}


}  // namespace ambertide::app
