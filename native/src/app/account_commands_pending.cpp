// Placeholder bodies of the account commands until the account code provides
// them: each reads its arguments as the real body will, so the page already
// meets the same argument errors, then answers that it is not available yet.
// Each body moves to its own file when it is written, and its stub here goes.
#include "app/account_commands.h"
#include "app/adjustment_argument.h"
#include "app/command_args.h"

// Stops at the first argument that cannot be read.
#define AMBERTIDE_READ_OR_FAIL(read_call) \
  if (auto value = (read_call); !value) return util::fail(value.error())

namespace ambertide::app {

namespace {

constexpr char not_available[] = "not available yet";

}  // namespace

util::Result<std::string> account_status(CommandContext&, const util::Json&) {
  return util::fail(not_available);
}

util::Result<std::string> disconnect_account(CommandContext&, const util::Json&) {
  return util::fail(not_available);
}

util::Result<std::string> connect_account(CommandContext&, const util::Json&) {
  return util::fail(not_available);
}

util::Result<std::string> list_suggestions(CommandContext&, const util::Json&) {
  return util::fail(not_available);
}

util::Result<std::string> confirm_suggestion(CommandContext&, const util::Json& args) {
  const CommandArgs read("confirm_suggestion", args);
  AMBERTIDE_READ_OR_FAIL(read.required_i64("id"));
  AMBERTIDE_READ_OR_FAIL(parse_adjustment(args));
  return util::fail(not_available);
}

util::Result<std::string> sync_confirmed_suggestions(CommandContext&, const util::Json&) {
  return util::fail(not_available);
}

}  // namespace ambertide::app
