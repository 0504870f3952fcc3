// The account id inside an access token. The token's signature is not checked:
// the backend checks it on every request, and the id only salts local hashes
// until then.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ambertide::account {

// The `sub` claim of the token's second dot-separated piece (base64url, read
// up to the first '='), when that claim is a text; none otherwise.
std::optional<std::string> user_id_from_access_token(std::string_view token);

}  // namespace ambertide::account
