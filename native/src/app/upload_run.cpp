/*
 * Uploads the confirmed suggestions the account does not hold yet. upload_confirmed_suggestions
 * reads them from a store it closes first, then uploads them one at a time with the current
 * session and tallies the outcomes. sync_confirmed_suggestions always notifies after a success,
 * while run_confirmed_upload notifies only when something left the waiting list. start_upload_run
 * runs the latter as a background task that catches and logs every exception.
 */
#include "app/upload_run.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "app/confirmed_upload.h"
#include "app/notify.h"
#include "app/session_slots.h"
#include "app/store_access.h"

namespace ambertide::app {

util::Result<SyncResult> upload_confirmed_suggestions(AppState& state,
                                                      const account::ServiceConfig& config,
                                                      const InventoryLoad& load_inventory) {
  std::vector<suggest::Candidate> waiting;
  {
    auto store = open_observation_store();
    if (!store) return util::fail(store.error());
    auto listed = suggest::list_candidates_to_upload(*store);
    if (!listed) return util::fail(listed.error());
    waiting = std::move(*listed);
  }  // closed before the first request

  SyncResult result;
  auto session = current_session(state);
  // Signed out, nothing is sent and every waiting suggestion counts as pending.
  if (!session) {
    result.pending = waiting.size();
    return result;
  }
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    const auto upload =
        upload_confirmed_candidate(state, config, *session, waiting[i], load_inventory);
    // Each upload adds exactly one to one of the three tallies.
    switch (upload.outcome) {
      case UploadOutcome::uploaded:
        ++result.uploaded;
        break;
      case UploadOutcome::suppressed:
        ++result.suppressed;
        break;
      case UploadOutcome::pending:
        ++result.pending;
        break;
    }
    // The current suggestion is already counted; the remaining ones are added as pending. With 5
    // waiting and the session expiring at index 1, pending gains 3 more.
    if (upload.session_expired) {
      result.pending += waiting.size() - i - 1;  // they wait for the next sign-in
      break;
    }
  }
  return result;
}

util::Result<SyncResult> sync_confirmed_suggestions(platform::AppHandle& app, AppState& state,
                                                    const account::ServiceConfig& config,
                                                    const InventoryLoad& load_inventory) {
  auto result = upload_confirmed_suggestions(state, config, load_inventory);
  // A failure is returned without notifying.
  if (!result) return result;
  notify_suggestions_changed(app, state, open_suggestion_count());
  return result;
}

void run_confirmed_upload(platform::AppHandle& app, AppState& state,
                          const account::ServiceConfig& config,
                          const InventoryLoad& load_inventory) {
  auto result = upload_confirmed_suggestions(state, config, load_inventory);
  if (!result) return;
  // Only uploaded or suppressed suggestions change the list; a run where everything stays pending
  // sends nothing.
  if (result->uploaded + result->suppressed > 0)
    notify_suggestions_changed(app, state, open_suggestion_count());
}

void start_upload_run(const TaskSpawner& spawn, platform::AppHandle& app, AppState& state,
                      account::ServiceConfig config, InventoryLoad load_inventory) {
  // The task refers to app and state, which must outlive it; the config and the loader are moved
  // into it.
  auto task = [&app, &state, config = std::move(config),
               load = std::move(load_inventory)]() noexcept {
    try {
      run_confirmed_upload(app, state, config, load);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the background upload failed: %s\n", e.what());
    } catch (...) {
      std::fputs("the background upload failed\n", stderr);
    }
  };
  // A failure to start the task is logged, and no upload runs this time.
  try {
    spawn(std::move(task));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "could not start the background upload: %s\n", e.what());
  } catch (...) {
    std::fputs("could not start the background upload\n", stderr);
  }
}

}  // namespace ambertide::app
