// The "connect-progress" events of a browser sign-in.
#pragma once

#include "app/notify.h"  // emit_connect_progress

#include <cstdint>
#include <string>
#include <string_view>

#include "account/session_tokens.h"
#include "app/records.h"
#include "platform/app_handle.h"
#include "util/result.h"

namespace ambertide::app {

ConnectProgress progress_browser_opened(std::string url, std::int64_t started_at_ms);
// Message "BROWSER_OPEN_FAILED"; the attempt goes on, the user can open the link.
ConnectProgress progress_browser_open_failed(std::string url, std::int64_t started_at_ms);
ConnectProgress progress_failed(std::string error);
// "CONNECT_CANCELLED" -> cancelled, "CONNECT_TIMEOUT" -> timed_out, any other
// error -> failed with its text, a session -> connected with its e-mail.
ConnectProgress progress_from_outcome(const util::Result<account::SessionTokens>& outcome);


}  // namespace ambertide::app
