// Starting, stopping and feeding the observer through the application state.
// Only start_observation reports a poisoned slot; the others skip their work.
#pragma once

#include <functional>
#include <vector>

#include "app/app_state.h"
#include "discovery/local_device.h"
#include "observe/observer_services.h"
#include "platform/app_handle.h"
#include "util/result.h"

namespace ambertide::app {

using ObserverServicesFactory = std::function<observe::ObserverServices()>;

// Starts the observer with this computer's services unless one runs already.
// The observer calls back into `app` and `state` until it is stopped, so both
// must outlive it (the shell stops it on its exit event).
util::Status start_observation(platform::AppHandle& app, AppState& state);
// The same with the services the factory makes (tests hand in ones that observe nothing).
util::Status start_observation(platform::AppHandle& app, AppState& state,
                               const ObserverServicesFactory& make_services);

// Clears `observing`, then stops and joins the observer outside the lock.
void stop_observation(AppState& state);

void push_user_key_to_observer(AppState& state);
void push_inventory_to_observer(AppState& state,
                                const std::vector<discovery::LocalDevice>& devices);
// Tells a running observer that the history was cleared.
void reset_observer(AppState& state);

}  // namespace ambertide::app
