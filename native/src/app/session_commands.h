// The account commands that keep the session: the account status (which
// refreshes the stored session the first time it is asked in a process),
// sign-out and the browser sign-in. Each runs as a task on a worker thread
// and blocks it until done; none holds a state lock while it waits.
#pragma once

#include "app/account_services.h"
#include "app/app_state.h"
#include "app/records.h"
#include "platform/app_handle.h"
#include "util/result.h"

namespace ambertide::app {

// Signed in: the live session's e-mail at once. Otherwise the stored session
// is refreshed: success signs in and starts an upload run; a refresh answered
// 400 or 401 removes the file and answers signed out; any other failure is
// the command's error and the file stays.
util::Result<AccountStatus> account_status(platform::AppHandle& app, AppState& state,
                                           AccountServices& services);

// Stops a waiting sign-in, forgets the live and the stored session. The
// refresh token is not revoked at the backend.
util::Status disconnect_account(AppState& state, AccountServices& services);

// Opens the site's connect page in the browser and waits for the session on
// the loopback listener; progress goes to the page as "connect-progress".
util::Result<AccountStatus> connect_account(platform::AppHandle& app, AppState& state,
                                            AccountServices& services);

}  // namespace ambertide::app
