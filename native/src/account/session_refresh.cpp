/*
 * Sends the stored refresh token through the client, reads the answer as a token response and lets
 * refreshed_session combine it with the stored session; a send failure passes through unchanged.
 */
#include "account/session_refresh.h"

#include "account/backend_requests.h"
#include "account/token_response.h"

namespace ambertide::account {

util::Result<SessionTokens> refresh_session(BackendClient& client, const StoredSession& stored) {
  auto body = client.refresh_answer(refresh_session_request(client, stored.refresh_token));
  if (!body) return util::fail(std::move(body.error()));
  auto answer = parse_token_response(*body);
  if (!answer) return util::fail("could not read the session response: " + answer.error());
  return refreshed_session(std::move(*answer), stored);
}

}  // namespace ambertide::account
