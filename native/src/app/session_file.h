// The stored session in the user's data folder (`session.bin`), and the secret
// store that seals it. On Linux the store's key file (`session.key`) lies in
// the same private folder.
#pragma once

#include <memory>
#include <optional>

#include "account/session_tokens.h"
#include "account/stored_session.h"
#include "platform/secret_store.h"
#include "util/result.h"

namespace ambertide::app {

inline constexpr char session_key_file_name[] = "session.key";

std::shared_ptr<platform::SecretStore> make_session_secret_store();

// None for every failure, a missing data folder included.
std::optional<account::StoredSession> load_stored_session(platform::SecretStore& secrets);
util::Status save_stored_session(platform::SecretStore& secrets,
                                 const account::SessionTokens& session);
util::Status remove_stored_session();

}  // namespace ambertide::app
