#include "app/session_expiry.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "account/backend_client.h"
#include "app/paths.h"

namespace ambertide::app {
namespace {

void remove_session_file() {
  auto file = app_data_file_path(stored_session_file_name);
  if (!file) return;
  std::error_code ignored;
  std::filesystem::remove(*file, ignored);
}

}  // namespace

void forget_session_if_expired(AppState& state, std::string_view error,
                               std::string_view failed_token) {
  if (!account::is_session_expired(error)) return;
  // Compared and cleared under one lock, so a sign-in in between is never undone.
  std::optional<LiveSession> dropped;
  auto newer_session = state.session.with([&](std::optional<LiveSession>& slot) {
    if (slot && slot->access_token != failed_token) return true;
    dropped.swap(slot);
    return false;
  });
  // A poisoned slot cannot be cleared; the stored file still goes, as it would on success.
  if (newer_session && *newer_session) return;
  remove_session_file();
}

}  // namespace ambertide::app
