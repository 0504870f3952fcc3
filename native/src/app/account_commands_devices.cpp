// The account commands of the Devices view: the scan against the account, the
// catalog search, adding or linking a device and ignoring one.
#include <string>

#include "app/account_commands.h"
#include "app/add_device.h"
#include "app/blocking_pool.h"
#include "app/catalog_search.h"
#include "app/command_args.h"
#include "app/ignored_devices.h"
#include "app/records_json.h"
#include "app/scan_devices.h"

// Declares var in the enclosing scope and returns the read's error at once; the caller supplies
// the final semicolon. It expands to two statements, so it belongs only at block level, and each
// use needs a distinct name.
#define AMBERTIDE_READ_OR_FAIL(var, read_call) \
  auto var = (read_call);                      \
  if (!var) return util::fail(var.error())

namespace ambertide::app {

// The scan runs on the blocking pool, so this worker waits for it instead of running the scan
// itself.
util::Result<std::string> scan_devices(CommandContext& context, const util::Json&) {
  auto result = on_blocking_pool(
      context, [&] { return scan_devices(context.state, context.service, context.devices); });
  if (!result) return util::fail(result.error());
  return scan_result_json(*result);
}

// Unlike the scan, the search runs directly on the calling worker thread. category is passed on as
// an optional, so an absent category stays none.
util::Result<std::string> suggest_products(CommandContext& context, const util::Json& args) {
  const CommandArgs read("suggest_products", args);
  AMBERTIDE_READ_OR_FAIL(query, read.required_text("query"));
  AMBERTIDE_READ_OR_FAIL(category, read.optional_text("category"));
  auto found = suggest_products(context.state, context.service, *query, *category);
  if (!found) return util::fail(found.error());
  return json_text(*found);
}

// All four arguments are read in their listed order before any work starts. The answer is the
// returned id written as a JSON value.
util::Result<std::string> add_device(CommandContext& context, const util::Json& args) {
  const CommandArgs read("add_device", args);
  AMBERTIDE_READ_OR_FAIL(key, read.required_text("key"));
  AMBERTIDE_READ_OR_FAIL(product, read.optional_text("canonicalProductId"));
  AMBERTIDE_READ_OR_FAIL(matched_via, read.optional_text("matchedVia"));
  AMBERTIDE_READ_OR_FAIL(link_to, read.optional_text("linkToDeviceId"));
  auto id = on_blocking_pool(context, [&] {
    return add_device_to_account(context.state, context.service, context.devices, *key, *product,
                                 *matched_via, *link_to);
  });
  if (!id) return util::fail(id.error());
  return util::dump_json(util::Json(*id));
}

// Needs nothing from the context; the key is moved into set_ignored.
util::Result<std::string> set_ignored(CommandContext&, const util::Json& args) {
  const CommandArgs read("set_ignored", args);
  AMBERTIDE_READ_OR_FAIL(key, read.required_text("key"));
  AMBERTIDE_READ_OR_FAIL(ignored, read.required_bool("ignored"));
  if (auto saved = set_ignored(std::move(*key), *ignored); !saved) return util::fail(saved.error());
  return std::string("null");
}

}  // namespace ambertide::app
