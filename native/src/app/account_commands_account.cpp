// The account commands that keep the session, and those of the Suggestions
// view that need the account: listing, confirming and uploading.
#include <string>

#include "app/account_commands.h"
#include "app/adjustment_argument.h"
#include "app/blocking_pool.h"
#include "app/command_args.h"
#include "app/confirm_suggestion.h"
#include "app/device_inventory_load.h"
#include "app/records_json.h"
#include "app/session_commands.h"
#include "app/suggestion_list.h"
#include "app/upload_run.h"

namespace ambertide::app {

// Builds the loader passed to the list, confirm and sync commands. It captures context by
// reference, so it may only be called while that context lives. The load runs on the blocking
// pool, and a result without a session is turned into "SIGNED_OUT".
InventoryLoad account_inventory_load(CommandContext& context) {
  return [&context]() -> util::Result<std::vector<discovery::ScannedDevice>> {
    auto inventory = on_blocking_pool(context, [&] {
      return load_device_inventory(context.state, context.service, context.devices);
    });
    if (!inventory) return util::fail(inventory.error());
    // A signed-out scan knows nothing of the account: it must not stand in
    // for the account's list.
    if (!inventory->session) return util::fail("SIGNED_OUT");
    return std::move(inventory->entries);
  };
}

// The unqualified call resolves to the session-level overload by its three arguments. This command
// only turns that status into JSON.
util::Result<std::string> account_status(CommandContext& context, const util::Json&) {
  auto status = account_status(context.app, context.state, *context.account);
  if (!status) return util::fail(status.error());
  return account_status_json(*status);
}

// A successful sign-out answers the JSON text null.
util::Result<std::string> disconnect_account(CommandContext& context, const util::Json&) {
  if (auto done = disconnect_account(context.state, *context.account); !done) {
    return util::fail(done.error());
  }
  return std::string("null");
}

util::Result<std::string> connect_account(CommandContext& context, const util::Json&) {
  auto status = connect_account(context.app, context.state, *context.account);
  if (!status) return util::fail(status.error());
  return account_status_json(*status);
}

util::Result<std::string> list_suggestions(CommandContext& context, const util::Json&) {
  auto views = list_suggestions(context.state, account_inventory_load(context));
  if (!views) return util::fail(views.error());
  return json_text(*views);
}

// id is read before the adjustment, so when both are bad, the id error is the one reported.
// parse_adjustment reads from the whole args object.
util::Result<std::string> confirm_suggestion(CommandContext& context, const util::Json& args) {
  const CommandArgs read("confirm_suggestion", args);
  auto id = read.required_i64("id");
  if (!id) return util::fail(id.error());
  auto adjustment = parse_adjustment(args);
  if (!adjustment) return util::fail(adjustment.error());
  auto view = confirm_suggestion(context.app, context.state, context.service, *id, *adjustment,
                                 account_inventory_load(context));
  if (!view) return util::fail(view.error());
  return suggestion_view_json(*view);
}

// Gets the same account-bound loader as list and confirm, built freshly for this call.
util::Result<std::string> sync_confirmed_suggestions(CommandContext& context, const util::Json&) {
  auto result = sync_confirmed_suggestions(context.app, context.state, context.service,
                                           account_inventory_load(context));
  if (!result) return util::fail(result.error());
  return sync_result_json(*result);
}

}  // namespace ambertide::app
