/*
 * Reads a refresh answer into TokenResponse with the strict reader and turns it into new
 * SessionTokens. Both tokens are required strings. user is an optional nested record: it may be
 * missing or null, and when present it must be an object with a required id and an optional email.
 * refreshed_session fills in whatever the answer lacks from the access token or from the stored
 * session.
 */
#include "account/token_response.h"

#include <array>

#include "account/access_token.h"
#include "account/raw_json.h"
#include "account/strict_record.h"

namespace ambertide::account {

template <>
struct RecordSchema<TokenUser> {
  static constexpr std::string_view name = "TokenUser";
  static constexpr std::array fields = {
      field<&TokenUser::id>("id"),
      field<&TokenUser::email>("email"),
  };
};

template <>
struct RecordSchema<TokenResponse> {
  static constexpr std::string_view name = "TokenResponse";
  static constexpr std::array fields = {
      field<&TokenResponse::access_token>("access_token"),
      field<&TokenResponse::refresh_token>("refresh_token"),
      field<&TokenResponse::user>("user"),
  };
};

// The object check here refuses a top-level array. Only this outer level is checked, since the
// strict reader already refuses arrays for the nested user.
util::Result<TokenResponse> parse_token_response(std::string_view body) {
  auto raw = parse_raw_json(body);
  if (!raw) return util::fail(std::move(raw.error()));
  // An object, never a row written as an array.
  if (!raw->is_object()) {
    return util::fail("invalid type: " + describe_raw_json(*raw) +
                      ", expected struct TokenResponse");
  }
  return read_strict_record<TokenResponse>(*raw);
}

// Example: with no user in the answer, the id comes from user_id_from_access_token and the e-mail
// from stored.email. A user whose email is null also falls back to stored.email, while its id is
// always used as given.
util::Result<SessionTokens> refreshed_session(TokenResponse answer, const StoredSession& stored) {
  std::optional<std::string> user_id;
  std::optional<std::string> email;
  if (answer.user) {
    user_id = answer.user->id;
    email = answer.user->email;
  } else {
    user_id = user_id_from_access_token(answer.access_token);
  }
  // This can only fail when user was absent and the access token yielded no id.
  if (!user_id) return util::fail("The refreshed session had no account id.");
  return SessionTokens{std::move(answer.access_token), std::move(answer.refresh_token),
                       std::move(*user_id), email.value_or(stored.email)};
}

}  // namespace ambertide::account
