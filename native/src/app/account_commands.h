// The ten account commands as the dispatcher calls them. Each runs as a task
// on the runtime's worker threads (never on the main thread), reads its own
// arguments from `args` first, in its listed order, with CommandArgs (a missing
// or mistyped one fails before any other work), and answers the compact JSON
// text of its result or its error text ("SIGNED_OUT", "SESSION_EXPIRED", a
// sentence...). The dispatcher sends the text as the answer and the error as
// a JSON string.
//
// Arguments, in the order they are read:
//   account_status, disconnect_account, connect_account, scan_devices,
//   list_suggestions, sync_confirmed_suggestions: none
//   suggest_products: query (required text), category (optional text)
//   add_device: key (required text), canonicalProductId, matchedVia,
//               linkToDeviceId (optional texts)
//   set_ignored: key (required text), ignored (required boolean)
//   confirm_suggestion: id (required signed 64-bit), adjustment (required
//               object, read with parse_adjustment)
#pragma once

#include <string>

#include "app/command_context.h"
#include "util/json.h"
#include "util/result.h"

namespace ambertide::app {

using AccountCommandFn = util::Result<std::string> (*)(CommandContext&, const util::Json& args);

util::Result<std::string> account_status(CommandContext& context, const util::Json& args);
util::Result<std::string> disconnect_account(CommandContext& context, const util::Json& args);
util::Result<std::string> connect_account(CommandContext& context, const util::Json& args);
util::Result<std::string> suggest_products(CommandContext& context, const util::Json& args);
util::Result<std::string> add_device(CommandContext& context, const util::Json& args);
util::Result<std::string> set_ignored(CommandContext& context, const util::Json& args);
util::Result<std::string> scan_devices(CommandContext& context, const util::Json& args);
util::Result<std::string> list_suggestions(CommandContext& context, const util::Json& args);
util::Result<std::string> confirm_suggestion(CommandContext& context, const util::Json& args);
util::Result<std::string> sync_confirmed_suggestions(CommandContext& context,
                                                     const util::Json& args);

}  // namespace ambertide::app
