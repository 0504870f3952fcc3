// What the session commands (account status, sign-out, browser sign-in) use
// beyond the application state. One instance lives as long as the shell and
// is shared by every command task.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "account/service_config.h"
#include "account/session_tokens.h"
#include "account/sign_in_listener.h"
#include "account/stored_session.h"
#include "app/app_state.h"
#include "platform/app_handle.h"
#include "platform/opener.h"
#include "platform/random.h"
#include "platform/secret_store.h"
#include "util/result.h"

namespace ambertide::app {

// Exchanges the stored refresh token at the backend for a new session;
// "SESSION_EXPIRED" when the backend no longer knows it.
using RefreshSession =
    std::function<util::Result<account::SessionTokens>(const account::StoredSession&)>;

// Starts a background upload run of confirmed suggestions and returns at once.
using ConfirmedUploadStarter = std::function<void(platform::AppHandle&, AppState&)>;

struct AccountServices {
  account::ServiceConfig service;
  std::shared_ptr<platform::Opener> opener;
  // Seals session.bin; DPAPI on Windows.
  std::shared_ptr<platform::SecretStore> secrets;
  RefreshSession refresh;
  platform::RandomBytes random = platform::system_random_bytes;
  std::function<std::int64_t()> now_ms;
  account::ListenerTimings listener_timings;
  // Called after a sign-in and after a refresh of the stored session, so that
  // suggestions confirmed while signed out or offline go up. Empty: nothing starts.
  ConfirmedUploadStarter spawn_confirmed_upload;

  // Refreshes of the stored session run one at a time: the backend rotates
  // the refresh token, so a second refresh with the same stored token would
  // be refused and sign the user out.
  std::mutex refresh_lock;
  // Counts sign-outs, so a refresh that was in flight during one is dropped
  // instead of signing the user back in.
  std::atomic<std::uint64_t> sign_outs{0};
};

// The refresh at the configured backend, with a client of its own per call.
RefreshSession backend_session_refresh(account::ServiceConfig config);

// The services of this computer: the session sealed in the user's data
// folder, the backend refresh, the system's random source and clock.
std::unique_ptr<AccountServices> make_account_services(account::ServiceConfig config,
                                                       std::shared_ptr<platform::Opener> opener,
                                                       ConfirmedUploadStarter upload);

}  // namespace ambertide::app
