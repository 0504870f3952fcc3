// Uploading, in one run, every confirmation that could not be uploaded when it
// was made (signed out, offline, device not yet known). Runs on request
// ("Try again") and in the background after a sign-in or a session refresh.
//
// A run is sequential and retries nothing; a suggestion that fails stays
// waiting for the next run. It stops at the first "SESSION_EXPIRED": every
// later request would carry the same dead token, and each would only be
// refused again.
#pragma once

#include <functional>

#include "account/service_config.h"
#include "app/app_state.h"
#include "app/inventory_load.h"
#include "app/records.h"
#include "platform/app_handle.h"
#include "util/result.h"

namespace ambertide::app {

// Runs a task on a worker of the asynchronous runtime and returns at once.
using TaskSpawner = std::function<void(std::function<void()>)>;

// Every waiting suggestion adds one to exactly one counter. Signed out: all
// pending, no request. Fails only when the store cannot be opened or read.
util::Result<SyncResult> upload_confirmed_suggestions(AppState& state,
                                                      const account::ServiceConfig& config,
                                                      const InventoryLoad& load_inventory);

// The command: the run, then "suggestions-changed" whatever the counts.
util::Result<SyncResult> sync_confirmed_suggestions(platform::AppHandle& app, AppState& state,
                                                    const account::ServiceConfig& config,
                                                    const InventoryLoad& load_inventory);

// The background run's body: errors are dropped; "suggestions-changed" only
// when something was uploaded or suppressed.
void run_confirmed_upload(platform::AppHandle& app, AppState& state,
                          const account::ServiceConfig& config,
                          const InventoryLoad& load_inventory);

// Starts run_confirmed_upload through `spawn` and returns at once; nobody
// waits for it. `app` and `state` must outlive the task (they live as long as
// the process). Called after a sign-in and after a refresh of the stored session.
void start_upload_run(const TaskSpawner& spawn, platform::AppHandle& app, AppState& state,
                      account::ServiceConfig config, InventoryLoad load_inventory);

}  // namespace ambertide::app
