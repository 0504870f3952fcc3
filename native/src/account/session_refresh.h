// The token refresh of the stored session: the stored refresh token is
// exchanged at the backend for a new access token and a new refresh token.
#pragma once

#include "account/backend_client.h"
#include "account/session_tokens.h"
#include "account/stored_session.h"
#include "util/result.h"

namespace ambertide::account {

// "SESSION_EXPIRED" when the backend answers 400 or 401; "could not reach
// Ambertide: {}", "Ambertide rejected the session ({})", "could not read the
// session response: {}" or "The refreshed session had no account id." otherwise.
util::Result<SessionTokens> refresh_session(BackendClient& client, const StoredSession& stored);

}  // namespace ambertide::account
