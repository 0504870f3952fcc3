/*
 * Runs the account commands. account_status restores a session by refreshing the stored tokens
 * under refresh_lock. disconnect_account clears everything, and connect_account signs in through
 * the browser and a loopback listener. The sign_outs counter lets a refresh in flight notice a
 * sign-out that happened meanwhile. The pending_sign_in slot allows one connection at a time and
 * holds its cancel flag. After a session is set, both paths push the user key to the observer and
 * start the confirmed upload.
 */
#include "app/session_commands.h"

#include <exception>
#include <future>
#include <memory>
#include <optional>

#include "account/sign_in_codes.h"
#include "app/browser.h"
#include "app/connect_progress.h"
#include "app/guarded.h"
#include "app/observation_control.h"
#include "app/session_file.h"
#include "app/session_slots.h"

namespace ambertide::app {
namespace {

// A refresh failing with exactly this text drops the stored session and reports signed out instead
// of an error.
constexpr std::string_view session_expired = "SESSION_EXPIRED";

LiveSession live_session_of(account::SessionTokens tokens) {
  return {std::move(tokens.access_token), std::move(tokens.refresh_token),
          std::move(tokens.user_id), std::move(tokens.email)};
}

AccountStatus signed_out() {
  return {"", false};
}

void start_upload(platform::AppHandle& app, AppState& state, AccountServices& services) {
  // The upload hook is optional; when it is unset, nothing starts.
  if (services.spawn_confirmed_upload) services.spawn_confirmed_upload(app, state);
}

// The listener's wait on a thread of its own; whatever escapes it is the
// task's failure, never the caller's.
util::Result<account::SessionTokens> sign_in_listener_task(
    account::SignInListener listener, const AccountServices& services,
    std::shared_ptr<std::atomic<bool>> cancel) {
  auto failed_task = [](std::string_view cause) {
    return util::fail(std::string(account::sign_in_code::listener_failed) +
                      ": the wait task failed: " + std::string(cause));
  };
  try {
    // launch::async runs the wait on a new thread; origin and timings are copied in and the cancel
    // flag is shared.
    auto task = std::async(
        std::launch::async, [listener = std::move(listener), origin = services.service.site_url,
                             timings = services.listener_timings, cancel]() mutable {
          return account::await_browser_callback(std::move(listener), origin, timings, *cancel);
        });
    // get blocks until the wait ends and rethrows anything the task threw, which the handlers
    // below turn into a failure.
    return task.get();
  } catch (const std::exception& e) {
    return failed_task(e.what());
  } catch (...) {
    return failed_task("unknown failure");
  }
}

}  // namespace

util::Result<AccountStatus> account_status(platform::AppHandle& app, AppState& state,
                                           AccountServices& services) {
  // This fast path needs no lock when a session is already live.
  if (auto live = current_session(state)) return AccountStatus{live->email, true};

  // Serialises refreshes so the same stored tokens are never refreshed twice at once.
  std::lock_guard one_refresh(services.refresh_lock);
  // A refresh that finished while this one waited has signed in already.
  if (auto live = current_session(state)) return AccountStatus{live->email, true};
  auto stored = load_stored_session(*services.secrets);
  if (!stored) return signed_out();

  // A snapshot taken before the refresh; comparing it afterwards detects a disconnect that ran
  // meanwhile.
  const std::uint64_t sign_outs_before = services.sign_outs.load();
  auto refreshed = services.refresh(*stored);
  if (!refreshed) {
    if (refreshed.error() == session_expired) {
      (void)remove_stored_session();
      return signed_out();
    }
    return util::fail(std::move(refreshed.error()));
  }
  (void)save_stored_session(*services.secrets, *refreshed);
  if (services.sign_outs.load() != sign_outs_before) {
    // The user signed out while the refresh was on its way: keep it that way.
    (void)remove_stored_session();
    return signed_out();
  }
  // The email is copied before the tokens are moved into the live session.
  const std::string email = refreshed->email;
  if (auto set = set_session(state, live_session_of(std::move(*refreshed))); !set) {
    return util::fail(std::move(set.error()));
  }
  push_user_key_to_observer(state);
  start_upload(app, state, services);
  return AccountStatus{email, true};
}

util::Status disconnect_account(AppState& state, AccountServices& services) {
  // Cancelling first makes a connect in progress end as cancelled rather than sign in again.
  cancel_pending_connection(state);
  // Counted before the session is cleared, so a refresh in flight sees it and discards its result.
  services.sign_outs.fetch_add(1);
  if (auto cleared = set_session(state, std::nullopt); !cleared) return cleared;
  clear_scan_cache(state);
  push_user_key_to_observer(state);
  return remove_stored_session();
}

util::Result<AccountStatus> connect_account(platform::AppHandle& app, AppState& state,
                                            AccountServices& services) {
  const std::int64_t started_at_ms = services.now_ms();
  auto cancel = std::make_shared<std::atomic<bool>>(false);

  std::optional<account::SignInListener> listener;
  std::string url;
  // The listener is bound while the slot is locked, so a second connect finds the slot filled and
  // gets the pending code.
  auto registered =
      state.pending_sign_in.with([&](std::optional<PendingConnection>& slot) -> util::Status {
        if (slot) return util::fail(std::string(account::sign_in_code::pending));
        auto bound = account::bind_loopback_listener(services.random);
        if (!bound) return util::fail(std::move(bound.error()));
        url = account::sign_in_url(services.service.site_url, bound->port, bound->state,
                                   started_at_ms);
        listener.emplace(std::move(*bound));
        slot = PendingConnection{url, started_at_ms, cancel};
        return {};
      });
  // The first check is a failure of the guarded slot; the second is the registration's own status.
  if (!registered) return util::fail(std::move(registered.error()));
  if (!*registered) return util::fail(std::move(registered->error()));

  // Without an opener, or when opening fails, sign-in still waits; the progress event carries the
  // URL either way.
  if (services.opener && open_in_browser(*services.opener, url)) {
    emit_connect_progress(app, progress_browser_opened(url, started_at_ms));
  } else {
    emit_connect_progress(app, progress_browser_open_failed(url, started_at_ms));
  }

  auto outcome = sign_in_listener_task(std::move(*listener), services, cancel);
  // A token that arrives after a cancel is discarded as cancelled.
  if (outcome && cancel->load()) {
    outcome = util::fail(std::string(account::sign_in_code::cancelled));
  }
  // The pending slot is cleared on every outcome before progress is emitted, so a new connect can
  // start.
  clear_pending_connection(state);

  emit_connect_progress(app, progress_from_outcome(outcome));
  if (!outcome) return util::fail(std::move(outcome.error()));

  // The tokens are stored before the session goes live; a failure to store them is both emitted
  // and returned.
  if (auto saved = save_stored_session(*services.secrets, *outcome); !saved) {
    emit_connect_progress(app, progress_failed(saved.error()));
    return util::fail(std::move(saved.error()));
  }
  const std::string email = outcome->email;
  clear_scan_cache(state);
  if (auto set = set_session(state, live_session_of(std::move(*outcome))); !set) {
    return util::fail(std::move(set.error()));
  }
  push_user_key_to_observer(state);
  start_upload(app, state, services);
  return AccountStatus{email, true};
}

}  // namespace ambertide::app
