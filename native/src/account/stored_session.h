// The session kept across restarts: the refresh token, the user id and the
// e-mail, as compact JSON sealed by the user's secret store (DPAPI on
// Windows) in `session.bin`. The access token never reaches the disk.
//
// The file functions take the file's path; the application locates it in the
// user's data folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "account/session_tokens.h"
#include "platform/secret_store.h"
#include "util/result.h"

namespace ambertide::account {

inline constexpr char session_file_name[] = "session.bin";

struct StoredSession {
  std::string refresh_token;
  std::string user_id;
  std::string email;

  bool operator==(const StoredSession&) const = default;
};

StoredSession stored_session_of(const SessionTokens& session);

// {"refresh_token":..,"user_id":..,"email":..}, compact, in that order.
std::string stored_session_json(const StoredSession& session);
// One JSON object holding the three keys as texts; other keys are skipped.
util::Result<StoredSession> parse_stored_session(std::string_view text);

// The sealed bytes; the error is the store's text.
util::Result<std::string> protect_bytes(platform::SecretStore& secrets, std::string_view bytes);
// "could not read the stored session: {}" or "stored session was not valid UTF-8".
util::Result<std::string> unprotect_text(platform::SecretStore& secrets, std::string_view sealed);

// None for every failure: no file, unreadable, sealed by another user or key,
// cut short, not UTF-8 or not a stored session.
std::optional<StoredSession> load_stored_session(platform::SecretStore& secrets,
                                                 const std::filesystem::path& file);

// The session's JSON is sealed first ("could not protect the session: {}"),
// then `locate` gives the file (its error returned unchanged), which is
// replaced whole ("could not save the session: {}").
template <typename Locate>
util::Status save_stored_session(platform::SecretStore& secrets, const SessionTokens& session,
                                 Locate&& locate);
util::Status write_stored_session(const std::filesystem::path& file, std::string_view sealed);

// Nothing to do without a file; "could not remove the stored session: {}".
util::Status remove_stored_session(const std::filesystem::path& file);

template <typename Locate>
util::Status save_stored_session(platform::SecretStore& secrets, const SessionTokens& session,
                                 Locate&& locate) {
  auto sealed = protect_bytes(secrets, stored_session_json(stored_session_of(session)));
  if (!sealed) return util::fail("could not protect the session: " + sealed.error());
  util::Result<std::filesystem::path> file = locate();
  if (!file) return util::fail(std::move(file.error()));
  return write_stored_session(*file, *sealed);
}

}  // namespace ambertide::account
