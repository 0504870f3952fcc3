/*
 * Pulls the required `adjustment` member out of confirm_suggestion's arguments and converts it
 * with adjustment_from_json, putting the argument and command in front of any error.
 */
#include "app/adjustment_argument.h"

#include <string>

namespace ambertide::app {
namespace {

constexpr char prefix[] = "invalid args `adjustment` for command `confirm_suggestion`: ";

}  // namespace

util::Result<suggest::Adjustment> parse_adjustment(const util::Json& arguments) {
  // Arguments that are not an object are treated as if the key were missing.
  const auto found = arguments.is_object() ? arguments.find("adjustment") : arguments.end();
  if (found == arguments.end()) {
    return util::fail(std::string(prefix) + "missing required key adjustment");
  }
  auto adjustment = suggest::adjustment_from_json(*found);
  if (!adjustment) return util::fail(prefix + adjustment.error());
  return adjustment;
}

}  // namespace ambertide::app
