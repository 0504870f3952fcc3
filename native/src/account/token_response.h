// The answer of a successful token refresh, read as strictly as the backend
// rows: one JSON object, required keys present with the right type, no key
// twice, other keys skipped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/session_tokens.h"
#include "account/stored_session.h"
#include "util/result.h"

namespace ambertide::account {

struct TokenUser {
  std::string id;
  std::optional<std::string> email;

  bool operator==(const TokenUser&) const = default;
};

struct TokenResponse {
  std::string access_token;
  std::string refresh_token;
  std::optional<TokenUser> user;

  bool operator==(const TokenResponse&) const = default;
};

// The error is the reader's cause, naming the record and the key.
util::Result<TokenResponse> parse_token_response(std::string_view body);

// The session a refresh gives: the new tokens, the user id of `user` or else
// of the new access token's `sub`, and the e-mail of `user` or else the stored
// one. "The refreshed session had no account id." without a user id.
util::Result<SessionTokens> refreshed_session(TokenResponse answer, const StoredSession& stored);

}  // namespace ambertide::account
