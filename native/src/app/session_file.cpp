/*
 * Ties the stored session to the application data folder: each function resolves the file's path
 * there and hands the loading, saving or removing to the account layer, sealing with the secret
 * store whose key file lies in the same folder.
 */
#include "app/session_file.h"

#include "app/paths.h"

namespace ambertide::app {

std::shared_ptr<platform::SecretStore> make_session_secret_store() {
  return platform::make_user_secret_store([] { return app_data_file_path(session_key_file_name); });
}

std::optional<account::StoredSession> load_stored_session(platform::SecretStore& secrets) {
  auto file = app_data_file_path(account::session_file_name);
  if (!file) return std::nullopt;
  return account::load_stored_session(secrets, *file);
}

util::Status save_stored_session(platform::SecretStore& secrets,
                                 const account::SessionTokens& session) {
  // Unlike load and remove, the save receives the path as a callable rather than a resolved path.
  return account::save_stored_session(
      secrets, session, [] { return app_data_file_path(account::session_file_name); });
}

util::Status remove_stored_session() {
  auto file = app_data_file_path(account::session_file_name);
  // A missing data folder is an error here, whereas load_stored_session answers none for it.
  if (!file) return util::fail(std::move(file.error()));
  return account::remove_stored_session(*file);
}

}  // namespace ambertide::app
